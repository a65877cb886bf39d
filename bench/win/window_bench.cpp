// SPDX-License-Identifier: MIT
// The Windows window's figures (make bench-windows): the panel as the program builds it, or a
// bare window of the same size with nothing in it, with a probe. One "key value..." line each on
// standard output:
//
//   ledpanel-bench-win.exe panel|bare [--hold S]
//
//   frame_utc_ns N        the wall clock when the first frame is complete: the first timer
//                         message after showing, which comes only once every paint is done
//   frame_since_start_ms  the same since the process was created, as the system counts it
// With --hold S, the panel ticks all 12 channels and starts (the bare window idles), then:
//   held                  after S seconds; the runner reads the process's memory now
//   memory_kib W P        working set and private bytes as the system tells them
//   late_polling ...      a 10 ms heartbeat timer on the window's thread over 30 s: how late
//                         each tick fired, in ms: median p99 max
//   late_setups ...       the same over 20 Setups in a row, 700 ms apart, polling stopped
#include <windows.h>

#include <psapi.h>  // these two after windows.h, which they need
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/serial_port.h"
#include "win/Unit1.h"
#include "win/form.h"

namespace {

constexpr UINT kHeartbeatMs = 10;
constexpr int kSetups = 20;
constexpr UINT kSetupGapMs = 700;  // two exchanges of 200 ms at least, and room

double Now() {  // ms, monotonic
    static const double per_ms = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / per_ms;
}

long long UnixNs(FILETIME t) {  // 100 ns since 1601 to ns since 1970
    const long long ticks = (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

void Say(const std::string& line) {
    const std::string out = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
}

std::string Spread(std::vector<double> late) {
    if (late.empty()) return "0 0 0";
    std::sort(late.begin(), late.end());
    const auto at = [&](double q) {
        return late[std::min(late.size() - 1, static_cast<std::size_t>(q * late.size()))];
    };
    char line[64];
    std::snprintf(line, sizeof line, "%.1f %.1f %.1f", at(0.5), at(0.99), late.back());
    return line;
}

// What runs on the window's thread, step by step, driven by its timers.
struct Probe {
    HWND window = nullptr;
    bool panel = false;
    int hold_s = 0;

    enum class Step { kFrame, kHold, kPolling, kSetups, kDone } step = Step::kFrame;
    double step_began = 0;
    double last_beat = 0;
    int setups = 0;
    std::vector<double> late;

    void Click(int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

    void Begin(Step next) {
        step = next;
        step_began = Now();
        late.clear();
        last_beat = 0;
    }
};
Probe probe;

void CALLBACK Heartbeat(HWND, UINT, UINT_PTR, DWORD) {
    const double now = Now();
    if (probe.last_beat > 0)
        probe.late.push_back(std::max(0.0, now - probe.last_beat - kHeartbeatMs));
    probe.last_beat = now;
}

void CALLBACK Step(HWND, UINT, UINT_PTR id, DWORD) {
    Probe& p = probe;
    const double now = Now();
    switch (p.step) {
        case Probe::Step::kFrame: {
            KillTimer(nullptr, id);
            FILETIME wall, created, exited, kernel, user;
            GetSystemTimePreciseAsFileTime(&wall);
            GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
            Say("frame_utc_ns " + std::to_string(UnixNs(wall)));
            Say("frame_since_start_ms " +
                std::to_string((UnixNs(wall) - UnixNs(created)) / 1000000.0));
            if (p.hold_s == 0) {
                PostMessageW(p.window, WM_CLOSE, 0, 0);
                return;
            }
            if (p.panel) {
                for (int n = 1; n <= 12; ++n) p.Click(win::Select(n));
                p.Click(win::kButton2);  // Start
            }
            p.Begin(Probe::Step::kHold);
            SetTimer(nullptr, 0, 100, &Step);
            return;
        }
        case Probe::Step::kHold:
            if (now - p.step_began < p.hold_s * 1000.0) return;
            {
                PROCESS_MEMORY_COUNTERS_EX memory{};
                memory.cb = sizeof memory;
                GetProcessMemoryInfo(GetCurrentProcess(),
                                     reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                     sizeof memory);
                Say("held");
                Say("memory_kib " + std::to_string(memory.WorkingSetSize / 1024) + " " +
                    std::to_string(memory.PrivateUsage / 1024));
            }
            p.Begin(Probe::Step::kPolling);
            SetTimer(nullptr, 0, kHeartbeatMs, &Heartbeat);
            return;
        case Probe::Step::kPolling:
            if (now - p.step_began < 30000) return;
            Say("late_polling " + Spread(p.late));
            if (p.panel) p.Click(win::kButton3);  // Stop
            p.Begin(Probe::Step::kSetups);
            return;
        case Probe::Step::kSetups:
            if (p.setups < kSetups) {
                if (now - p.step_began < p.setups * static_cast<double>(kSetupGapMs)) return;
                if (p.panel) p.Click(win::kButton1);  // Setup
                ++p.setups;
                return;
            }
            if (now - p.step_began < kSetups * static_cast<double>(kSetupGapMs) + 500) return;
            Say("late_setups " + Spread(p.late));
            p.step = Probe::Step::kDone;
            PostMessageW(p.window, WM_CLOSE, 0, 0);
            return;
        case Probe::Step::kDone:
            return;
    }
}

// The bare window: the form's outer size, the face colour, nothing else.
LRESULT CALLBACK BareProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND BareWindow(HINSTANCE instance) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &BareProc;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = L"Bare";
    RegisterClassExW(&c);
    return CreateWindowExW(0, L"Bare", L"Bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           win::kFormWidth, win::kFormHeight, nullptr, nullptr, instance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    probe.panel = argc > 1 && std::wcscmp(argv[1], L"panel") == 0;
    if (argc > 3 && std::wcscmp(argv[2], L"--hold") == 0) probe.hold_s = _wtoi(argv[3]);
    LocalFree(argv);

    std::unique_ptr<serial::Library> line;
    std::unique_ptr<TForm1> form;
    if (probe.panel) {
        line = serial::make_system_library();
        form = std::make_unique<TForm1>(instance, *line);
        probe.window = form->Handle();
        form->Show(SW_SHOW);
    } else {
        probe.window = BareWindow(instance);
        ShowWindow(probe.window, SW_SHOW);
        UpdateWindow(probe.window);
    }
    SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Step);  // comes once every paint is done

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
