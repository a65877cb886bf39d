// SPDX-License-Identifier: MIT
#include "panel/message_box.h"

#include <QLabel>

namespace panel {

void ShowPlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text, const QString& detail) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // Qt would otherwise guess rich text from a '<'
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
        // The informative line is a label of its own, which guesses its format separately.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    box.exec();
}

}  // namespace panel
