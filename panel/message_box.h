// SPDX-License-Identifier: MIT
// The panel's modal boxes, which show their texts exactly as given: never as markup, whatever
// the operator typed or a path contains.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace panel {

// A modal box with an OK button; `detail`, when given, is a second, separate line beneath the
// text.
void ShowPlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text, const QString& detail = {});

}  // namespace panel
