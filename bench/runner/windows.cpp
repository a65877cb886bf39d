// SPDX-License-Identifier: MIT
#include "bench/runner/windows.h"

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "device/Serialcomm.h"
#include "tests/support/clock.h"
#include "tests/support/memory.h"
#include "tests/support/sim_process.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using test_support::Process;

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct BiasFrames {
    int received = 0;
    int acknowledged = 0;
};

// Bias frames in the simulator's log: "rx 02 03 64 00 03  bias ACC 100 -> ACK".
BiasFrames bias_frames(const std::string& log) {
    BiasFrames f;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("  bias ") == std::string::npos) continue;
        ++f.received;
        f.acknowledged += line.ends_with("-> ACK");
    }
    return f;
}

// The two windows and the panel's simulator, up from the start of the hold to the end.
struct Up {
    std::optional<sim_test::SimProcess> sim;
    std::optional<Process> panel;
    std::optional<sim_test::SimProcess> trend_sim;
    std::optional<Process> trend;  // the panel with its trend window open
    std::optional<Process> bare;
};

void start_windows(const Settings& s, const Programs& programs, bool have_panel, Up& up) {
    const std::vector<std::string> hold{"--hold", std::to_string(s.hold_s)};
    if (have_panel) {
        up.sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        auto launch = programs.launch("ledpanel-bench-panel", hold, window_env(up.sim->path()));
        launch.stdin_pipe = true;
        up.panel.emplace(launch);
        up.trend_sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        std::vector<std::string> with_trend = hold;
        with_trend.push_back("--trend");
        auto trend =
            programs.launch("ledpanel-bench-panel", with_trend, window_env(up.trend_sim->path()));
        trend.stdin_pipe = true;
        up.trend.emplace(trend);
    }
    auto launch = programs.launch("ledpanel-bench-bare-window", hold, window_env(""));
    launch.stdin_pipe = true;
    up.bare.emplace(launch);
}

bool read_frame(Process& window) {
    const auto l = window.line(30s);
    return l && words(*l).size() == 4 && words(*l)[0] == "frame";
}

// The rest of a window started with --hold, after its frame: (panel) "polling", then "done".
void await_hold(Process& window, double hold_s, sim_test::SimProcess* sim, Held& h) {
    int polls_before = 0;
    const auto timeout = std::chrono::milliseconds(static_cast<long>(hold_s * 1000) + 30'000);
    while (const auto l = window.line(timeout)) {
        const auto w = words(*l);
        if (w.empty()) continue;
        if (w[0] == "polling" && sim != nullptr) {
            polls_before = occurrences(sim->log(), "status -> ");
        } else if (w[0] == "done" && w.size() == 3) {
            if (sim != nullptr) h.polls = occurrences(sim->log(), "status -> ") - polls_before;
            h.cpu_ms = std::stod(w[1]) / 1e3;
            h.wall_s = std::stod(w[2]) / 1e6;
            h.ok = true;
            return;
        }
    }
}

void read_memory(pid_t pid, Held& h) {
    const test_support::Memory m = test_support::memory(pid);
    h.rss_mib = m.rss_kib / 1024.0;
    h.pss_mib = m.pss_kib / 1024.0;
    h.uss_mib = m.uss_kib / 1024.0;
}

// The hold side by side; both memories are read at one instant afterwards, so both share
// libraries with the same neighbours (proportional set sizes depend on who else maps a page).
void hold(const Settings& s, Up& up, Windows& out) {
    if (up.panel && read_frame(*up.panel)) await_hold(*up.panel, s.hold_s, &*up.sim, out.panel);
    if (up.trend && read_frame(*up.trend)) {
        await_hold(*up.trend, s.hold_s, &*up.trend_sim, out.trend);
    }
    if (read_frame(*up.bare)) await_hold(*up.bare, s.hold_s, nullptr, out.bare);
    if (out.panel.ok) read_memory(up.panel->pid(), out.panel);
    if (out.trend.ok) read_memory(up.trend->pid(), out.trend);
    if (out.bare.ok) read_memory(up.bare->pid(), out.bare);
}

// Runs `span` with the heartbeat going in both windows, then collects how late its ticks were.
void beat_while(Up& up, Windows& out, std::vector<double> Held::*late,
                const std::function<void()>& span) {
    std::vector<std::pair<Process*, std::vector<double>*>> beating;
    if (out.panel.ok) beating.emplace_back(&*up.panel, &(out.panel.*late));
    if (out.trend.ok && up.trend->running()) beating.emplace_back(&*up.trend, &(out.trend.*late));
    if (out.bare.ok) beating.emplace_back(&*up.bare, &(out.bare.*late));
    for (const auto& [window, ms] : beating) window->write("beat\n");
    span();
    for (const auto& [window, ms] : beating) window->write("report\n");
    for (const auto& [window, ms] : beating) {
        const auto l = window->line(10s);
        const auto w = l ? words(*l) : std::vector<std::string>{};
        if (w.size() < 2 || w[0] != "beats") continue;
        for (std::size_t i = 2; i < w.size(); ++i) ms->push_back(std::stod(w[i]) / 1e3);
    }
}

// Setups pressed one after another, each once the previous one's bias frame has reached the
// simulator and its reply window is over: the simulator's log tells, however the panel talks
// to the line.
SetupSpan run_setups(int setups, Process& panel, sim_test::SimProcess& sim) {
    SetupSpan span;
    const std::size_t mark = sim.log().size();
    const long long start = test_support::monotonic_ns();
    for (int i = 0; i < setups; ++i) {
        panel.write("setup\n");
        ++span.asked;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (bias_frames(sim.log().substr(mark)).received <= i &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(SerialComm::kReplyWindow + 50ms);  // the bias exchange is over
    }
    span.acknowledged = bias_frames(sim.log().substr(mark)).acknowledged;
    span.span_s = (test_support::monotonic_ns() - start) / 1e9;
    return span;
}

}  // namespace

Windows hold_windows(const Settings& s, const Programs& programs, bool have_panel) {
    Windows out;
    Up up;
    start_windows(s, programs, have_panel, up);
    hold(s, up, out);
    beat_while(up, out, &Held::late_polling_ms,
               [&] { std::this_thread::sleep_for(std::chrono::duration<double>(s.heartbeat_s)); });
    if (up.trend) up.trend->stop();  // its figures are in: the Setups are the plain panel's
    if (!out.panel.ok) return out;
    up.panel->write("stop\n");
    std::this_thread::sleep_for(
        3 * SerialComm::kReplyWindow);  // a poll under way, then Stop's own exchange
    beat_while(up, out, &Held::late_setup_ms,
               [&] { out.setups = run_setups(s.setups, *up.panel, *up.sim); });
    return out;
}

}  // namespace bench
