// SPDX-License-Identifier: MIT
// The form's fonts and colours, from the form's table (core/form.h), applied once when the
// window is built.
#pragma once

#include <QColor>

#include "core/form.h"

class QWidget;

namespace panel {

QColor Colour(const core::form::Rgb& rgb);

// Gives every control of the form its face (pixel sizes, as the form was drawn for 96 dots per
// inch) and the value fields their colours: coloured text on the button-text colour. Set as
// fonts and palettes rather than style sheets, which would put every control of the window
// through the style-sheet machinery at start-up and on every repaint.
void ApplyFormLook(QWidget& form);

}  // namespace panel
