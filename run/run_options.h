// SPDX-License-Identifier: MIT
// ledpanel-run's command line, in the panel's conventions: each option at most once, its value
// in the next word or after '=', a short option standing alone. What it names wins over the
// recipe.
#pragma once

#include <string>
#include <vector>

namespace run {

struct RunLine {
    enum class Action { kRun, kHelp, kVersion, kUsageError };
    Action action = Action::kRun;
    std::string recipe;
    std::string port;    // empty: the recipe's, else LEDPANEL_COM2 or the system's port 2
    std::string log;     // empty: the recipe's
    std::string events;  // empty: the recipe's
    std::string report;  // empty: the recipe's
    bool quiet = false;
    // Publishing: the URL and rig win over the recipe's.
    std::string publish;
    std::string publish_ca;
    std::string publish_credentials;
    std::string rig;
    bool publish_discovery = false;
    std::string message;  // the help or version text, or what is wrong
    std::string program;  // argv[0]'s last component
};

RunLine ParseRunLine(const std::vector<std::string>& arguments, const std::string& version);

// Prints what the line asks for besides a run (help, version: standard output; a usage error:
// standard error) and returns the exit status: 0, or 2.
int AnswerRunLine(const RunLine& line);

}  // namespace run
