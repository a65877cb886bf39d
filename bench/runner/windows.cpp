// SPDX-License-Identifier: MIT
#include "bench/runner/windows.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "bench/runner/alarms.h"
#include "bench/runner/mqtt.h"
#include "bench/runner/setups.h"
#include "device/Serialcomm.h"
#include "tests/support/clock.h"
#include "tests/support/memory.h"
#include "tests/support/sim_process.h"

namespace bench {
namespace {

using namespace std::chrono_literals;
using test_support::Process;

// The windows and their simulators, up from the start of the hold to the end; ledpanel-run and
// its simulator until right after the hold.
struct Up {
    std::optional<sim_test::SimProcess> sim;
    std::optional<Process> panel;
    std::optional<sim_test::SimProcess> trend_sim;
    std::optional<Process> trend;  // the panel with its trend window open
    std::optional<sim_test::SimProcess> limits_sim;
    std::optional<Process> limits;  // the panel with limits and an events file
    std::optional<Process> bare;
    std::optional<RunRecipe> recipe;
    std::optional<sim_test::SimProcess> run_sim;
    std::optional<Process> run;
    std::unique_ptr<Mqtt> mqtt;  // the broker and its subscriber, for the publishing panel
    std::optional<sim_test::SimProcess> publishing_sim;
    std::optional<Process> publishing;  // the panel publishing
};

// What the exchange clock preloaded into the plain panel and into ledpanel-run writes.
std::string exchanges_file(const Programs& programs, const std::string& who) {
    return (programs.files() / (who + "-exchanges.txt")).string();
}

// ledpanel-run, polling before any window starts: the plain panel's span of the hold then finds
// it polling from its first instant.
void start_run(const Settings& s, const Programs& programs, Up& up, UnattendedHold& out) {
    if (!programs.has(kRunProgram)) {
        out.missing = "ledpanel-run not built";
        return;
    }
    up.run_sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
    up.recipe.emplace(std::chrono::hours(1));
    up.run.emplace(
        run_launch(programs, up.run_sim->path(), *up.recipe, exchanges_file(programs, "run")));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (status_replies(*up.run_sim) == 0) {
        if (const auto status = up.run->wait_for(0ms)) {
            out.missing = "ledpanel-run ended with status " + std::to_string(*status) +
                          " before its first poll";
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            out.missing = "ledpanel-run: no status reply in its simulator's log within 30 s";
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// The panel as users start it with --publish, on a simulator of its own, the exchange clock
// preloaded as into the plain panel; the broker and the subscriber up and subscribed first.
void start_publishing(const Settings& s, const Programs& programs, Up& up, Publishing& out) {
    try {
        up.mqtt = std::make_unique<Mqtt>(programs);
    } catch (const std::exception& e) {
        out.missing = e.what();
        return;
    }
    up.publishing_sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
    auto launch = programs.launch(
        "ledpanel-bench-panel",
        {"--hold", std::to_string(s.hold_s), "--publish", up.mqtt->url(), "--rig", "bench-panel"},
        with_exchange_clock(window_env(up.publishing_sim->path()), programs,
                            exchanges_file(programs, "publishing")));
    launch.stdin_pipe = true;
    up.publishing.emplace(launch);
}

void start_windows(const Settings& s, const Programs& programs, bool have_panel, Up& up) {
    const std::vector<std::string> hold{"--hold", std::to_string(s.hold_s)};
    if (have_panel) {
        up.sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        auto launch = programs.launch("ledpanel-bench-panel", hold,
                                      with_exchange_clock(window_env(up.sim->path()), programs,
                                                          exchanges_file(programs, "panel")));
        launch.stdin_pipe = true;
        up.panel.emplace(launch);
        up.trend_sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        std::vector<std::string> with_trend = hold;
        with_trend.push_back("--trend");
        auto trend =
            programs.launch("ledpanel-bench-panel", with_trend, window_env(up.trend_sim->path()));
        trend.stdin_pipe = true;
        up.trend.emplace(trend);
        up.limits_sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        std::vector<std::string> with_limits = hold;
        for (const std::string& a : hold_limits_args(programs)) with_limits.push_back(a);
        auto limits =
            programs.launch("ledpanel-bench-panel", with_limits, window_env(up.limits_sim->path()));
        limits.stdin_pipe = true;
        up.limits.emplace(limits);
    }
    auto launch = programs.launch("ledpanel-bench-bare-window", hold, window_env(""));
    launch.stdin_pipe = true;
    up.bare.emplace(launch);
}

// One window of the hold and how far it has come. Every window is read as its lines arrive, so
// a panel's poll count starts when that panel reports "polling", whichever window says what
// first.
struct Awaited {
    Process* window = nullptr;            // nullptr: not started
    sim_test::SimProcess* sim = nullptr;  // the simulator it polls; nullptr: it does not poll
    Held* out = nullptr;
    enum class Next { kFrame, kPolling, kDone, kOver } next = Next::kFrame;
    int polls_before = 0;
    // Called as it says "polling" and "done": the instants its span of the hold starts and ends.
    std::function<void()> at_polling = [] {}, at_done = [] {};

    void take(const std::string& line) {
        const auto w = words(line);
        if (w.empty()) return;
        if (next == Next::kFrame && w.size() == 4 && w[0] == "frame") {
            next = sim != nullptr ? Next::kPolling : Next::kDone;
        } else if (next == Next::kPolling && w[0] == "polling") {
            at_polling();
            polls_before = status_replies();
            next = Next::kDone;
        } else if (w[0] == "done" && w.size() == 3 && next != Next::kFrame) {
            if (next == Next::kDone) at_done();
            out->cpu_ms = std::stod(w[1]) / 1e3;
            out->wall_s = std::stod(w[2]) / 1e6;
            out->ok = true;
            if (next == Next::kPolling) {
                out->missing = out->who + " ended its hold without saying it had started polling";
            } else if (sim != nullptr) {
                out->polls = status_replies() - polls_before;
                if (out->polls <= 0) {
                    out->missing = out->who + "'s simulator logged no status reply during its hold";
                }
            }
            next = Next::kOver;
        }
    }

    // What it was still waiting for when the time was up, or its output ended.
    void give_up(const std::string& why) {
        static const char* const kWhat[] = {"its first frame", "\"polling\" (Start pressed)",
                                            "\"done\" at the end of its hold"};
        out->missing = out->who + ": no " + kWhat[static_cast<int>(next)] + " (" + why + ")";
        next = Next::kOver;
    }

    int status_replies() const { return bench::status_replies(*sim); }
};

// All windows of the hold, read side by side until each has said "done" or the time is up.
void await_holds(std::vector<Awaited>& windows, double hold_s) {
    const auto deadline = std::chrono::steady_clock::now() + 30s +
                          std::chrono::milliseconds(static_cast<long>(hold_s * 1000)) +
                          30s;  // frame, hold, slack
    for (Awaited& a : windows) {
        if (a.window == nullptr) a.next = Awaited::Next::kOver;
    }
    const auto open = [&] {
        return std::any_of(windows.begin(), windows.end(),
                           [](const Awaited& a) { return a.next != Awaited::Next::kOver; });
    };
    while (open()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            for (Awaited& a : windows) {
                if (a.next != Awaited::Next::kOver) a.give_up("timed out");
            }
            break;
        }
        for (Awaited& a : windows) {
            if (a.next == Awaited::Next::kOver) continue;
            // A short wait on each in turn: a line waits at most a turn of the others.
            if (const auto l = a.window->line(20ms)) {
                a.take(*l);
            } else if (const auto status = a.window->wait_for(0ms)) {
                a.give_up("it ended with status " + std::to_string(*status));
            }
        }
    }
}

void read_memory(pid_t pid, Held& h) {
    const test_support::Memory m = test_support::memory(pid);
    h.rss_mib = m.rss_kib / 1024.0;
    h.pss_mib = m.pss_kib / 1024.0;
    h.uss_mib = m.uss_kib / 1024.0;
}

// The publishing panel's figures over its own span of the hold [from_ns, to_ns].
void published(const Programs& programs, Up& up, Windows& out, long long from_ns, long long to_ns) {
    Publishing& p = out.published;
    if (!p.missing.empty()) return;
    if (!out.publishing.ok || from_ns < 0 || to_ns < 0) {
        p.missing = out.publishing.missing.empty() ? "the panel publishing did not finish its hold"
                                                   : out.publishing.missing;
        return;
    }
    std::this_thread::sleep_for(1s);  // the last reading through the broker
    const std::vector<Received> received = up.mqtt->received();
    up.mqtt->stop();
    const double pause_ms =
        std::chrono::duration<double, std::milli>(SerialComm::kReplyWindow).count();
    p.beyond_ms =
        status_beyond_pause(exchanges_file(programs, "publishing"), from_ns, to_ns, pause_ms);
    p.plain_beyond_ms =
        status_beyond_pause(exchanges_file(programs, "panel"), from_ns, to_ns, pause_ms);
    const std::string topic = "ledpanel/bench-panel/readings";
    p.reply_to_subscriber_ms = reply_to_subscriber_ms(
        received, topic, status_replies_ns(exchanges_file(programs, "publishing")), from_ns, to_ns,
        &p.unmatched);
    p.readings = static_cast<int>(p.reply_to_subscriber_ms.size()) + p.unmatched;
    if (p.readings == 0) p.missing = "the subscriber took no reading during the hold";
}

// The hold side by side; the memories are read at one instant afterwards, so all share
// libraries with the same neighbours (proportional set sizes depend on who else maps a page).
void hold(const Settings& s, const Programs& programs, Up& up, Windows& out) {
    out.panel.who = "the panel";
    out.trend.who = "the panel with its trend window";
    out.limits.who = "the panel with limits";
    out.bare.who = "the bare window";
    out.publishing.who = "the panel publishing";
    std::vector<Awaited> windows{
        {up.panel ? &*up.panel : nullptr, up.sim ? &*up.sim : nullptr, &out.panel},
        {up.trend ? &*up.trend : nullptr, up.trend_sim ? &*up.trend_sim : nullptr, &out.trend},
        {up.limits ? &*up.limits : nullptr, up.limits_sim ? &*up.limits_sim : nullptr, &out.limits},
        {&*up.bare, nullptr, &out.bare},
        {up.publishing ? &*up.publishing : nullptr,
         up.publishing_sim ? &*up.publishing_sim : nullptr, &out.publishing},
    };
    long long publishing_from = -1, publishing_to = -1;  // its own span of the hold
    windows[4].at_polling = [&] { publishing_from = test_support::monotonic_ns(); };
    windows[4].at_done = [&] { publishing_to = test_support::monotonic_ns(); };
    // ledpanel-run over the plain panel's span: both CPU clocks read at the same instants.
    struct Instant {
        long long at_ns = -1, run_cpu_ns = -1, panel_cpu_ns = -1;
        int run_polls = -1;
    } from, to;
    const auto take = [&](Instant& i) {
        if (!up.run || !up.run->running() || !out.run.missing.empty()) return;
        i.at_ns = test_support::monotonic_ns();
        i.run_cpu_ns = process_cpu_ns(up.run->pid());
        i.panel_cpu_ns = process_cpu_ns(up.panel->pid());
        i.run_polls = status_replies(*up.run_sim);
    };
    windows[0].at_polling = [&] { take(from); };
    windows[0].at_done = [&] { take(to); };
    await_holds(windows, s.hold_s);
    if (out.panel.ok) read_memory(up.panel->pid(), out.panel);
    if (out.trend.ok) read_memory(up.trend->pid(), out.trend);
    if (out.bare.ok) read_memory(up.bare->pid(), out.bare);
    if (up.publishing) {
        // Closed as the operator closes it: its exchange clock's file is complete once it is gone.
        up.publishing->write("close\n");
        if (!up.publishing->wait_for(10s)) up.publishing->stop();
        published(programs, up, out, publishing_from, publishing_to);
    }
    if (up.run && up.run->running()) {
        const test_support::Memory m = test_support::memory(up.run->pid());
        out.run.rss_mib = m.rss_kib / 1024.0;
        out.run.pss_mib = m.pss_kib / 1024.0;
        out.run.uss_mib = m.uss_kib / 1024.0;
    }
    if (!up.run) return;
    out.run.exit_status = end_run(*up.run);  // its figures are in
    if (!out.run.missing.empty()) return;
    if (from.at_ns < 0 || to.at_ns < 0 || from.run_cpu_ns < 0 || to.run_cpu_ns < 0 ||
        from.panel_cpu_ns < 0 || to.panel_cpu_ns < 0) {
        out.run.missing = out.panel.ok ? "ledpanel-run had ended before the panel's hold was over"
                                       : "no span: " + out.panel.missing;
        return;
    }
    out.run.wall_s = (to.at_ns - from.at_ns) / 1e9;
    out.run.cpu_ms = (to.run_cpu_ns - from.run_cpu_ns) / 1e6;
    out.run.panel_cpu_ms = (to.panel_cpu_ns - from.panel_cpu_ns) / 1e6;
    out.run.polls = to.run_polls - from.run_polls;
    out.run.panel_polls = out.panel.polls;
    const double pause_ms =
        std::chrono::duration<double, std::milli>(SerialComm::kReplyWindow).count();
    out.run.beyond_ms =
        status_beyond_pause(exchanges_file(programs, "run"), from.at_ns, to.at_ns, pause_ms);
    out.run.panel_beyond_ms =
        status_beyond_pause(exchanges_file(programs, "panel"), from.at_ns, to.at_ns, pause_ms);
}

// Runs `span` with the heartbeat going in every window still up, then collects how late its
// ticks were; a window that gives no report is said in `missing`.
void beat_while(Up& up, Windows& out, std::vector<double> Held::*late, std::string Held::*missing,
                const std::function<void()>& span) {
    std::vector<std::pair<Process*, Held*>> beating;
    const auto join = [&](Held& h, std::optional<Process>& window) {
        if (!h.ok) {
            h.*missing = h.missing.empty() ? h.who + " did not finish its hold" : h.missing;
        } else if (!window->running()) {
            h.*missing = h.who + " had ended";
        } else {
            beating.emplace_back(&*window, &h);
        }
    };
    if (up.panel) join(out.panel, up.panel);
    if (up.trend) join(out.trend, up.trend);
    join(out.bare, up.bare);
    for (const auto& [window, h] : beating) window->write("beat\n");
    span();
    for (const auto& [window, h] : beating) window->write("report\n");
    for (const auto& [window, h] : beating) {
        const auto l = window->line(10s);
        const auto w = l ? words(*l) : std::vector<std::string>{};
        if (w.size() < 2 || w[0] != "beats") {
            h->*missing = h->who + ": no heartbeat report within 10 s of asking";
            continue;
        }
        for (std::size_t i = 2; i < w.size(); ++i) (h->*late).push_back(std::stod(w[i]) / 1e3);
    }
}

}  // namespace

Windows hold_windows(const Settings& s, const Programs& programs, bool have_panel) {
    Windows out;
    Up up;
    if (have_panel) {
        start_run(s, programs, up, out.run);
    } else {
        out.run.missing = "panel not built";
    }
    start_windows(s, programs, have_panel, up);
    if (have_panel) {
        start_publishing(s, programs, up, out.published);
    } else {
        out.published.missing = "panel not built";
    }
    hold(s, programs, up, out);
    // Its figure is in; it takes no part in the heartbeat's spans. Closed as the operator closes
    // it, so its events file is finished; read once it has gone.
    if (up.limits) {
        up.limits->write("close\n");
        if (!up.limits->wait_for(10s)) up.limits->stop();
        out.events_rows = hold_events_rows(programs);
    }
    beat_while(up, out, &Held::late_polling_ms, &Held::late_polling_missing,
               [&] { std::this_thread::sleep_for(std::chrono::duration<double>(s.heartbeat_s)); });
    if (up.trend) up.trend->stop();  // its figures are in: the Setups are the plain panel's
    if (!out.panel.ok) {
        out.panel.late_setup_missing = out.panel.late_polling_missing;
        return out;
    }
    up.panel->write("stop\n");
    std::this_thread::sleep_for(
        3 * SerialComm::kReplyWindow);  // a poll under way, then Stop's own exchange
    beat_while(up, out, &Held::late_setup_ms, &Held::late_setup_missing,
               [&] { out.setups = run_setups(s.setups, *up.panel, *up.sim); });
    return out;
}

}  // namespace bench
