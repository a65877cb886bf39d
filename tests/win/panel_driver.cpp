// SPDX-License-Identifier: MIT
// The Windows end of the window tests: drives the running panel as a test tool on Windows
// would, from another process, with window messages, and with real input where only that will
// do (a key with Ctrl held, a click that gives a control the keyboard). It finds the window by its
// caption "Form1" and the controls by their IDs (core/form.h), clicks, types and selects, reads
// texts back, and reads and presses message boxes (#32770, their text in static 0xFFFF). One
// command a line on stdin, one answer a line on stdout (UTF-8; a line break in a text shows as
// "\n"):
//
//   window              waits for the panel's window: "ok" or "no window"
//   click NAME          BM_CLICK; 1 s at most, for a handler that opens a modal box
//   settext NAME TEXT   WM_SETTEXT ("" when TEXT is left out)
//   select NAME N       CB_SETCURSEL, and the CBN_SELCHANGE a choice from its list sends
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
//
// The trend window ("Trend", win/trend_ids.h), whose controls are named Trend.Span,
// Trend.Follow, Trend.Save, Trend.Plots, Trend.Scroll, Trend.Time, Trend.Show<n> (channel n's
// legend box) and Trend.Value<s> (s = 1..36: mA, V, mW of channels 1..12); the verbs above
// that take a NAME take these too:
//   ctrl KEY [Trend]    presses Ctrl+KEY on the panel (or the trend) as the keyboard does
//                       (SendInput)
//   menu NAME KEY       right-clicks NAME (WM_CONTEXTMENU), waits for the menu and types KEY,
//                       the item's mnemonic: "ok", "no menu" or "menu stays"
//   dblclick NAME       the messages a double-click on NAME produces
//   press NAME          clicks NAME with the mouse (SendInput), which gives it the keyboard
//   trend               waits for the trend window: "ok" or "no trend"
//   trends              how many trend windows the panel has
//   hover NAME FX FY    the mouse pointer to that fraction of NAME's width and height
//   lines RRGGBB        the rows of the trend's plots, from the screen, in which that colour
//                       covers at least 8 pixels, as runs "top-bottom ...", or "none"
//   count RRGGBB        how many pixels of the trend's plots have that colour
//   columns RRGGBB      the columns of the trend's plots in which that colour covers at least
//                       8 pixels, as runs "left-right ...", or "none"
//   size                the trend's client size: "w h"
//   outer               the trend window's place on the screen: "left top right bottom"
//   save PATH           Save image... and PATH typed into its file dialog, a question whether
//                       to replace a file answered Yes: "ok" or why not
//   shut                WM_CLOSE to the trend window; waits for it to go: "gone" or "still there"
//   hold PATH           opens the file PATH as a viewer that locks it does (others may read it,
//                       not write, rename or delete it) until "release": "ok" or the error code
//   release             closes it again
//
// The limits dialog ("Limits", win/limits_ids.h), whose controls are named Limits.Save,
// Limits.Cancel, Limits.Beep, Limits.Apply, Limits.Note and Limits.<n>.<column> (channel n's
// cell: 0..11 the bands, 12 the delay, 13 the switch-off box); the verbs above that take a
// NAME take these too:
//   limits              waits for the dialog: "ok" or "no dialog"
//   shown               whether the dialog is up: "1" or "0"
//   key KEY             presses KEY (enter, esc, tab) as the keyboard does, on whatever has
//                       the keyboard
//   fill NAME           the colour a control is filled with on screen, "rrggbb": its commonest
//                       colour
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <dlgs.h>  // the file dialog's controls

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/form.h"
#include "win/limits_ids.h"
#include "win/trend_ids.h"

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

// Messages to another process's window, awaited a minute at most, so that they never hang the
// driver on a busy one. Not SMTO_ABORTIFHUNG: a window whose thread has not looked at its messages
// for five seconds counts as hung, and on a loaded machine a panel under Wine can be that slow.
LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 60000, &result);
    return static_cast<LRESULT>(result);
}

