// SPDX-License-Identifier: MIT
// Start-ups of the windows, taking turns: from the moment the runner starts the program to its
// first painted frame, and the memory it holds then; and ledpanel-run's, to its first frame on
// the wire.
#pragma once

#include <string>
#include <vector>

#include "bench/runner/programs.h"
#include "bench/runner/settings.h"

namespace bench {

struct Startups {
    struct Window {
        std::vector<double> ms, rss_mib, pss_mib;
    };
    Window panel, bare, styled;  // styled: the bare window with the form's style sheets
    std::vector<double> run_ms;  // ledpanel-run: start to the first frame its simulator logged
    std::string run_missing;     // why a start of it has no figure; "" when none is missing
};

// The panel's port 2 is `port`; ledpanel-run's start-ups are on a simulator of their own.
Startups run_startups(const Settings& s, const Programs& programs, bool have_panel,
                      const std::string& port);

}  // namespace bench
