// SPDX-License-Identifier: MIT
// The program's command line on Windows: its words as UTF-8, and a readings log that would be
// the port itself.
#pragma once

#include <string>
#include <vector>

namespace win {

// The command line's words in UTF-8, split as the C runtime splits them; the first is the
// program's name without its folder and ".exe", for messages.
std::vector<std::string> Arguments();

// Why the readings log `log` cannot be opened beside serial port 2 at `port`: both name the same
// COM port ("COM2", "com2:", "\\.\COM2"), and its rows would go down the line. "" when it may be
// opened.
std::string LogOnPortError(const std::string& log, const std::string& port);

}  // namespace win
