// SPDX-License-Identifier: MIT
// The limits dialog's caption and control IDs: stable, so that a test tool finds them.
#pragma once

#include <windows.h>

namespace win {

inline constexpr wchar_t kLimitsCaption[] = L"Limits";
// The caption of the boxes that say why the limits were not saved.
inline constexpr char kLimitsNotSaved[] = "Limits not saved";

enum LimitsId : int {
    kLimitsSave = IDOK,         // Enter
    kLimitsCancel = IDCANCEL,   // Esc
    kLimitsBeep = 1801,         // "Beep on alarm"
    kLimitsApplyToAll = 1802,   // copies the row holding the focus to every row
    kLimitsNote = 1803,         // where Save writes, and that it writes the file whole
    kLimitsHeadingBase = 1900,  // 1900 + column: the columns' headings
    kLimitsCellBase = 2000,     // see LimitsCell
};
// Channel n's (1..12) cell in `column`: 0..11 the bands, 12 the delay, 13 the switch-off box.
constexpr int LimitsCell(int n, int column) { return kLimitsCellBase + 16 * (n - 1) + column; }
inline constexpr int kLimitsDelayColumn = 12;
inline constexpr int kLimitsSwitchOffColumn = 13;

}  // namespace win
