// SPDX-License-Identifier: MIT
#include "bench/runner/alarms.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/sim_process.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Readings stay inside: currents within +-1 mA, voltages within +-3 mV of 0, powers near 0.
const char* const kHoldLimits =
    R"(# The bench's hold: every quantity limited, nothing leaves its bands.
[all]
current_mA = { low = -50, high = 50, warn_low = -20, warn_high = 20, hysteresis = 1 }
voltage_V = { low = -0.5, high = 4.5, warn_low = -0.2, warn_high = 4.0, hysteresis = 0.01 }
power_mW = { low = -50, high = 50, warn_low = -20, warn_high = 20, hysteresis = 1 }
delay_s = 1.0
)";

// An open LED's output rises to the 5 V compliance: channel 3's voltage leaves its fail band at
// the first reading after "open 3", and is back inside at the first after "normal".
const char* const kAlarmLimits = R"(# The bench's alarm rounds: raised at once, cleared when back.
[all]
current_mA = { low = -50, high = 50, warn_low = -20, warn_high = 20, latch = false }
voltage_V = { low = -0.5, high = 4.5, warn_low = -0.2, warn_high = 4.0, latch = false }
power_mW = { low = -50, high = 50, warn_low = -20, warn_high = 20, latch = false }
)";

constexpr int kChannel = 3;

std::string write_file(const std::filesystem::path& path, const char* text) {
    std::ofstream(path, std::ios::trunc) << text;
    return path.string();
}

// Waits for the panel's next "alarm LEVEL LATENCY_US SHOWN" line for `level`, skipping others.
// The latency in ms, or nullopt with `why` said.
std::optional<double> await_alarm(test_support::Process& panel, const std::string& level,
                                  std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto l = panel.line(200ms);
        if (!l) {
            if (const auto status = panel.wait_for(0ms)) {
                why = "the panel ended with status " + std::to_string(*status);
                return std::nullopt;
            }
            continue;
        }
        const auto w = words(*l);
        if (w.size() != 4 || w[0] != "alarm" || w[1] != level) continue;
        if (w[3] != "shown") {
            why = "channel " + std::to_string(kChannel) + "'s panel was painted for '" + level +
                  "' without its colour";
            return std::nullopt;
        }
        return std::stod(w[2]) / 1e3;
    }
    why =
        "channel " + std::to_string(kChannel) + "'s panel did not show '" + level + "' within 10 s";
    return std::nullopt;
}

}  // namespace

std::vector<std::string> hold_limits_args(const Programs& programs) {
    const std::filesystem::path dir = programs.files();
    const std::filesystem::path events = dir / "hold-events.csv";
    std::filesystem::remove(events);
    return {"--limits", write_file(dir / "hold-limits.toml", kHoldLimits), "--events",
            events.string()};
}

int hold_events_rows(const Programs& programs) {
    std::ifstream in(programs.files() / "hold-events.csv");
    if (!in) return -1;
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        rows += !line.empty() && !line.starts_with("time,");  // the header is no event
    }
    return rows;
}

AlarmRounds run_alarm_rounds(const Settings& s, const Programs& programs) {
    AlarmRounds out;
    if (!programs.has("ledpanel-bench-panel")) {
        out.missing = "panel not built";
        return out;
    }
    const std::filesystem::path dir = programs.files();
    const std::filesystem::path events = dir / "alarm-events.csv";
    std::filesystem::remove(events);
    sim_test::SimProcess sim({"--latency", std::to_string(s.latency_ms)});
    // Held far longer than the rounds take; ended here when they are over.
    test_support::Process panel(programs.launch(
        "ledpanel-bench-panel",
        {"--hold", "3600", "--watch-alarm", std::to_string(kChannel), "--limits",
         write_file(dir / "alarm-limits.toml", kAlarmLimits), "--events", events.string()},
        window_env(sim.path())));
    for (bool polling = false; !polling;) {
        const auto l = panel.line(30s);
        if (!l) {
            const auto status = panel.wait_for(0ms);
            out.missing = status ? "the panel ended with status " + std::to_string(*status)
                                 : "the panel did not say \"polling\" within 30 s";
            return out;
        }
        polling = *l == "polling";
    }
    std::this_thread::sleep_for(1500ms);  // a few polls with every channel inside its bands
    for (int i = 0; i < s.alarm_rounds; ++i) {
        sim.live("open " + std::to_string(kChannel));
        ++out.asked;
        const auto raised = await_alarm(panel, "fail", out.missing);
        if (!raised) break;
        out.raise_ms.push_back(*raised);
        sim.live("normal");
        const auto cleared = await_alarm(panel, "ok", out.missing);
        if (!cleared) break;
        out.clear_ms.push_back(*cleared);
    }
    panel.stop();
    return out;
}

}  // namespace bench
