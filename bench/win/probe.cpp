// SPDX-License-Identifier: MIT
#include "bench/win/probe.h"

#include <psapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/form.h"

namespace bench {
namespace {

constexpr UINT kHeartbeatMs = 10;
constexpr double kPollingSpanMs = 30000;
constexpr int kSetups = 20;
constexpr UINT kSetupGapMs = 700;  // two exchanges of 200 ms at least, and room

double Now() {  // ms, monotonic
    // The counter's frequency never changes while the system runs, so it is read once, on the
    // first call. A frequency of 10,000,000 per second gives 10,000 counts per ms.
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

// For spans such as CPU times, which have no epoch to shift; UnixNs is for dates.
long long Ticks(FILETIME t) {  // 100 ns
    return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

void Say(const std::string& line) {
    const std::string out = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
}

// Takes its own copy, because sorting would otherwise reorder the caller's samples.
std::string Spread(std::vector<double> late) {
    if (late.empty()) return "0 0 0";
    std::sort(late.begin(), late.end());
    // The rank is cut to a whole index and capped at the last element: of 150 samples, the median
    // is index 75 and p99 index 148 (148.5 cut).
    const auto at = [&](double q) {
        return late[std::min(late.size() - 1, static_cast<std::size_t>(q * late.size()))];
    };
    char line[64];
    std::snprintf(line, sizeof line, "%.1f %.1f %.1f", at(0.5), at(0.99), late.back());
    return line;
}

// The thread's window as the operator sees it: its first visible top-level one (Wine gives a
// thread hidden windows of its own, for input methods).
HWND ThreadWindow() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM into) {
            // TRUE goes on to the next window, FALSE stops at this one. With none visible, the
            // result stays null and Step tries again on its next tick.
            if (!IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(into) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// What runs on the window's thread, step by step, driven by its timers.
struct Probe {
    HWND window = nullptr;
    bool panel = false;
    int hold_s = 0;
    FILETIME main{};  // the wall clock when the program's own code began

    enum class Step { kFrame, kHold, kPolling, kSetups, kDone } step = Step::kFrame;
    double step_began = 0;
    double last_beat = 0;
    int setups = 0;
    std::vector<double> late;

    // Sent, not posted: the click has been handled when this returns, so the time it takes holds
    // up the Heartbeat on this thread.
    void Click(int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); }

    // Dropping the last beat as well as the samples keeps the gap across two steps out of both:
    // the next Heartbeat only sets a new reference.
    void Begin(Step next) {
        step = next;
        step_began = Now();
        late.clear();
        last_beat = 0;
    }
};
// Timer callbacks get no pointer from the caller, so Step and Heartbeat share their state here.
// Both run from the same thread's message loop, so no lock is needed.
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
            FILETIME wall, created, exited, kernel, user;
            // Read before the window search and the printing, so that neither adds to the frame's
            // time.
            GetSystemTimePreciseAsFileTime(&wall);
            p.window = ThreadWindow();
            // The timer is still running here, so the next tick looks again.
            if (p.window == nullptr) return;  // not shown yet
            KillTimer(nullptr, id);
            GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
            Say("frame_utc_ns " + std::to_string(UnixNs(wall)));
            Say("frame_since_start_ms " +
                std::to_string((UnixNs(wall) - UnixNs(created)) / 1000000.0));
            Say("main_since_start_ms " +
                std::to_string((UnixNs(p.main) - UnixNs(created)) / 1000000.0));
            Say("frame_cpu_ms " + std::to_string((Ticks(user) + Ticks(kernel)) / 10000.0));
            if (p.hold_s == 0) {
                // Posted, so this callback returns before the window starts to close.
                PostMessageW(p.window, WM_CLOSE, 0, 0);
                return;
            }
            if (p.panel) {
                for (int n = 1; n <= 12; ++n) p.Click(core::form::Select(n));
                p.Click(core::form::kButton2);  // Start
            }
            p.Begin(Probe::Step::kHold);
            // This slower timer drives the remaining steps, so a step can end about 100 ms after
            // its span is up.
            SetTimer(nullptr, 0, 100, &Step);
            return;
        }
        case Probe::Step::kHold:
            if (now - p.step_began < p.hold_s * 1000.0) return;
            {
                PROCESS_MEMORY_COUNTERS_EX memory{};
                // The size in cb tells the system that this is the extended structure, the one
                // with PrivateUsage.
                memory.cb = sizeof memory;
                GetProcessMemoryInfo(GetCurrentProcess(),
                                     reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                     sizeof memory);
                Say("held");
                Say("memory_kib " + std::to_string(memory.WorkingSetSize / 1024) + " " +
                    std::to_string(memory.PrivateUsage / 1024));
            }
            p.Begin(Probe::Step::kPolling);
            // Started after the memory figures are taken, and left running through the Setups
            // step, which therefore doesn't start it again.
            SetTimer(nullptr, 0, kHeartbeatMs, &Heartbeat);
            return;
        case Probe::Step::kPolling:
            if (now - p.step_began < kPollingSpanMs) return;
            Say("late_polling " + Spread(p.late));
            // Pressed before Begin, so a beat delayed by Stop falls in neither step's samples.
            if (p.panel) p.Click(core::form::kButton3);  // Stop
            p.Begin(Probe::Step::kSetups);
            return;
        case Probe::Step::kSetups:
            if (p.setups < kSetups) {
                // Press n is due n * 700 ms after the step began (0, 700, up to 13300), so a late
                // press doesn't push back the following ones.
                if (now - p.step_began < p.setups * static_cast<double>(kSetupGapMs)) return;
                if (p.panel) p.Click(core::form::kButton1);  // Setup
                ++p.setups;
                return;
            }
            // Ends at 14500 ms, which leaves 1200 ms after the last press is due for its effect to
            // show in the beats.
            if (now - p.step_began < kSetups * static_cast<double>(kSetupGapMs) + 500) return;
            Say("late_setups " + Spread(p.late));
            // The timer goes on ticking until the program ends; this keeps it from reporting and
            // closing again.
            p.step = Probe::Step::kDone;
            PostMessageW(p.window, WM_CLOSE, 0, 0);
            return;
        case Probe::Step::kDone:
            return;
    }
}

}  // namespace

void StartProbe(bool panel) {
    GetSystemTimePreciseAsFileTime(&probe.main);
    probe.panel = panel;
    // Stops one short of the end, so "--hold" has a value after it. A value that isn't a number
    // gives 0, the same as no hold.
    for (int i = 1; i + 1 < __argc; ++i) {
        if (std::wcscmp(__wargv[i], L"--hold") == 0) probe.hold_s = _wtoi(__wargv[i + 1]);
    }
    // A thread's timer message comes only once no window of the thread needs painting.
    SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &Step);
}

}  // namespace bench
