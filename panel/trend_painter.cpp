// SPDX-License-Identifier: MIT
#include "panel/trend_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QString>
#include <algorithm>
#include <memory>

namespace panel {
namespace {

// Draws a TrendFrame whose positions are already in pixels, adding only text measurement, pens and
// the order of painting. PaintBelowPointer goes from the background through plot areas, grids and
// texts to the bands, traces and marks, with the note last, and PaintPointer then draws over that
// picture. MetricsOf supplies text sizes through the same kind of QFontMetrics that DrawText uses,
// so a layout made with them fits what is painted.
QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void DrawText(QPainter& painter, const QFontMetrics& metrics, const core::TextItem& item) {
    const QString text = Text(item.text);
    int x = item.x;
    if (item.align != core::Align::kLeft) {
        const int width = metrics.horizontalAdvance(text);
        // x is the anchor: right-aligned text ends there and centred text straddles it. With x 100
        // and a width of 41, right alignment starts at 59 and centring at 80, as the halving drops
        // the remainder.
        x -= item.align == core::Align::kRight ? width : width / 2;
    }
    // item.y is the top of the text, while drawText expects the baseline, hence the added ascent.
    painter.drawText(x, item.y + metrics.ascent(), text);
}

}  // namespace

QColor ColourOf(core::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

core::TextMetrics MetricsOf(const QFont& font, QPaintDevice* device) {
    // Shared, so the metrics outlive this call inside the function Compose keeps calling.
    auto metrics = std::make_shared<QFontMetrics>(font, device);
    core::TextMetrics out;
    out.line_height = metrics->height();
    out.width = [metrics](std::string_view text) {
        return metrics->horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    return out;
}

void TrendPainter::Paint(QPainter& painter, const core::TrendFrame& frame, const QFont& font,
                         const QColor& background) {
    PaintBelowPointer(painter, frame, font, background);
    PaintPointer(painter, frame);
}

void TrendPainter::PaintBelowPointer(QPainter& painter, const core::TrendFrame& frame,
                                     const QFont& font, const QColor& background) {
    // Font, pen, brush, hint and clip all change below; the matching restore hands the painter
    // back as it came.
    painter.save();
    // Lines without antialiasing: one device pixel wide stays one pixel, crisp at any scale,
    // and a frame of thousands of segments draws in a fraction of the time.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(0, 0, frame.width, frame.height, background);

    QPen grid(ColourOf(core::kGridColour));
    grid.setWidth(0);  // cosmetic: one device pixel
    for (const core::TracePlot& plot : frame.plots) {
        const core::PixelRect& a = plot.area;
        painter.fillRect(a.left, a.top, a.Width(), a.Height(), ColourOf(core::kPlotBackground));
        painter.setPen(grid);
        // right and bottom lie one past the area: with left 10 and right 110 the line covers
        // pixels 10 to 109.
        for (const int y : plot.grid_y) painter.drawLine(a.left, y, a.right - 1, y);
        for (const int x : frame.grid_x) painter.drawLine(x, a.top, x, a.bottom - 1);
        if (frame.plot_border) {
            painter.setBrush(Qt::NoBrush);
            // A one-pixel outline covers one pixel more than the size given, so without the
            // subtraction it would fall outside the area.
            painter.drawRect(a.left, a.top, a.Width() - 1, a.Height() - 1);
        }
    }

    painter.setFont(font);
    painter.setPen(ColourOf(core::kTextColour));
    const QFontMetrics metrics(font, painter.device());
    for (const core::TracePlot& plot : frame.plots) {
        DrawText(painter, metrics, plot.title);
        for (const core::TextItem& label : plot.value_labels) DrawText(painter, metrics, label);
    }
    for (const core::TextItem& label : frame.time_labels) DrawText(painter, metrics, label);

    for (const core::TracePlot& plot : frame.plots) {
        const core::PixelRect& a = plot.area;
        // Wide pens and points beyond the area would otherwise paint over the titles and labels
        // already drawn.
        painter.setClipRect(a.left, a.top, a.Width(), a.Height());
        PaintBands(painter, plot);
        for (const core::TraceLine& line : plot.lines) PaintTrace(painter, line, frame.caps);
        PaintMarks(painter, plot);
        // The note is drawn after this loop and must not be cut to the last plot's area.
        painter.setClipping(false);
    }

    if (frame.note) {
        painter.setPen(ColourOf(core::kTextColour));
        DrawText(painter, metrics, *frame.note);
    }
    painter.restore();
}

void TrendPainter::PaintTrace(QPainter& painter, const core::TraceLine& line, core::LineCap caps) {
    if (line.points.empty()) return;
    const QColor colour = ColourOf(line.colour);
    if (line.points.size() == 1) {  // a lone reading: its square
        const core::PixelPoint p = line.points.front();
        // Centred on the point: a mark of 5 at x 20 covers pixels 18 to 22.
        painter.fillRect(p.x - line.mark / 2, p.y - line.mark / 2, line.mark, line.mark, colour);
        return;
    }
    QPen pen(colour, line.width, Qt::SolidLine,
             caps == core::LineCap::kSquare ? Qt::SquareCap : Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths, the frame in pixels.
    if (line.dashes.on > 0) {
        // With a width of 2, 6 pixels on and 4 off become a pattern of 3 and 2.
        pen.setDashPattern({static_cast<double>(line.dashes.on) / line.width,
                            static_cast<double>(line.dashes.off) / line.width});
    }
    painter.setPen(pen);
    // The buffer is shared by the traces; without this the previous trace's points would be joined
    // to this one's.
    points_.clear();
    for (const core::PixelPoint& p : line.points) points_.emplace_back(p.x, p.y);
    painter.drawPolyline(points_.data(), static_cast<int>(points_.size()));
}

// Under the lines, so the values stay readable where they run along a limit.
void TrendPainter::PaintBands(QPainter& painter, const core::TracePlot& plot) {
    for (const core::BandLine& band : plot.bands) {
        QPen pen(ColourOf(band.colour), band.width, Qt::SolidLine, Qt::FlatCap);
        // A dash length of 0 leaves the pen solid.
        if (band.dashes.on > 0) {
            pen.setDashPattern({static_cast<double>(band.dashes.on) / band.width,
                                static_cast<double>(band.dashes.off) / band.width});
        }
        painter.setPen(pen);
        painter.drawLine(plot.area.left, band.y, plot.area.right - 1, band.y);
    }
}

// Filled, so a mark is exactly its pixels whatever the pen would round.
void TrendPainter::PaintMarks(QPainter& painter, const core::TracePlot& plot) {
    for (const core::AlarmMark& mark : plot.marks) {
        // The bottom row is excluded: top 10 and bottom 18 fill rows 10 to 17.
        painter.fillRect(mark.x - mark.width / 2, mark.top, mark.width, mark.bottom - mark.top,
                         ColourOf(mark.colour));
    }
}

void TrendPainter::PaintPointer(QPainter& painter, const core::TrendFrame& frame) {
    const std::vector<core::VerticalSegment> segments = core::PointerSegments(frame);
    // With no segments the painter is left untouched.
    if (segments.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Flat ends, to the plot's bottom edge: the line covers each plot's rows and no more.
    painter.setPen(
        QPen(ColourOf(core::kPointerColour), frame.line_width, Qt::SolidLine, Qt::FlatCap));
    for (const core::VerticalSegment& s : segments) painter.drawLine(s.x, s.top, s.x, s.bottom);
    painter.restore();
}

}  // namespace panel
