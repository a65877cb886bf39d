// SPDX-License-Identifier: MIT
// Whether two names reach one file or device, as the platform resolves names: the readings log
// must never be the serial port itself under another name, or its rows would go down the line;
// nor may two files of one run (the log, the events file, the report, the recipe) be one file,
// or one would be written over the other.
#pragma once

#include <string>

namespace serial {

// True when `a` and `b` both exist and reach the same file, or the same device through two
// nodes or two spellings (POSIX: a link, another device node of the same numbers; Windows: any
// spelling of one COM port, "COM2.csv" included). False when either cannot be resolved.
bool SameDevice(const std::string& a, const std::string& b);

// True when `a` and `b` are one file, or would be once made: one regular file (on Windows, one
// file on a disk) as SameDevice says when both exist; when neither does, their full paths are one
// (POSIX: the folder's links followed, and a link that points nowhere yet followed to where it
// points; Windows: in any case). False when only one exists, for a device (a terminal, /dev/null:
// nothing there is written over), a FIFO, or a name that cannot be resolved.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace serial
