// SPDX-License-Identifier: MIT
// ledpanel-run from its command line to its exit status: the recipe read, the files opened, the
// system's ways out caught and the computer kept awake, the run, its report and its verdict.
#pragma once

#include <string>
#include <vector>

namespace run {

// `arguments`: argv, argv[0] first. Returns the exit status.
int RunProgram(const std::vector<std::string>& arguments, const std::string& version);

}  // namespace run