// The same for a question that changes nothing: asked again every five seconds, so that a
// window that was busy when first asked still answers within the minute.
LRESULT Ask(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    DWORD_PTR result = 0;
    while (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 5000, &result) &&
           IsWindow(window) && std::chrono::steady_clock::now() < until) {
    }
    return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window) {
    const auto length = Ask(window, WM_GETTEXTLENGTH);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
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
            const HWND box = WaitFor(60s, [&] { return Box(caption); });
            if (box == nullptr) return "no box";
            if (verb == "box") return OneLine(TextOf(GetDlgItem(box, 0xFFFF)));
            if (verb == "place") {
                RECT r{};
                GetWindowRect(box, &r);
                return Numbers({r.left, r.top, r.right, r.bottom});
            }
            PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            return WaitFor(30s, [&] { return !IsWindow(box); }) ? "ok" : "still there";
        }
        if (verb == "boxes") return std::to_string(Boxes().size());
        if (verb == "close") {
            PostMessageW(form_, WM_CLOSE, 0, 0);  // as the close box does
            return "ok";
        }
        if (verb == "gone")
            return WaitFor(60s, [&] { return !IsWindow(form_); }) ? "gone" : "still there";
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
        if (verb == "ctrl") {
            std::string key, where;
            in >> key >> where;
            if (where != "" && where != "Trend") return "the panel or Trend, not " + where;
            return key.size() == 1 ? CtrlKey(static_cast<WORD>(std::toupper(key[0])),
                                             where.empty() ? form_ : trend_)
                                   : "one key, not " + key;
        }
        if (verb == "trend") {
            trend_ =
                WaitFor(60s, [&] { return Trends().size() == 1 ? Trends().front() : nullptr; });
            return trend_ != nullptr ? "ok" : "no trend";
        }
        if (verb == "trends") return std::to_string(Trends().size());
        if (verb == "limits") {
            limits_ = WaitFor(60s, [&] { return Box("Limits"); });
            return limits_ != nullptr ? "ok" : "no dialog";
        }
        if (verb == "shown") return Box("Limits") != nullptr ? "1" : "0";
        if (verb == "key") {
            std::string key;
            in >> key;
            const std::map<std::string, WORD> keys = {
                {"enter", VK_RETURN}, {"esc", VK_ESCAPE}, {"tab", VK_TAB}};
            const auto found = keys.find(key);
            return found != keys.end() ? Key(found->second) : "enter, esc or tab, not " + key;
        }
        if (verb == "hold") {
            std::string path;
            std::getline(in >> std::ws, path);
            if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
            held_ = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
            return held_ != INVALID_HANDLE_VALUE ? "ok" : "error " + std::to_string(GetLastError());
        }
        if (verb == "release") {
            CloseHandle(held_);
            held_ = INVALID_HANDLE_VALUE;
            return "ok";
        }
        if (verb == "size") {
            RECT client{};
            GetClientRect(trend_, &client);
            return Numbers({client.right, client.bottom});
        }
        if (verb == "outer") {
            RECT r{};
            GetWindowRect(trend_, &r);
            return Numbers({r.left, r.top, r.right, r.bottom});
        }
        if (verb == "lines" || verb == "count" || verb == "columns") {
            std::string hex;
            in >> hex;
            const std::uint32_t colour = std::stoul(hex, nullptr, 16);
            if (verb == "columns") return Columns(colour);
            return verb == "lines" ? Lines(colour) : std::to_string(Count(colour));
        }
        if (verb == "save") {
            std::string path;
            std::getline(in >> std::ws, path);
            return Save(path);
        }
        if (verb == "shut") {
            PostMessageW(trend_, WM_CLOSE, 0, 0);
            return WaitFor(30s, [&] { return !IsWindow(trend_); }) ? "gone" : "still there";
        }

        in >> name;
        const HWND window = Find(name);
        if (window == nullptr) return "no control " + name;
        if (verb == "menu") {
            std::string key;
            in >> key;
            return Menu(window, key.empty() ? L'\0' : static_cast<wchar_t>(key[0]));
        }
        if (verb == "dblclick") {
            const LPARAM middle = Middle(window);
            for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
                PostMessageW(window, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, middle);
            }
            return "ok";
        }
        if (verb == "press") {
            RECT r{};
            GetWindowRect(window, &r);
            SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            INPUT buttons[2] = {};
            for (int i = 0; i < 2; ++i) {
                buttons[i].type = INPUT_MOUSE;
                buttons[i].mi.dwFlags = i == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
            }
            if (SendInput(2, buttons, sizeof(INPUT)) != 2) return "not sent";
            return WaitFor(30s, [&] { return Focused(window); }) ? "ok" : "not focused";
        }
        if (verb == "hover") {
            double fx = 0.5, fy = 0.5;
            in >> fx >> fy;
            RECT r{};
            GetClientRect(window, &r);
            POINT at{static_cast<LONG>(r.right * fx), static_cast<LONG>(r.bottom * fy)};
            POINT on_screen = at;
            ClientToScreen(window, &on_screen);
            SetCursorPos(on_screen.x, on_screen.y);
            PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
            return "ok";
        }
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
            // Chosen as from its list, which tells the window; CB_SETCURSEL alone does not.
            Send(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(window));
            return "ok";
        }
        if (verb == "text") return OneLine(TextOf(window));
        if (verb == "checked") return Ask(window, BM_GETCHECK) == BST_CHECKED ? "1" : "0";
        if (verb == "ink") return Ink(window);
        if (verb == "fill") return Fill(window);
        if (verb == "rect") {
            RECT r{};
            GetWindowRect(window, &r);
            MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
            return Numbers({r.left, r.top, r.right - r.left, r.bottom - r.top});
        }
        return "unknown command " + verb;
    }

