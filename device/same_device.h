// SPDX-License-Identifier: MIT
// Whether two names reach one file or device, as the platform resolves names: the readings log
// must never be the serial port itself under another name, or its rows would go down the line.
#pragma once

#include <string>

namespace serial {

// True when `a` and `b` both exist and reach the same file, or the same device through two
// nodes or two spellings (POSIX: a link, another device node of the same numbers; Windows: any
// spelling of one COM port, "COM2.csv" included). False when either cannot be resolved.
bool SameDevice(const std::string& a, const std::string& b);

}  // namespace serial
