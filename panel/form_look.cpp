// SPDX-License-Identifier: MIT
#include "panel/form_look.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

#include "core/form.h"

namespace panel {
namespace {

// Puts the form table's look on a built window. ApplyFormLook sets the form's own font first, then
// walks the table, finds each control by its object name among the form's direct children and
// skips names it does not find. PixelFont and Colour convert the table's entries to Qt's types.
QFont PixelFont(core::form::Font font) {
    const core::form::Face& face = core::form::FaceOf(font);
    QFont made(QString::fromUtf8(face.family.data(), static_cast<qsizetype>(face.family.size())));
    made.setPixelSize(face.pixels);
    made.setBold(face.bold);
    return made;
}

}  // namespace

QColor Colour(const core::form::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

void ApplyFormLook(QWidget& form) {
    form.setFont(PixelFont(core::form::Font::kForm));  // what the rest inherits
    const QColor field = form.palette().color(QPalette::ButtonText);
    for (const core::form::Control& c : core::form::Controls()) {
        QWidget* w = form.findChild<QWidget*>(
            QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size())),
            Qt::FindDirectChildrenOnly);
        if (w == nullptr) continue;
        if (c.font != core::form::Font::kForm) w->setFont(PixelFont(c.font));
        if (const core::form::Rgb* text = core::form::ValueText(c.look)) {
            QPalette palette = w->palette();
            palette.setColor(QPalette::WindowText, Colour(*text));
            palette.setColor(QPalette::Window, field);
            w->setPalette(palette);
            // A child widget normally leaves its background to its parent, so the Window colour
            // set above shows only with this on.
            w->setAutoFillBackground(true);
        }
    }
}

}  // namespace panel