private:
    // A control of the panel's form, "Trend.<name>" of the trend window, or "Limits.<name>" of
    // the limits dialog.
    HWND Find(const std::string& name) const {
        const std::string trend = "Trend.";
        const std::string limits = "Limits.";
        if (name.rfind(limits, 0) == 0) {
            const std::string part = name.substr(limits.size());
            const std::map<std::string, int> fixed = {{"Save", win::kLimitsSave},
                                                      {"Cancel", win::kLimitsCancel},
                                                      {"Beep", win::kLimitsBeep},
                                                      {"Apply", win::kLimitsApplyToAll},
                                                      {"Note", win::kLimitsNote}};
            if (const auto found = fixed.find(part); found != fixed.end())
                return GetDlgItem(limits_, found->second);
            int n = 0, column = 0;
            if (std::sscanf(part.c_str(), "%d.%d", &n, &column) != 2) return nullptr;
            return GetDlgItem(limits_, win::LimitsCell(n, column));
        }
        if (name.rfind(trend, 0) != 0) {
            const core::form::Control* control = core::form::FindControl(name);
            return control != nullptr ? GetDlgItem(form_, control->id) : nullptr;
        }
        const std::string part = name.substr(trend.size());
        const std::map<std::string, int> fixed = {
            {"Span", win::kTrendSpan},   {"Follow", win::kTrendFollow}, {"Save", win::kTrendSave},
            {"Plots", win::kTrendPlots}, {"Scroll", win::kTrendScroll}, {"Time", win::kTrendTime},
        };
        if (const auto found = fixed.find(part); found != fixed.end())
            return GetDlgItem(trend_, found->second);
        for (const auto& [prefix, id] :
             {std::pair<std::string, int (*)(int)>{"Show", win::TrendShow},
              {"Value", [](int s) { return win::TrendValue(s - 1); }}}) {
            if (part.rfind(prefix, 0) == 0 && part.size() > prefix.size())
                return GetDlgItem(trend_, id(std::atoi(part.c_str() + prefix.size())));
        }
        return nullptr;
    }

    // Whether `window` or a part of it (a drop-down's own edit box) has the keyboard.
    static bool Focused(HWND window) {
        GUITHREADINFO thread{};
        thread.cbSize = sizeof thread;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread)) return false;
        return thread.hwndFocus == window || IsChild(window, thread.hwndFocus);
    }

    static LPARAM Middle(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return MAKELPARAM(r.right / 2, r.bottom / 2);
    }

    // The panel's windows of a class that are up.
    std::vector<HWND> Windows(const wchar_t* window_class) const {
        struct Search {
            DWORD process;
            const wchar_t* window_class;
            std::vector<HWND> found;
        } search{process_, window_class, {}};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(data);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                if (process == s.process && ClassOf(window) == s.window_class &&
                    IsWindowVisible(window)) {
                    s.found.push_back(window);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::vector<HWND> Trends() const {
        std::vector<HWND> trends = Windows(win::kTrendClass);
        trends.erase(std::remove_if(trends.begin(), trends.end(),
                                    [](HWND w) { return TextOf(w) != "Trend"; }),
                     trends.end());
        return trends;
    }

    // Real key presses, which the panel's thread sees with the Ctrl key's state, to the panel
    // brought to the front.
    std::string CtrlKey(WORD key, HWND window) const {
        SetForegroundWindow(window);
        if (!WaitFor(30s, [&] { return GetForegroundWindow() == window; }))
            return "the window is not in front";
        INPUT keys[4] = {};
        const WORD order[4] = {VK_CONTROL, key, key, VK_CONTROL};
        for (int i = 0; i < 4; ++i) {
            keys[i].type = INPUT_KEYBOARD;
            keys[i].ki.wVk = order[i];
            keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
        }
        return SendInput(4, keys, sizeof(INPUT)) == 4 ? "ok" : "not sent";
    }

    // A real key press, to whatever has the keyboard.
    static std::string Key(WORD key) {
        INPUT keys[2] = {};
        for (int i = 0; i < 2; ++i) {
            keys[i].type = INPUT_KEYBOARD;
            keys[i].ki.wVk = key;
            keys[i].ki.dwFlags = i == 0 ? 0 : KEYEVENTF_KEYUP;
        }
        return SendInput(2, keys, sizeof(INPUT)) == 2 ? "ok" : "not sent";
    }

    // The right-click menu on `window`; its item chosen by its mnemonic, as typed while it is up.
    std::string Menu(HWND window, wchar_t key) const {
        RECT r{};
        GetWindowRect(window, &r);
        PostMessageW(form_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        const auto menus = [&] { return Windows(L"#32768"); };
        if (!WaitFor(30s, [&] { return !menus().empty(); })) return "no menu";
        PostMessageW(form_, WM_CHAR, key, 0);
        return WaitFor(30s, [&] { return menus().empty(); }) ? "ok" : "menu stays";
    }

    // Save image..., and the path typed into the file dialog's name box.
    std::string Save(const std::string& path) const {
        PostMessageW(GetDlgItem(trend_, win::kTrendSave), BM_CLICK, 0, 0);
        const HWND dialog = WaitFor(60s, [&]() -> HWND {
            for (HWND box : Windows(L"#32770")) {
                if (TextOf(box) == "Save image") return box;
            }
            return nullptr;
        });
        if (dialog == nullptr) return "no file dialog";
        HWND name = GetDlgItem(dialog, cmb13);  // the explorer style's name box
        if (name == nullptr) name = GetDlgItem(dialog, edt1);
        if (name == nullptr) return "no name box in the file dialog";
        const std::wstring wide = Widen(path);
        Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        // Its question whether to replace a file of that name answered Yes, as the operator who
        // typed the name would.
        std::string asked;
        const bool gone = WaitFor(60s, [&] {
            for (HWND box : Windows(L"#32770")) {
                if (GetWindow(box, GW_OWNER) != dialog || !asked.empty()) continue;
                asked = OneLine(TextOf(GetDlgItem(box, 0xFFFF)));
                if (const HWND yes = GetDlgItem(box, IDYES)) PostMessageW(yes, BM_CLICK, 0, 0);
            }
            return !IsWindow(dialog);
        });
        if (!gone) return "the dialog stays" + (asked.empty() ? "" : " after: " + asked);
        return "ok";
    }

    // The trend's plots as on the screen, 0xRRGGBB top row first.
    std::vector<std::uint32_t> Plots(int& width, int& height) const {
        const HWND plots = GetDlgItem(trend_, win::kTrendPlots);
        RECT r{};
        GetClientRect(plots, &r);
        MapWindowPoints(plots, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return Grab(r, width, height);
    }

    std::string Lines(std::uint32_t colour) const {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = Plots(width, height);
        std::string runs;
        int start = -1;
        for (int y = 0; y <= height; ++y) {
            const bool line =
                y < height && std::count(pixels.begin() + y * width,
                                         pixels.begin() + (y + 1) * width, colour) >= 8;
            if (line && start < 0) start = y;
            if (!line && start >= 0) {
                runs +=
                    (runs.empty() ? "" : " ") + std::to_string(start) + "-" + std::to_string(y - 1);
                start = -1;
            }
        }
        return runs.empty() ? "none" : runs;
    }

    std::string Columns(std::uint32_t colour) const {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = Plots(width, height);
        std::string runs;
        int start = -1;
        for (int x = 0; x <= width; ++x) {
            int n = 0;
            for (int y = 0; x < width && y < height; ++y) n += pixels[y * width + x] == colour;
            const bool column = n >= 8;
            if (column && start < 0) start = x;
            if (!column && start >= 0) {
                runs +=
                    (runs.empty() ? "" : " ") + std::to_string(start) + "-" + std::to_string(x - 1);
                start = -1;
            }
        }
        return runs.empty() ? "none" : runs;
    }

    long Count(std::uint32_t colour) const {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = Plots(width, height);
        return static_cast<long>(std::count(pixels.begin(), pixels.end(), colour));
    }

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
            for (const core::form::Control& c : core::form::Controls()) {
                if (c.id == id) name = std::string(c.name);
            }
            // A drop-down's own edit box is its child: the drop-down is the tab stop.
            names += (names.empty() ? "" : " ") + name;
            at = GetNextDlgTabItem(form_, at, FALSE);
            if (at == first) break;
        }
        return names;
    }

    // The screen within `r`, 0xRRGGBB top row first: another process's window DC does not show
    // what it drew.
    static std::vector<std::uint32_t> Grab(const RECT& r, int& width, int& height) {
        width = r.right - r.left;
        height = r.bottom - r.top;
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        const HDC screen = GetDC(nullptr);
        const HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        const auto* grabbed = static_cast<const std::uint32_t*>(bits);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = grabbed[i] & 0xFFFFFF;
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return pixels;
    }

    // The commonest colour on screen within `window` other than the colour it is filled with
    // (the one at its corner).
    static std::string Ink(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = Grab(r, width, height);
        const std::uint32_t background = pixels[0];
        std::map<std::uint32_t, int> counts;
        for (std::uint32_t colour : pixels) {
            if (colour != background) ++counts[colour];
        }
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

    // The commonest colour on screen within `window`.
    static std::string Fill(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = Grab(r, width, height);
        std::map<std::uint32_t, int> counts;
        for (std::uint32_t colour : pixels) ++counts[colour];
        std::uint32_t commonest = 0;
        int most = 0;
        for (const auto& [colour, count] : counts) {
            if (count > most) commonest = colour, most = count;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(commonest));
        return hex;
    }

    HWND form_ = nullptr;
    HWND trend_ = nullptr;
    HWND limits_ = nullptr;
    DWORD process_ = 0;
    HANDLE held_ = INVALID_HANDLE_VALUE;  // a file "hold" keeps open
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
