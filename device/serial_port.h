// SPDX-License-Identifier: MIT
// The serial library layer: numbered ports, plain int results.
//
// Everything above this file sees only these operations and their results; errno is mapped
// once, here. Port n names the device in the environment variable LEDPANEL_COM<n>, and
// without it /dev/ttyS<n-1>, the Linux name of the n-th serial port.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace serial {

// Results: 0 or a count on success, negative on failure.
enum Result : int {
    kOk = 0,
    kNotOpen = -1,      // operation on a port that is not open
    kBadArgument = -2,  // unknown baud code, mode word or flush direction, bad buffer
    kNoDevice = -3,     // path missing
    kNotTerminal = -4,  // path is not a terminal
    kNoAccess = -5,     // permission denied
    kBusy = -6,         // held by another program
    kHangup = -7,       // the line went away (adapter pulled, peer gone)
    kIoError = -8,      // any other failure of the device
    kTimeout = -9,      // the device would not take our bytes
};

// Flush directions.
inline constexpr int kFlushInput = 0;
inline constexpr int kFlushOutput = 1;
inline constexpr int kFlushBoth = 2;

// The baud code for 9600 baud and the mode word for 8 data bits, no parity, 1 stop bit.
// Mode words are laid out like a 16550 line-control register: bits 0-1 data bits 5..8,
// bit 2 two stop bits, bits 3-5 parity (none, odd 001, even 011, mark 101, space 111).
inline constexpr int kBaud9600 = 12;
inline constexpr int kMode8N1 = 3;

// How long write() waits for the line to take more bytes before it gives up with kTimeout.
inline constexpr std::chrono::milliseconds kWriteTimeout{1000};

// The operations of the layer, as one table so tests can stand in for the line.
//
// A port stays this library's from open() to close(); a port the program closed is never
// opened again behind its back. A port open() could not open (missing, held by another
// program, not permitted) stays wanted: the flush that begins every exchange tries it once
// more, so a device that appears later is used without a restart. The close() right after
// such a failed open() only tidies up the attempt and leaves the port wanted; a later close()
// gives it up. A line that hangs up while open is reopened the same way, on the same path.
// A port opened late or reopened gets the last set_line() given for it. Until then, calls on
// it fail with the reason: kHangup after a hang-up, else what the last attempt returned.
class Library {
public:
    virtual ~Library() = default;
    virtual int open(std::uint16_t port) = 0;
    virtual int close(std::uint16_t port) = 0;
    virtual int set_line(std::uint16_t port, int baud_code, int mode) = 0;
    virtual int flush(std::uint16_t port, int direction) = 0;
    virtual int write(std::uint16_t port, const std::uint8_t* data, int count) = 0;
    virtual int input_count(std::uint16_t port) = 0;
    virtual int read(std::uint16_t port, std::uint8_t* buffer, int count) = 0;
    // The platform's sleep, here so a test double can record pauses instead of sleeping.
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// The termios implementation the program uses by default: port n is named by the
// environment as device_path() says.
Library& termios_library();

// A termios implementation of its own, in which the ports in `names` stand for the devices
// given there instead (a port chosen on the command line); other ports as device_path() says.
std::unique_ptr<Library> make_termios_library(std::map<std::uint16_t, std::string> names = {});

// The device path port n stands for: LEDPANEL_COM<n>, or else /dev/ttyS<n-1>.
std::string device_path(std::uint16_t port);

}  // namespace serial
