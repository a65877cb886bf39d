// SPDX-License-Identifier: MIT
// A terminal device by plain POSIX calls, for the termios serial library: the code tables,
// errno mapped to the layer's results, opening a device raw and for our use alone, setting its
// line, letting it go. Nothing here keeps state.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "device/serial_port.h"

namespace serial::terminal {

struct LineSettings {
    speed_t speed;
    tcflag_t cflag;  // CSIZE, CSTOPB and parity bits
};

// The settings a baud code and mode word stand for; nullopt for codes outside the tables.
std::optional<LineSettings> decode_line(int baud_code, int mode);

// errno as the layer's result.
Result from_errno(int err);

// Opens `path` raw (VMIN 0, VTIME 0, no flow control), locked and in exclusive mode; the
// settings it had before are stored in *saved, to be given back by release().
int open_raw(const std::string& path, int* fd_out, termios* saved);

// Applies the line settings to an open device.
int apply(int fd, const LineSettings& settings);

// Lets the device go: the settings it had given back (when `saved` is given), exclusive mode
// off, lock released, closed. -1 is ignored.
void release(int fd, const termios* saved = nullptr);

// A line that hung up (peer gone, adapter pulled) polls as HUP or ERR.
bool line_gone(int fd);

}  // namespace serial::terminal
