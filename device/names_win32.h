// SPDX-License-Identifier: MIT
// What a name reaches on Windows. The system turns some file names into devices wherever they
// stand ("COM2.csv", "aux.txt", "Z:\logs\com1.log" may be serial ports and the auxiliary device,
// not files), so the text of a name does not say whether writing to it writes to a disk: the full
// path the system makes of it does, and then the opened handle's type. The readings log and the
// trend's Save image both go by these, and the port's name is read here once for every caller.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace serial::names {

// n when `name` is serial port n as an operator names one: COMn or \\.\COMn in any case, n from
// 1 to 255 without leading zeros; 0 for anything else ("COM2:", "\\?\COM2", "COM2.txt", "CON").
int ComPort(std::string_view name);

// n when the device `path` reaches is COMn, however it is spelt ("\\.\COM2", "com2:", "COM02",
// "\\?\COM2"); 0 for anything else. Two paths with the same number are one port.
int ComPortReached(std::string_view path);

// What `name` (UTF-8) is when the system does not take it for a path on a disk, as a phrase to
// follow "it is": "serial port 2 on this system", "a device, not a file"; "" for a path on a disk
// (which need not exist yet). `full`, when given, gets the system's full path of it.
std::string NotAFile(const std::string& name, std::wstring* full = nullptr);

// The same for a handle just opened: "" when it is a file on a disk, else what it is.
std::string NotAFile(HANDLE handle);

}  // namespace serial::names
