// SPDX-License-Identifier: MIT
#include "win/trend_snapshot.h"

#include <cstdint>

#include "win/png.h"

namespace win {

bool SaveSnapshot(HWND window, const std::wstring& path, std::string& error) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) {
        error = "The window has no area to save.";
        return false;
    }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        DeleteDC(dc);
        error = "There is not enough memory for the image.";
        return false;
    }
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // Each control draws itself, the lowest first, as the window shows them: into a bitmap of
    // its own size that is then copied to its place, since some controls clip their drawing to
    // their own rectangle in device coordinates and would miss a shifted origin.
    const HDC part = CreateCompatibleDC(dc);
    for (HWND child = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST); child != nullptr;
         child = GetWindow(child, GW_HWNDPREV)) {
        if (!IsWindowVisible(child)) continue;
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        const int w = place.right - place.left, h = place.bottom - place.top;
        const HBITMAP picture = CreateCompatibleBitmap(dc, w, h);
        if (picture == nullptr) continue;
        const HGDIOBJ before = SelectObject(part, picture);
        BitBlt(part, 0, 0, w, h, dc, place.left, place.top, SRCCOPY);  // what lies beneath
        SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(part),
                     PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
        BitBlt(dc, place.left, place.top, w, h, part, 0, 0, SRCCOPY);
        SelectObject(part, before);
        DeleteObject(picture);
    }
    DeleteDC(part);
    GdiFlush();
    const bool written =
        WritePng(path, width, height, static_cast<const std::uint32_t*>(bits), error);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return written;
}

}  // namespace win
