// SPDX-License-Identifier: MIT
#include "bench/runner/startups.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "bench/runner/unattended.h"
#include "tests/support/process.h"

namespace bench {
namespace {

// Launches the window programs and ledpanel-run in turns, round by round, so a drift in the
// machine's load falls on them alike. one_startup reads the first line a window prints and appends
// to the three vectors together, which keeps them the same length; a window without a four-word
// "frame" line adds no sample instead of a zero.
void one_startup(const Programs& programs, const std::string& name,
                 const std::vector<std::string>& args, const std::string& port,
                 Startups::Window& into) {
    test_support::Process window(programs.launch(name, args, window_env(port)));
    const auto l = window.line(std::chrono::seconds(30));
    const auto w = l ? words(*l) : std::vector<std::string>{};
    if (w.size() == 4 && w[0] == "frame") {
        // The window prints its own timestamp in ns, so the start is subtracted before the
        // division to ms.
        into.ms.push_back((std::stod(w[1]) - static_cast<double>(window.started_ns())) / 1e6);
        into.rss_mib.push_back(std::stod(w[2]) / 1024);
        into.pss_mib.push_back(std::stod(w[3]) / 1024);
    }
    window.wait();
}

}  // namespace

Startups run_startups(const Settings& s, const Programs& programs, bool have_panel,
                      const std::string& port) {
    Startups st;
    // Both stay empty when the program is not built, and the loop tests run_sim before it
    // dereferences either.
    std::optional<sim_test::SimProcess> run_sim;
    std::optional<RunRecipe> recipe;
    if (programs.has(kRunProgram)) {
        run_sim.emplace(std::vector<std::string>{"--latency", std::to_string(s.latency_ms)});
        recipe.emplace(std::chrono::hours(1));
    } else {
        st.run_missing = "ledpanel-run not built";
    }
    for (int i = 0; i < s.startups; ++i) {
        if (have_panel) one_startup(programs, "ledpanel-bench-panel", {}, port, st.panel);
        one_startup(programs, "ledpanel-bench-bare-window", {}, "", st.bare);
        one_startup(programs, "ledpanel-bench-bare-window", {"--styled"}, "", st.styled);
        if (run_sim) {
            std::string why;
            if (const auto ms = start_to_first_frame(programs, *run_sim, *recipe, why)) {
                st.run_ms.push_back(*ms);
            } else {
                // A later success does not clear this, so one failed start leaves its reason
                // standing for the whole set.
                st.run_missing = why;
            }
        }
    }
    std::fprintf(stderr, "bench: start-ups done\n");
    return st;
}

}  // namespace bench
