// SPDX-License-Identifier: MIT
// The fair floor of the panel's window: the form's 74 controls made by the panel's own code
// (win/controls.h) from its table, with the same fonts, colours, common controls and manifest,
// and nothing behind them: no port, no device thread, no panel core. With the probe of
// bench/win/probe.h:
//   ledpanel-bench-win-controls.exe [--hold S]
#include <windows.h>

#include <commctrl.h>  // after windows.h, which it needs

#include "bench/win/probe.h"
#include "core/form.h"
#include "win/controls.h"

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
win::Fonts fonts{};

// The value fields' colours, as the panel draws them while their readings are current: lime,
// aqua and red by column on the button-text colour.
LRESULT ValueColours(HDC dc, HWND control) {
    const int column = GetDlgCtrlID(control) / 100 - core::form::kLabelCurrent1 / 100;
    if (column < 0 || column > 2) return 0;
    const core::form::Rgb& text = core::form::kValueText[static_cast<std::size_t>(column)];
    SetTextColor(dc, RGB(text.red, text.green, text.blue));
    SetBkColor(dc, GetSysColor(COLOR_BTNTEXT));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNTEXT));
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            const UINT dpi = GetDpiForWindow(hwnd);
            const HINSTANCE instance = reinterpret_cast<CREATESTRUCTW*>(lparam)->hInstance;
            fonts = win::MakeFonts(dpi);
            for (const core::form::Control& c : core::form::Controls())
                win::MakeControl(hwnd, instance, c, dpi, fonts);
            const SIZE outer = win::OuterSize(kStyle, dpi);
            SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            if (const LRESULT brush =
                    ValueColours(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam))) {
                return brush;
            }
            break;
        case WM_DRAWITEM:
            win::DrawPanel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    bench::StartProbe(false);
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &FormProc;
    c.hInstance = instance;
    c.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = L"Controls";
    RegisterClassExW(&c);
    const HWND window = CreateWindowExW(0, L"Controls", L"Form1", kStyle, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    for (HFONT font : fonts) DeleteObject(font);
    return 0;
}
