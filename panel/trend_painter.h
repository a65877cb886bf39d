// SPDX-License-Identifier: MIT
// Draws a composed trend frame with QPainter, as the frame says (core/trend_frame.h): the plots'
// backgrounds, grid and border, the labels, the selected channel's band lines, one polyline per
// channel with its width, dashes and caps, a lone reading's square, the alarms' marks, and the
// pointer's segments. The trend window paints with it, and so does anything that wants the
// picture without a window (a saved image, the benchmarks).
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <vector>

#include "core/trend_view.h"

class QPainter;
class QPaintDevice;

namespace panel {

QColor ColourOf(core::Rgb rgb);

// What Compose needs to know of `font` as drawn on `device`: its line height and text widths.
core::TextMetrics MetricsOf(const QFont& font, QPaintDevice* device);

class TrendPainter {
public:
    // Paints `frame` at the painter's origin, one frame pixel to one painter unit, in `font`
    // (the one the frame was measured with); `background` fills what lies outside the plots.
    void Paint(QPainter& painter, const core::TrendFrame& frame, const QFont& font,
               const QColor& background);
    // The same in two parts: everything but the pointer line, which a window keeps, and the
    // line alone over it, which is all a move of the pointer redraws.
    void PaintBelowPointer(QPainter& painter, const core::TrendFrame& frame, const QFont& font,
                           const QColor& background);
    static void PaintPointer(QPainter& painter, const core::TrendFrame& frame);

private:
    void PaintTrace(QPainter& painter, const core::TraceLine& line, core::LineCap caps);
    static void PaintBands(QPainter& painter, const core::TracePlot& plot);
    static void PaintMarks(QPainter& painter, const core::TracePlot& plot);

    std::vector<QPoint> points_;  // one line's points, kept between frames
};

}  // namespace panel
