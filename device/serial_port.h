// SPDX-License-Identifier: MIT
// The serial library layer: numbered ports, plain int results.
//
// Everything above this file sees only these operations and their results; the platform's
// error codes are mapped once, in the implementation. On Linux port n names the device in the
// environment variable LEDPANEL_COM<n>, and without it /dev/ttyS<n-1>; on Windows, \\.\COMn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
    kNotTerminal = -4,  // path is not a serial port
    kNoAccess = -5,     // permission denied
    kBusy = -6,         // held by another program, or already by this one
    kHangup = -7,       // the line went away (adapter pulled, peer gone)
    kIoError = -8,      // any other failure of the device
    kTimeout = -9,      // the device would not take our bytes
};

// The cause as one lower-case phrase for the operator, with a hint where one helps
// ("permission denied (is your user in the dialout group?)").
std::string describe(int result);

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

// Where a port stands.
enum class State {
    kOpen,    // ours, and the line is there
    kWanted,  // could not be opened (missing, held, not permitted): tried again at each exchange
    kHungUp,  // went away while open: reopened on the same path at each exchange
};

struct Status {
    State state = State::kOpen;
    int cause =
        kOk;  // while not open: why (kHangup after a hang-up, else the last attempt's result)
    std::string path;  // the device it stands for
};

// One port as the one who opened it holds it. Destroying it closes what this holder opened (and
// gives the line back the settings it had when opened) and nothing else.
class Port {
public:
    virtual ~Port() = default;

    // The first step of every exchange. An open port: nothing to do. A port that is wanted or
    // hung up: one attempt to open it on its path, with the last set_line() given; kOk once it
    // is open, else why not.
    virtual int reconnect() = 0;

    // Remembered and applied now if open, else when the port opens.
    virtual int set_line(int baud_code, int mode) = 0;
    virtual int flush(int direction) = 0;
    virtual int write(const std::uint8_t* data, int count) = 0;
    // Bytes waiting to be read.
    virtual int input_count() = 0;
    // Reads what is waiting, up to `count`; the number read.
    virtual int read(std::uint8_t* buffer, int count) = 0;

    virtual Status status() const = 0;
};

// One line on a port's change of state, for the operator: "cannot open /dev/ttyS1: ...",
// "/dev/ttyUSB0 hung up; trying again at each exchange", "/dev/ttyUSB0 reopened". Called on the
// thread that made the exchange; each change is told once.
using Reporter = std::function<void(const std::string& line)>;

// The operations of the layer, so tests can stand in for the line. The library keeps which
// ports are held so that a second open of one this program holds fails for the newcomer and
// leaves the holder untouched; it may be used from several threads at once.
class Library {
public:
    virtual ~Library() = default;

    // Opens port `number` for the caller. There is always a Port to hold: one that could not be
    // opened (`*result` says why) stays wanted, and reconnect() tries it again.
    virtual std::unique_ptr<Port> open(std::uint16_t number, int* result) = 0;

    // The platform's sleep, here so a test double can record pauses instead of sleeping.
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// A Port that forwards to `port` and leaves it be when destroyed: for a double that plays a whole
// line, handed out by its own open().
std::unique_ptr<Port> borrowed(Port& port);

// The platform's library the program uses by default: port n is named as device_path() says.
Library& system_library();

// A library of its own, in which the ports in `names` stand for the devices given there (a port
// chosen on the command line), other ports as device_path() says; changes of a port's state are
// told to `reporter` when given.
std::unique_ptr<Library> make_system_library(std::map<std::uint16_t, std::string> names = {},
                                             Reporter reporter = {});

// The device path port n stands for: LEDPANEL_COM<n>, or else /dev/ttyS<n-1> (\\.\COMn on
// Windows).
std::string device_path(std::uint16_t port);

// The lines a reporter is given, made in one place for every platform.
std::string report_cannot_open(const std::string& path, int cause);
std::string report_hung_up(const std::string& path);
std::string report_opened(const std::string& path);    // opened late, after failing
std::string report_reopened(const std::string& path);  // back after a hang-up

}  // namespace serial
