// SPDX-License-Identifier: MIT
// A COM port by plain Win32 calls, for the Win32 serial device: the code tables, the system's
// error codes mapped to the layer's results, opening a port raw and for our use alone, setting
// its line, letting it go. Nothing here keeps state.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <optional>
#include <string>

#include "device/serial_port.h"

namespace serial::comm {

struct LineSettings {
    DWORD baud;      // bits per second
    BYTE byte_size;  // data bits, 5..8
    BYTE parity;     // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
    BYTE stop_bits;  // ONESTOPBIT, ONE5STOPBITS (two with 5 data bits), TWOSTOPBITS
};

// The settings a baud code and mode word stand for; nullopt for codes outside the tables (the
// same codes the termios layer refuses).
std::optional<LineSettings> decode_line(int baud_code, int mode);

// What a failing call says. The same code means different things before and after a port is
// ours: access denied to an open is a port another program holds, to a port we hold it is an
// adapter that was pulled out.
enum class Stage { kOpening, kInUse };
Result from_error(DWORD error, Stage stage);

// A COM port's name as CreateFile takes it: "COM7" and "com7" become \\.\COM7 (the only form that
// reaches COM10 and above); anything else is left as it is.
std::string normalise_name(const std::string& name);

// What a port had before we opened it, given back when we let it go.
struct Saved {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

// An open port: its handle, and the marker that keeps other programs of ours off it.
struct Opened {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE claim = nullptr;
    Saved saved{};
};

// Opens `path` raw (binary, 8 data bits, no parity, no flow control, DTR and RTS on) for our use
// alone, with reads that return at once and writes bounded by kWriteTimeout.
int open_raw(const std::string& path, Opened* out);

// Applies the line settings to an open port.
int apply(HANDLE handle, const LineSettings& settings);

// Gives the port back the settings it had, then closes it and drops the claim.
void release(Opened port);

}  // namespace serial::comm
