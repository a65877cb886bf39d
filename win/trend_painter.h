// SPDX-License-Identifier: MIT
// Draws a composed trend frame with GDI, as the frame says (core/trend_frame.h): the plots'
// backgrounds, grid and border, the labels, the selected channel's band lines, one polyline per
// channel with its width, dashes and caps, a lone reading's square, the alarms' marks, and the
// pointer's segments. The trend window paints its plots and its legend's line samples with it.
#pragma once

#include <windows.h>

#include <vector>

#include "core/trend_frame.h"

namespace win {

class TrendPainter {
public:
    // Everything but the pointer line, in `font`, over `background` outside the plots.
    void PaintBelowPointer(HDC dc, const core::TrendFrame& frame, HFONT font, HBRUSH background);
    // The pointer line alone, over what PaintBelowPointer drew.
    static void PaintPointer(HDC dc, const core::TrendFrame& frame);
    // A channel's line as the plots draw it, `width` pixels wide, across `area`'s middle.
    static void PaintSample(HDC dc, const RECT& area, int channel, int width, double scale);

private:
    // The selected channel's band lines, the channels' lines, then the alarms' marks.
    void PaintTraces(HDC dc, const core::TracePlot& plot, core::LineCap caps);
    static void PaintBands(HDC dc, const core::TracePlot& plot);
    static void PaintMarks(HDC dc, const core::TracePlot& plot);

    std::vector<POINT> points_;  // one line's points, kept between frames
};

}  // namespace win
