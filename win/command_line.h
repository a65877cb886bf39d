// SPDX-License-Identifier: MIT
// The program's command line on Windows: its words as UTF-8, and the serial port it names.
#pragma once

#include <string>
#include <vector>

#include "launch/options.h"

namespace win {

// The command line's words in UTF-8, split as the C runtime splits them; the first is the
// program's name without its folder and ".exe", for messages.
std::vector<std::string> Arguments();

// What is wrong with the serial port the command line or LEDPANEL_COM2 names, as a usage error:
// a port is COMn or \\.\COMn and nothing else. "" when it is one, or when none is named.
std::string PortError(const launch::CommandLine& line);

}  // namespace win
