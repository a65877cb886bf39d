// SPDX-License-Identifier: MIT
// The Windows end of the window tests: drives the running panel as a test tool on Windows
// would, from another process, with window messages only. It finds the window by its caption
// "Form1" and the controls by their IDs (win/form.h), clicks, types and selects, reads texts
// back, and reads and presses message boxes (#32770, their text in static 0xFFFF). One command a
// line on stdin, one answer a line on stdout (UTF-8; a line break in a text shows as "\n"):
//
//   window              waits for the panel's window: "ok" or "no window"
//   click NAME          BM_CLICK; 1 s at most, for a handler that opens a modal box
//   settext NAME TEXT   WM_SETTEXT ("" when TEXT is left out)
//   select NAME N       CB_SETCURSEL
//   text NAME           WM_GETTEXT
//   checked NAME        "1" or "0"
//   ink NAME            the colour the control's text is drawn in, "rrggbb": the commonest
//                       colour on screen within it other than its background's
//   box CAPTION         waits for a box of the panel's with that caption: its text, or "no box"
//                       (before "window", a box of any program's)
//   ok CAPTION          presses the box's OK and waits for it to go: "ok" or "no box"
//   place CAPTION       where the box is on the screen: "left top right bottom"
//   boxes               how many boxes of the panel's are up
//   rect NAME           the control's place in the window's client area: "left top width height"
//   frame               the window's outer size and its client size: "w h cw ch"
//   screen              the window's place and the work area of its screen:
//                       "left top right bottom wleft wtop wright wbottom"
//   dpi                 GetDpiForWindow
//   tabs                the names the Tab key visits, from the first tab stop round to it
//   close               WM_CLOSE, as the window's close box sends it
//   gone                waits for the window to go: "gone" or "still there"
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win/form.h"

namespace {

using namespace std::chrono_literals;

std::wstring Widen(const std::string& utf8) {
    std::wstring wide(static_cast<std::size_t>(utf8.size()) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    std::string narrow(wide.size() * 4 + 1, '\0');
    narrow.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                            static_cast<int>(narrow.size()), nullptr, nullptr)));
    return narrow;
}

// A text on one line: line breaks as "\n", carriage returns dropped.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// Polls `found` every 50 ms for up to `limit`.
template <class Found>
auto WaitFor(std::chrono::milliseconds limit, Found found) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto result = found();
        if (result || std::chrono::steady_clock::now() > until) return result;
        std::this_thread::sleep_for(50ms);
    }
}

// Messages to another process's window that never hang the driver on a busy one.
LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window) {
    const auto length = Send(window, WM_GETTEXTLENGTH);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return Narrow(text);
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

class Driver {
public:
    std::string Answer(const std::string& line) {
        std::istringstream in(line);
        std::string verb, name;
        in >> verb;
        if (verb == "window") {
            // Shown: built, laid out and centred.
            form_ = WaitFor(60s, [] {
                const HWND found = FindWindowW(L"TForm1", L"Form1");
                return found != nullptr && IsWindowVisible(found) ? found : nullptr;
            });
            if (form_ == nullptr) return "no window";
            GetWindowThreadProcessId(form_, &process_);
            return "ok";
        }
        if (verb == "box" || verb == "ok" || verb == "place") {
            std::string caption;
            std::getline(in >> std::ws, caption);
            const HWND box = WaitFor(10s, [&] { return Box(caption); });
            if (box == nullptr) return "no box";
            if (verb == "box") return OneLine(TextOf(GetDlgItem(box, 0xFFFF)));
            if (verb == "place") {
                RECT r{};
                GetWindowRect(box, &r);
                return Numbers({r.left, r.top, r.right, r.bottom});
            }
            PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            return WaitFor(10s, [&] { return !IsWindow(box); }) ? "ok" : "still there";
        }
        if (verb == "boxes") return std::to_string(Boxes().size());
        if (verb == "close") {
            PostMessageW(form_, WM_CLOSE, 0, 0);  // as the close box does
            return "ok";
        }
        if (verb == "gone")
            return WaitFor(20s, [&] { return !IsWindow(form_); }) ? "gone" : "still there";
        if (verb == "dpi") return std::to_string(GetDpiForWindow(form_));
        if (verb == "frame") {
            RECT outer{}, client{};
            GetWindowRect(form_, &outer);
            GetClientRect(form_, &client);
            return Numbers(
                {outer.right - outer.left, outer.bottom - outer.top, client.right, client.bottom});
        }
        if (verb == "screen") {
            RECT outer{};
            GetWindowRect(form_, &outer);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromWindow(form_, MONITOR_DEFAULTTONEAREST), &monitor);
            const RECT& w = monitor.rcWork;
            return Numbers({outer.left, outer.top, outer.right, outer.bottom, w.left, w.top,
                            w.right, w.bottom});
        }
        if (verb == "tabs") return Tabs();

        in >> name;
        const win::Control* control = win::FindControl(name);
        if (control == nullptr) return "no control " + name;
        const HWND window = GetDlgItem(form_, control->id);
        if (window == nullptr) return "no window for " + name;
        if (verb == "click") {
            // Sent, so that what is asked next sees the click done; a handler that opens a modal
            // box does not return until it closes, and the click counts as done once it is up.
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window, BM_CLICK, 0, 0, SMTO_NORMAL, 1000, &ignored);
            return "ok";
        }
        if (verb == "settext") {
            std::string text;
            std::getline(in >> std::ws, text);
            const std::wstring wide = Widen(text);
            Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
            return "ok";
        }
        if (verb == "select") {
            int index = 0;
            in >> index;
            Send(window, CB_SETCURSEL, static_cast<WPARAM>(index));
            return "ok";
        }
        if (verb == "text") return OneLine(TextOf(window));
        if (verb == "checked") return Send(window, BM_GETCHECK) == BST_CHECKED ? "1" : "0";
        if (verb == "ink") return Ink(window);
        if (verb == "rect") {
            RECT r{};
            GetWindowRect(window, &r);
            MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
            return Numbers({r.left, r.top, r.right - r.left, r.bottom - r.top});
        }
        return "unknown command " + verb;
    }

