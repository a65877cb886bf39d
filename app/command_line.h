// SPDX-License-Identifier: MIT
// The program's command line on this system: its options as options.h reads them, whether there
// is a display to open the window on, and a readings log that would be the port itself.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

namespace app {

// ParseOptions with the version QCoreApplication holds; needs no QCoreApplication.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// True when the window has somewhere to open: a display named in the environment, or a Qt
// platform chosen with -platform or QT_QPA_PLATFORM (offscreen, for instance).
bool HasDisplay(int argc, char** argv);

// The one line said instead of opening a window when there is no display.
std::string NoDisplayMessage(const std::string& program);

// True when both paths exist and name the same file, or the same device through two nodes.
bool SameFile(const std::string& a, const std::string& b);

// Why the readings log `log` cannot be opened beside serial port 2 at `port`: it is that very
// device, and its rows would go down the line. "" when it may be opened.
std::string LogOnPortError(const std::string& log, const std::string& port);

}  // namespace app
