// SPDX-License-Identifier: MIT
#include "panel/form_look.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <vector>

namespace panel {
namespace {

QFont PixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Which controls have which font, by name: the name itself, or a prefix ending in '*'.
struct FontRule {
    std::vector<const char*> names;
    const char* family;
    int pixels;
    bool bold;
};

const FontRule kFonts[] = {
    {{"Label1", "Label2", "Label3", "CheckBox13", "Select*", "Label_Current*", "Label_Volt*",
      "Label_Power*"},
     "MS Sans Serif",
     19,
     true},
    {{"ComboBox1", "ComboBox2", "Edit1", "Button1", "Button2", "Button3", "Button4"},
     "MS Sans Serif",
     16,
     true},
    {{"Label31", "Label32", "Label33"}, "Times New Roman", 16, true},
};

// The value fields: text colour by column, on the system's button-text colour.
struct ColourRule {
    const char* names;
    QColor text;
};

const ColourRule kColours[] = {
    {"Label_Current*", QColor(0, 255, 0)},  // lime
    {"Label_Volt*", QColor(0, 255, 255)},   // aqua
    {"Label_Power*", QColor(255, 0, 0)},    // red
};

bool Named(const QString& name, const char* rule) {
    const QLatin1StringView pattern(rule);
    return pattern.endsWith('*') ? name.startsWith(pattern.chopped(1)) : name == pattern;
}

}  // namespace

void ApplyFormLook(QWidget& form) {
    form.setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11, false));  // what the rest inherits
    const QColor field = form.palette().color(QPalette::ButtonText);
    const auto controls = form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : controls) {
        for (const FontRule& rule : kFonts) {
            for (const char* name : rule.names) {
                if (Named(w->objectName(), name)) {
                    w->setFont(PixelFont(QString::fromLatin1(rule.family), rule.pixels, rule.bold));
                }
            }
        }
    }
    for (const ColourRule& rule : kColours) {
        for (QWidget* w : controls) {
            if (!Named(w->objectName(), rule.names)) continue;
            QPalette palette = w->palette();
            palette.setColor(QPalette::WindowText, rule.text);
            palette.setColor(QPalette::Window, field);
            w->setPalette(palette);
            w->setAutoFillBackground(true);
        }
    }
}

}  // namespace panel