private:
    static std::string Numbers(std::initializer_list<long> values) {
        std::string out;
        for (long v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
        return out;
    }

    // The panel's message boxes that are up.
    std::vector<HWND> Boxes() const {
        struct Search {
            DWORD process;
            std::vector<HWND> found;
        } search{process_, {}};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                const bool ours = s.process == 0 || process == s.process;  // 0: no panel window yet
                if (ours && ClassOf(window) == L"#32770" && IsWindowVisible(window)) {
                    s.found.push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND Box(const std::string& caption) const {
        for (HWND box : Boxes()) {
            if (TextOf(box) == caption) return box;
        }
        return nullptr;
    }

    std::string Tabs() const {
        const HWND first = GetNextDlgTabItem(form_, nullptr, FALSE);
        std::string names;
        HWND at = first;
        for (int n = 0; at != nullptr && n < 100; ++n) {
            const int id = GetDlgCtrlID(at);
            std::string name = "?";
            for (const win::Control& c : win::Controls()) {
                if (c.id == id) name = std::string(c.name);
            }
            // A drop-down's own edit box is its child: the drop-down is the tab stop.
            names += (names.empty() ? "" : " ") + name;
            at = GetNextDlgTabItem(form_, at, FALSE);
            if (at == first) break;
        }
        return names;
    }

    // The commonest colour on screen within `window` other than the colour it is filled with
    // (the one at its corner).
    static std::string Ink(HWND window) {
        // From the screen: another process's window DC does not show what it drew.
        RECT r{};
        GetWindowRect(window, &r);
        const int width = r.right - r.left, height = r.bottom - r.top;
        const HDC screen = GetDC(nullptr);
        const HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        const auto* pixels = static_cast<const std::uint32_t*>(bits);
        const std::uint32_t background = pixels[0] & 0xFFFFFF;
        std::map<std::uint32_t, int> counts;
        for (int i = 0; i < width * height; ++i) {
            const std::uint32_t colour = pixels[i] & 0xFFFFFF;
            if (colour != background) ++counts[colour];
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        std::uint32_t commonest = background;
        int most = 0;
        for (const auto& [colour, count] : counts) {
            if (count > most) commonest = colour, most = count;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x",
                      static_cast<unsigned>(commonest));  // 0xRRGGBB in a DIB
        return hex;
    }

    HWND form_ = nullptr;
    DWORD process_ = 0;
};

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n"
    Driver driver;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string answer = driver.Answer(line) + "\n";
        std::fwrite(answer.data(), 1, answer.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
