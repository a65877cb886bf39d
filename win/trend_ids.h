// SPDX-License-Identifier: MIT
// The trend window's class, caption and control IDs: stable, so that a test tool finds them.
#pragma once

namespace win {

inline constexpr wchar_t kTrendClass[] = L"TTrend";
inline constexpr wchar_t kTrendCaption[] = L"Trend";
inline constexpr wchar_t kTrendPlotsClass[] = L"TTrendPlots";

enum TrendId : int {
    kTrendSpan = 701,        // the span chooser
    kTrendFollow = 702,      // back to following the newest reading
    kTrendSave = 703,        // "Save image..."
    kTrendPlots = 704,       // the three plots
    kTrendScroll = 705,      // the scroll bar under them
    kTrendTime = 706,        // the time under the pointer
    kTrendHeadings = 707,    // 707..709: the value columns' units
    kTrendShowBase = 720,    // 721..732: channel n's legend box, shown or hidden
    kTrendSwatchBase = 740,  // 741..752: channel n's colour and line
    kTrendValueBase = 800,   // 801..836: the values under the pointer, in series order
};
constexpr int TrendShow(int n) { return kTrendShowBase + n; }                  // channel 1..12
constexpr int TrendSwatch(int n) { return kTrendSwatchBase + n; }              // channel 1..12
constexpr int TrendValue(int series) { return kTrendValueBase + 1 + series; }  // 0..35

}  // namespace win
