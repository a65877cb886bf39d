// SPDX-License-Identifier: MIT
#include "win/controls.h"

#include <commctrl.h>

#include <string>
#include <string_view>

#include "win/wide.h"

namespace win {
namespace {

using core::form::Control;
using core::form::Items;
using core::form::kFormHeight;
using core::form::kFormWidth;
using core::form::Kind;
using core::form::kItemHeight;
using core::form::Look;

// The window class and styles each kind of control is made of.
struct Shape {
    const wchar_t* window_class;
    DWORD style;
    DWORD ex_style;
};
Shape ShapeOf(const Control& c) {
    switch (c.kind) {
        case Kind::kCheckBox:
            return {WC_BUTTONW, BS_AUTOCHECKBOX, 0};
        case Kind::kComboBox:
            return {WC_COMBOBOXW, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0};
        case Kind::kEdit:
            return {WC_EDITW, ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
        case Kind::kButton:
            return {WC_BUTTONW, BS_PUSHBUTTON, 0};
        case Kind::kLabel:
            break;
    }
    switch (c.look) {
        case Look::kPlain:  // as a label lays out its text: left, centred vertically
            return {WC_STATICW, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0};
        case Look::kNotice:  // left, from the top, wrapping at words
            return {WC_STATICW, SS_LEFT | SS_NOPREFIX, 0};
        case Look::kPanel:  // drawn by its parent: a raised edge round the centred caption; a
                            // double-click opens the trend on that channel
            return {WC_STATICW, SS_OWNERDRAW | SS_NOTIFY, 0};
        case Look::kCurrent:
        case Look::kVolt:
        case Look::kPower:
            break;
    }
    return {WC_STATICW, SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0};
}

}  // namespace

Fonts MakeFonts(UINT dpi) {
    Fonts fonts{};
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const core::form::Face& face = core::form::kFaces[f];
        // The bitmap face at the density it was drawn for, its scalable twin at any other.
        const std::wstring name =
            Widen(dpi == USER_DEFAULT_SCREEN_DPI ? face.family : face.scalable);
        fonts[f] = CreateFontW(-Scale(face.pixels, dpi), 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL,
                               FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               VARIABLE_PITCH | (face.serif ? FF_ROMAN : FF_SWISS), name.c_str());
    }
    return fonts;
}

int Scale(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// Made in place with its font, not moved there afterwards: under Wine, moving the form's 74
// windows once more took about 15 ms before the first frame. A drop-down is fitted once it has
// its items.
HWND MakeControl(HWND parent, HINSTANCE instance, const Control& c, UINT dpi, const Fonts& fonts) {
    const Shape shape = ShapeOf(c);
    const bool drop_down = c.kind == Kind::kComboBox;
    const HWND control = CreateWindowExW(
        shape.ex_style, shape.window_class, Widen(c.text).c_str(),
        WS_CHILD | WS_VISIBLE | shape.style | (c.tab_stop ? WS_TABSTOP : 0),
        drop_down ? 0 : Scale(c.left, dpi), drop_down ? 0 : Scale(c.top, dpi),
        drop_down ? 0 : Scale(c.width, dpi), drop_down ? 0 : Scale(c.height, dpi), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
    for (std::string_view item : Items(c.id)) {
        SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    }
    if (drop_down) SendMessageW(control, CB_SETCURSEL, 0, 0);
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(fonts[static_cast<std::size_t>(c.font)]), FALSE);
    if (drop_down) FitDropDown(c, control, dpi);
    return control;
}

void FitDropDown(const Control& c, HWND box, UINT dpi) {
    const int height = Scale(c.height, dpi);
    const int items = static_cast<int>(Items(c.id).size());
    SendMessageW(box, CB_SETITEMHEIGHT, 0, Scale(kItemHeight, dpi));
    SetWindowPos(box, nullptr, Scale(c.left, dpi), Scale(c.top, dpi), Scale(c.width, dpi),
                 height + items * Scale(kItemHeight, dpi) + Scale(4, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The selection field's height, corrected until the closed box has the form's height:
    // what the box adds round its field is the system's (and Wine reads it back as more).
    LRESULT field = SendMessageW(box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT closed{};
        GetWindowRect(box, &closed);
        const int off = height - (closed.bottom - closed.top);
        if (off == 0) break;
        field += off;
        SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
}

// The frame round the client area is the system's at the window's density.
SIZE OuterSize(DWORD style, UINT dpi) {
    RECT frame{};
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, USER_DEFAULT_SCREEN_DPI);
    RECT outer{0, 0, Scale(kFormWidth - (frame.right - frame.left), dpi),
               Scale(kFormHeight - (frame.bottom - frame.top), dpi)};
    AdjustWindowRectExForDpi(&outer, style, FALSE, 0, dpi);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

void DrawPanel(const DRAWITEMSTRUCT& item, const core::form::Rgb* face) {
    RECT area = item.rcItem;
    if (face != nullptr) {
        const HBRUSH brush = CreateSolidBrush(RGB(face->red, face->green, face->blue));
        FillRect(item.hDC, &area, brush);
        DeleteObject(brush);
    } else {
        FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    }
    DrawEdge(item.hDC, &area, BDR_RAISEDINNER, BF_RECT);
    std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(
        GetWindowTextW(item.hwndItem, caption.data(), static_cast<int>(caption.size()))));
    const HGDIOBJ previous = SelectObject(
        item.hDC, reinterpret_cast<HGDIOBJ>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, previous);
}

}  // namespace win
