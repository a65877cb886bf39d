// SPDX-License-Identifier: MIT
#include "win/trend_painter.h"

#include "win/wide.h"

namespace win {
namespace {

// Turns a composed frame into GDI calls, back to front: plot backgrounds, grid, labels, traces,
// then the note, with the pointer left to a call of its own so it can move without the rest being
// redrawn. Text relies on the font, colour and transparent background mode that PaintBelowPointer
// puts into the DC before any helper runs. Each pen made here is selected, used, swapped for the
// one before it and only then deleted, because GDI objects must not be deleted while a DC holds
// them.
COLORREF Colour(core::Rgb rgb) { return RGB(rgb.r, rgb.g, rgb.b); }

// A geometric pen `width` pixels wide, dashed as `dashes` say (solid without).
HPEN MakePen(core::Rgb colour, int width, core::Dashes dashes, core::LineCap caps) {
    const LOGBRUSH brush{BS_SOLID, Colour(colour), 0};
    // Square caps reach half the pen's width beyond the end points; flat ones stop at them.
    const DWORD shape = PS_GEOMETRIC | PS_JOIN_MITER |
                        (caps == core::LineCap::kSquare ? PS_ENDCAP_SQUARE : PS_ENDCAP_FLAT);
    // ExtCreatePen demands a zero count and a null array for any style but PS_USERSTYLE, so solid
    // pens return here.
    if (dashes.on <= 0)
        return ExtCreatePen(shape | PS_SOLID, static_cast<DWORD>(width), &brush, 0, nullptr);
    const DWORD pattern[] = {static_cast<DWORD>(dashes.on), static_cast<DWORD>(dashes.off)};
    return ExtCreatePen(shape | PS_USERSTYLE, static_cast<DWORD>(width), &brush, 2, pattern);
}

void PutText(HDC dc, const core::TextItem& item) {
    const UINT align = item.align == core::Align::kLeft     ? TA_LEFT
                       : item.align == core::Align::kCenter ? TA_CENTER
                                                            : TA_RIGHT;
    // Alignment is DC state left over from the last item, so it is set each time. It makes item.x
    // the text's left edge, middle or right edge, and item.y its top.
    SetTextAlign(dc, TA_TOP | TA_NOUPDATECP | align);
    const std::wstring text = Widen(item.text);
    TextOutW(dc, item.x, item.y, text.c_str(), static_cast<int>(text.size()));
}

// One-pixel lines as the grid and the border are: a cosmetic pen draws exactly the pixels.
void PaintGrid(HDC dc, const core::TrendFrame& frame, const core::TracePlot& plot, HPEN grid) {
    const core::PixelRect& a = plot.area;
    // Stays selected on return; PaintBelowPointer puts the old pen back before it deletes this
    // one.
    SelectObject(dc, grid);
    for (int y : plot.grid_y) {
        // LineTo leaves out its end point, which suits the exclusive right and bottom edges: left
        // 10 and right 110 colour pixels 10 to 109.
        MoveToEx(dc, a.left, y, nullptr);
        LineTo(dc, a.right, y);
    }
    for (int x : frame.grid_x) {
        MoveToEx(dc, x, a.top, nullptr);
        LineTo(dc, x, a.bottom);
    }
    if (frame.plot_border) {
        // These corners are themselves drawn, hence the 1 taken off right and bottom to stay
        // inside the area; the first is repeated to close the outline.
        const POINT border[] = {{a.left, a.top},
                                {a.right - 1, a.top},
                                {a.right - 1, a.bottom - 1},
                                {a.left, a.bottom - 1},
                                {a.left, a.top}};
        Polyline(dc, border, 5);
    }
}

}  // namespace

void TrendPainter::PaintBelowPointer(HDC dc, const core::TrendFrame& frame, HFONT font,
                                     HBRUSH background) {
    const RECT all{0, 0, frame.width, frame.height};
    FillRect(dc, &all, background);
    const HGDIOBJ old_font = SelectObject(dc, font);
    // Selected to obtain the DC's own pen for restoring later, before PaintGrid replaces it.
    const HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Colour(core::kTextColour));
    const HBRUSH plot_background = CreateSolidBrush(Colour(core::kPlotBackground));
    const HPEN grid = CreatePen(PS_SOLID, 0, Colour(core::kGridColour));
    for (const core::TracePlot& plot : frame.plots) {
        const RECT area{plot.area.left, plot.area.top, plot.area.right, plot.area.bottom};
        FillRect(dc, &area, plot_background);
        PaintGrid(dc, frame, plot, grid);
        PutText(dc, plot.title);
        for (const core::TextItem& label : plot.value_labels) PutText(dc, label);
    }
    for (const core::TextItem& label : frame.time_labels) PutText(dc, label);
    // A second pass, so that traces lie over the grid and labels of every plot.
    for (const core::TracePlot& plot : frame.plots) PaintTraces(dc, plot, frame.caps);
    if (frame.note) PutText(dc, *frame.note);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_font);
    DeleteObject(grid);
    DeleteObject(plot_background);
}

