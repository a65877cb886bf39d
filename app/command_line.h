// SPDX-License-Identifier: MIT
// The program's command line on this system: its options as options.h reads them, whether there
// is a display to open the window on.
#pragma once

#include <string>
#include <vector>

#include "launch/options.h"

namespace app {

// ParseOptions with the version QCoreApplication holds; needs no QCoreApplication.
launch::CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// True when the window has somewhere to open: a display named in the environment, or a Qt
// platform chosen with -platform or QT_QPA_PLATFORM (offscreen, for instance).
bool HasDisplay(int argc, char** argv);

// The one line said instead of opening a window when there is no display.
std::string NoDisplayMessage(const std::string& program);

}  // namespace app
