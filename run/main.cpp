// SPDX-License-Identifier: MIT
// ledpanel-run: a run from a recipe, without a window.
#include <exception>
#include <string>
#include <vector>

#include "core/standard_lines.h"
#include "run/program.h"

int main(int argc, char** argv) {
    core::OpenMissingStandardStreams();
    const std::vector<std::string> arguments(argv, argv + argc);
    return run::RunProgram(arguments, LEDPANEL_VERSION);
}
