// SPDX-License-Identifier: MIT
// The form's controls as Win32 windows: the window class, styles and face each control of the
// table (core/form.h) is made of, and making it in place at a density. Apart from the window so
// that a window of the same controls with nothing behind them can be built by the same code.
#pragma once

#include <windows.h>

#include <array>

#include "core/form.h"

namespace win {

// The faces by core::form::Font, at `dpi`; the caller deletes them.
using Fonts = std::array<HFONT, 4>;
Fonts MakeFonts(UINT dpi);

// `pixels` as drawn at 96 dots per inch, at `dpi`.
int Scale(int pixels, UINT dpi);

// Control `c` as a child of `parent`: its class and styles, in its place, with its text, its
// font and (a drop-down) its items, the first selected.
HWND MakeControl(HWND parent, HINSTANCE instance, const core::form::Control& c, UINT dpi,
                 const Fonts& fonts);

// A drop-down is given the height of its open list, and shows the form's height closed.
void FitDropDown(const core::form::Control& c, HWND box, UINT dpi);

// The outer size of a window of `style` whose client area is what the form's outer size leaves
// at 96 dots per inch, scaled to `dpi`.
SIZE OuterSize(DWORD style, UINT dpi);

// A raised panel (core::form::Look::kPanel, owner-drawn): its edge and its caption centred, on
// `face` (nullptr: the button face).
void DrawPanel(const DRAWITEMSTRUCT& item, const core::form::Rgb* face = nullptr);

}  // namespace win
