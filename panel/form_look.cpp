// SPDX-License-Identifier: MIT
#include "panel/form_look.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

namespace panel {
namespace {

QFont PixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Controls by name: which font each kind of control has.
struct FontRule {
    const char* names;  // a pattern matched against the whole object name
    const char* family;
    int pixels;
    bool bold;
};

constexpr FontRule kFonts[] = {
    {"Label[123]|Select\\d+|CheckBox13", "MS Sans Serif", 19, true},
    {"Label_(Current|Volt|Power)\\d+", "MS Sans Serif", 19, true},
    {"ComboBox[12]|Edit1|Button[1-4]", "MS Sans Serif", 16, true},
    {"Label3[123]", "Times New Roman", 16, true},
};

// The value fields: text colour by column, on the system's button-text colour.
struct ColourRule {
    const char* names;
    QColor text;
};

const ColourRule kColours[] = {
    {"Label_Current\\d+", QColor(0, 255, 0)},  // lime
    {"Label_Volt\\d+", QColor(0, 255, 255)},   // aqua
    {"Label_Power\\d+", QColor(255, 0, 0)},    // red
};

QRegularExpression Whole(const char* pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

}  // namespace

void ApplyFormLook(QWidget& form) {
    form.setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11, false));  // what the rest inherits
    const QColor field = form.palette().color(QPalette::ButtonText);
    const auto controls = form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (const FontRule& rule : kFonts) {
        const QRegularExpression names = Whole(rule.names);
        for (QWidget* w : controls) {
            if (names.match(w->objectName()).hasMatch()) {
                w->setFont(PixelFont(QString::fromLatin1(rule.family), rule.pixels, rule.bold));
            }
        }
    }
    for (const ColourRule& rule : kColours) {
        const QRegularExpression names = Whole(rule.names);
        for (QWidget* w : controls) {
            if (!names.match(w->objectName()).hasMatch()) continue;
            QPalette palette = w->palette();
            palette.setColor(QPalette::WindowText, rule.text);
            palette.setColor(QPalette::Window, field);
            w->setPalette(palette);
            w->setAutoFillBackground(true);
        }
    }
}

}  // namespace panel