void TrendPainter::PaintTraces(HDC dc, const core::TracePlot& plot, core::LineCap caps) {
    // IntersectClipRect can only narrow the clip region, so without the restore at the end the
    // next plot would be cut to its overlap with this one.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, plot.area.left, plot.area.top, plot.area.right, plot.area.bottom);
    PaintBands(dc, plot);
    for (const core::TraceLine& line : plot.lines) {
        if (line.points.empty()) continue;
        if (line.points.size() == 1) {  // a lone reading: its square
            const core::PixelPoint p = line.points.front();
            // FillRect excludes right and bottom, so the square is exactly line.mark pixels wide:
            // x 50 and mark 5 fill 48 to 52, while mark 4 fills 48 to 51, leaning left.
            const RECT mark{p.x - line.mark / 2, p.y - line.mark / 2,
                            p.x - line.mark / 2 + line.mark, p.y - line.mark / 2 + line.mark};
            const HBRUSH fill = CreateSolidBrush(Colour(line.colour));
            FillRect(dc, &mark, fill);
            DeleteObject(fill);
            continue;
        }
        const HPEN pen = MakePen(line.colour, line.width, line.dashes, caps);
        const HGDIOBJ old_pen = SelectObject(dc, pen);
        // Clearing keeps the capacity, so later lines seldom allocate. Polyline needs at least two
        // points, which the checks above ensure.
        points_.clear();
        for (const core::PixelPoint& p : line.points) points_.push_back({p.x, p.y});
        Polyline(dc, points_.data(), static_cast<int>(points_.size()));
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }
    PaintMarks(dc, plot);
    RestoreDC(dc, saved);
}

// Under the lines, so the values stay readable where they run along a limit.
void TrendPainter::PaintBands(HDC dc, const core::TracePlot& plot) {
    for (const core::BandLine& band : plot.bands) {
        const HPEN pen = MakePen(band.colour, band.width, band.dashes, core::LineCap::kFlat);
        const HGDIOBJ old_pen = SelectObject(dc, pen);
        MoveToEx(dc, plot.area.left, band.y, nullptr);
        LineTo(dc, plot.area.right, band.y);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }
}

// Filled, so a mark is exactly its pixels whatever the pen would round.
void TrendPainter::PaintMarks(HDC dc, const core::TracePlot& plot) {
    for (const core::AlarmMark& mark : plot.marks) {
        // Centred like a lone reading's square: x 20 and width 3 fill 19 to 21.
        const RECT area{mark.x - mark.width / 2, mark.top, mark.x - mark.width / 2 + mark.width,
                        mark.bottom};
        const HBRUSH fill = CreateSolidBrush(Colour(mark.colour));
        FillRect(dc, &area, fill);
        DeleteObject(fill);
    }
}

void TrendPainter::PaintPointer(HDC dc, const core::TrendFrame& frame) {
    const std::vector<core::VerticalSegment> segments = core::PointerSegments(frame);
    if (segments.empty()) return;
    const HPEN pointer = MakePen(core::kPointerColour, frame.line_width, {}, core::LineCap::kFlat);
    const HGDIOBJ old_pen = SelectObject(dc, pointer);
    for (const core::VerticalSegment& s : segments) {
        MoveToEx(dc, s.x, s.top, nullptr);
        LineTo(dc, s.x, s.bottom);
    }
    SelectObject(dc, old_pen);
    DeleteObject(pointer);
}

void TrendPainter::PaintSample(HDC dc, const RECT& area, int channel, int width, double scale) {
    const core::ChannelStyle style = core::StyleOf(channel);
    const core::Dashes dashes = style.dashed ? core::DashesOf(width) : core::Dashes{};
    const HPEN pen = MakePen(style.colour, width, dashes, core::LineCap::kFlat);
    const HGDIOBJ previous = SelectObject(dc, pen);
    const int y = (area.top + area.bottom) / 2;
    // Truncated to whole pixels: 4 at scale 1, 6 at 1.5.
    const int inset = static_cast<int>(4 * scale);
    MoveToEx(dc, area.left + inset, y, nullptr);
    LineTo(dc, area.right - inset, y);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

}  // namespace win
