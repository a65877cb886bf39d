// SPDX-License-Identifier: MIT
#include "bench/runner/trend.h"

#include <chrono>
#include <vector>

#include "tests/support/process.h"

namespace bench {

// Runs ledpanel-bench-trend once and files each line it prints into a TrendRedraw by its leading
// words, passing over lines it does not recognise. The result is returned only when the child
// exits with 0, so figures gathered before a failure are dropped.
std::optional<TrendRedraw> run_trend(const Settings& s, const Programs& programs) {
    if (!programs.has("ledpanel-bench-trend")) return std::nullopt;
    test_support::Process child(programs.launch(
        "ledpanel-bench-trend", {"--rounds", std::to_string(s.trend_rounds)}, window_env("")));
    TrendRedraw t;
    constexpr double kMiB = 1024.0 * 1024.0;
    while (const auto l = child.line(std::chrono::minutes(5))) {
        const std::vector<std::string> w = words(*l);
        if (w.size() >= 3 && w[0] == "redraw") {
            std::vector<double> ms;
            // Samples follow the case and history names, hence the start at 3; a printed 2500
            // becomes 2.5 ms.
            for (std::size_t i = 3; i < w.size(); ++i) ms.push_back(std::stod(w[i]) / 1e3);
            // A second line for the same pair would replace the first summary, not add to it.
            t.ms[w[1] + " " + w[2]] = summarize(ms);
        } else if (w.size() == 4 && w[0] == "memory" && w[1] == "history") {
            t.history_none_mib = std::stod(w[2]) / kMiB;
            t.history_day_mib = std::stod(w[3]) / kMiB;
        } else if (w.size() >= 2 && w[0] == "sweep" && (w[1] == "full" || w[1] == "pointer")) {
            std::vector<double> ms;
            for (std::size_t i = 2; i < w.size(); ++i) ms.push_back(std::stod(w[i]) / 1e3);
            (w[1] == "full" ? t.sweep_full_ms : t.sweep_pointer_ms) = summarize(ms);
        } else if (w.size() == 3 && w[0] == "sweep" && w[1] == "composed") {
            t.sweep_composed = std::stoi(w[2]);
        } else if (w.size() == 6 && w[0] == "memory" && w[1] == "process") {
            // The process figures are scaled by 1024, unlike the history's, which are divided by a
            // full MiB.
            t.rss_before_mib = std::stod(w[2]) / 1024.0;
            t.rss_after_mib = std::stod(w[3]) / 1024.0;
            t.uss_before_mib = std::stod(w[4]) / 1024.0;
            t.uss_after_mib = std::stod(w[5]) / 1024.0;
        }
    }
    if (child.wait() != 0) return std::nullopt;
    return t;
}

}  // namespace bench
