// SPDX-License-Identifier: MIT
// The Windows program's pieces as the command line asks for them: the serial library that
// reaches port 2, the readings log, and the window that uses both, until it is closed.
#pragma once

#include <windows.h>

#include "launch/options.h"

namespace win {

// Runs the panel on port 2 (the --port device, if given), logging to --log, until its window is
// closed: 0. When the readings log cannot be opened, that is said on standard error and in a
// box, the port is never opened, and the result is 2.
int RunPanel(HINSTANCE instance, int show, const launch::CommandLine& line);

}  // namespace win
