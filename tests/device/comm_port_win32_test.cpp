// SPDX-License-Identifier: MIT
// The Win32 device's tables (line codes as DCB fields, the system's errors as results, port
// names as CreateFile takes them) and its pause. The device itself is tested on a COM port
// (tests/windows).
#include "device/comm_port_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "device/Serialcomm.h"
#include "device/names_win32.h"
#include "device/serial_device.h"
#include "device/serial_port.h"

namespace {

using serial::comm::LineSettings;
using serial::comm::Stage;

// One row for decode_line: the two codes go in, and an empty settings means the pair must be
// refused, not mapped to a default. The what text is printed on failure, since the loop would
// otherwise not show which row broke.
struct LineCase {
    const char* what;
    int baud_code;
    int mode;
    std::optional<LineSettings> settings;
};

// In these rows the low two bits of mode pick 5 to 8 data bits, 0x04 picks the longer stop, and
// 0x08 turns parity on with 0x10 and 0x20 choosing its kind. So 0x02 | 0x08 is 7 data bits with
// odd parity, while 0x03 | 0x10 is refused because a kind is chosen with parity off. Stop bits
// depend on the data bits too: 0x07 gives two, 0x04 gives one and a half.
TEST(CommPortWin32, LineCodesAreTheTermiosLayersCodes) {
    const LineCase cases[] = {
        {"9600 8N1", 12, 0x03, LineSettings{9600, 8, NOPARITY, ONESTOPBIT}},
        {"the slowest code, 5 data bits", 0, 0x00, LineSettings{50, 5, NOPARITY, ONESTOPBIT}},
        {"the fastest code, two stop bits", 18, 0x07,
         LineSettings{460800, 8, NOPARITY, TWOSTOPBITS}},
        {"two stop bits at 5 data bits are one and a half", 12, 0x04,
         LineSettings{9600, 5, NOPARITY, ONE5STOPBITS}},
        {"7 data bits, odd", 12, 0x02 | 0x08, LineSettings{9600, 7, ODDPARITY, ONESTOPBIT}},
        {"even", 12, 0x03 | 0x18, LineSettings{9600, 8, EVENPARITY, ONESTOPBIT}},
        {"mark", 13, 0x03 | 0x28, LineSettings{19200, 8, MARKPARITY, ONESTOPBIT}},
        {"space", 7, 0x03 | 0x38, LineSettings{1200, 8, SPACEPARITY, ONESTOPBIT}},
        {"7200 baud is refused, as on Linux", 11, 0x03, std::nullopt},
        {"baud code past the table", 19, 0x03, std::nullopt},
        {"negative baud code", -1, 0x03, std::nullopt},
        {"parity 010 means nothing", 12, 0x03 | 0x10, std::nullopt},
        {"mode bits above the parity", 12, 0x43, std::nullopt},
    };
    for (const LineCase& c : cases) {
        const auto got = serial::comm::decode_line(c.baud_code, c.mode);
        // Must be an ASSERT: the block below dereferences c.settings whenever got holds a value,
        // which is undefined if the row expects a refusal.
        ASSERT_EQ(got.has_value(), c.settings.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->baud, c.settings->baud) << c.what;
            EXPECT_EQ(got->byte_size, c.settings->byte_size) << c.what;
            EXPECT_EQ(got->parity, c.settings->parity) << c.what;
            EXPECT_EQ(got->stop_bits, c.settings->stop_bits) << c.what;
        }
    }
}

// The stage is an input beside the error code, because the same code can mean different things:
// ERROR_ACCESS_DENIED is kBusy while opening and kHangup once the port is in use.
struct ErrorCase {
    const char* what;
    DWORD error;
    Stage stage;
    int result;
};

// Codes with a row of their own must keep their distinct results; ERROR_INVALID_PARAMETER stands
// for the fallback, kIoError. A new mapping needs a row with the stage at which it applies.
TEST(CommPortWin32, SystemErrorsMeanWhatTheyMeanOnLinux) {
    const ErrorCase cases[] = {
        {"no such port", ERROR_FILE_NOT_FOUND, Stage::kOpening, serial::kNoDevice},
        {"no such path", ERROR_PATH_NOT_FOUND, Stage::kOpening, serial::kNoDevice},
        {"a port held by another program refuses the open", ERROR_ACCESS_DENIED, Stage::kOpening,
         serial::kBusy},
        {"sharing refused", ERROR_SHARING_VIOLATION, Stage::kOpening, serial::kBusy},
        {"access denied to a port we hold: the adapter was pulled", ERROR_ACCESS_DENIED,
         Stage::kInUse, serial::kHangup},
        {"the USB driver after a pull", ERROR_BAD_COMMAND, Stage::kInUse, serial::kHangup},
        {"device removed", ERROR_DEVICE_REMOVED, Stage::kInUse, serial::kHangup},
        {"aborted", ERROR_OPERATION_ABORTED, Stage::kInUse, serial::kHangup},
        {"general failure", ERROR_GEN_FAILURE, Stage::kInUse, serial::kHangup},
        {"Wine's terminal gone", ERROR_NOT_READY, Stage::kInUse, serial::kHangup},
        {"not a serial port", ERROR_INVALID_FUNCTION, Stage::kOpening, serial::kNotTerminal},
        {"write timed out", ERROR_SEM_TIMEOUT, Stage::kInUse, serial::kTimeout},
        {"anything else", ERROR_INVALID_PARAMETER, Stage::kInUse, serial::kIoError},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(serial::comm::from_error(c.error, c.stage), c.result) << c.what;
    }
}

// Both fields are C++ literals with doubled backslashes, so "\\\\.\\COM7" is the text \\.\COM7.
struct NameCase {
    const char* given;
    const char* opened;
};

TEST(CommPortWin32, PortNamesReachEveryComPort) {
    const NameCase cases[] = {
        {"COM7", "\\\\.\\COM7"},
        {"com12", "\\\\.\\COM12"},
        {"\\\\.\\COM7", "\\\\.\\COM7"},
        {"\\\\.\\com3", "\\\\.\\COM3"},
        {"COM", "COM"},  // no number: not a COM port's name
        {"COMX", "COMX"},
        {"COM7:", "COM7:"},
        {"\\\\.\\CNCA0", "\\\\.\\CNCA0"},  // another driver's port, as named
        {"C:\\ports\\line", "C:\\ports\\line"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(serial::comm::normalise_name(c.given), c.opened) << c.given;
    }
}

// What an operator may give as a port, and the port each spelling the system takes reaches:
// the claim that keeps two panels off one port goes by that number.
TEST(CommPortWin32, APortIsComNAndEverySpellingOfOnePortIsOnePort) {
    // Zero in either column means no COM port. The accepted numbers run from 1 to 255, so COM0 and
    // COM256 give zero in both.
    const struct {
        const char* name;
        int given;    // as a port given by the operator
        int reached;  // the port the system reaches by it
    } cases[] = {
        {"COM2", 2, 2},         {"com2", 2, 2},
        {"\\\\.\\COM2", 2, 2},  {"\\\\.\\cOm255", 255, 255},
        {"COM1", 1, 1},         {"COM2:", 0, 2},
        {"\\\\?\\COM2", 0, 2},  {"COM2 ", 0, 2},
        {"COM2.", 0, 2},        {"COM02", 0, 2},
        {"COM0", 0, 0},         {"COM256", 0, 0},
        {"COM", 0, 0},          {"CON", 0, 0},
        {"COM2.txt", 0, 0},     {"\\\\.\\PhysicalDrive0", 0, 0},
        {"\\\\.\\CNCA0", 0, 0}, {"C:\\COM2", 0, 0},
    };
    for (const auto& c : cases) {
        // ComPort is the strict reading and ComPortReached the wide one. "COM2:" gives 0 from the
        // first but 2 from the second: it is refused as operator input, yet still counts as port 2
        // when two spellings are compared. In no row does a name accepted by the first get a
        // different number from the second.
        EXPECT_EQ(serial::names::ComPort(c.name), c.given) << c.name;
        EXPECT_EQ(serial::names::ComPortReached(c.name), c.reached) << c.name;
    }
}

// Names the system makes devices wherever they stand, which no file may be written to, beside
// names of files.
TEST(CommPortWin32, NamesThatAreDevicesAreNotFiles) {
    // NotAFile returns this text itself, so a change of wording there has to be made here as well.
    const std::string port2 = "serial port 2 on this system";
    const std::string device = "a device, not a file";
    const struct {
        const char* name;
        std::string what;
    } cases[] = {
        {"COM2", port2},
        {"com2.log", port2},
        {"COM2.csv", port2},
        {"COM2.", port2},
        {"Z:\\somewhere\\COM2.csv", port2},
        {"\\\\.\\COM2", port2},
        {"COM1.txt", "serial port 1 on this system"},
        {"aux.csv", device},
        {"CON", device},
        {"nul", device},
        {"\\\\.\\PhysicalDrive0", device},
        {"\\\\.\\pipe\\readings", device},
        {"run.csv", ""},
        {"Z:\\tmp\\COM2 run.csv", ""},
        {"Z:\\tmp\\COM22.png", ""},
        {"\\\\?\\Z:\\tmp\\com2", ""},
        {"\\\\server\\share\\run.csv", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial::names::NotAFile(c.name), c.what) << c.name;
    }
}

// The variable's value goes through the same normalising as any port name, so com7 comes back as
// \\.\COM7. It is looked up per port: setting it for port 2 leaves port 3 alone.
TEST(CommPortWin32, PortNIsComNUnlessTheVariableNamesItsDevice) {
    // An empty value removes the variable in the Microsoft runtime. The environment belongs to the
    // whole process, so it is cleared here against an inherited setting and again at the end for
    // the tests that follow.
    _putenv_s("LEDPANEL_COM2", "");
    EXPECT_EQ(serial::device_path(2), "\\\\.\\COM2");
    EXPECT_EQ(serial::device_path(11), "\\\\.\\COM11");
    _putenv_s("LEDPANEL_COM2", "com7");
    EXPECT_EQ(serial::device_path(2), "\\\\.\\COM7");
    EXPECT_EQ(serial::device_path(3), "\\\\.\\COM3");
    _putenv_s("LEDPANEL_COM2", "");
}

TEST(CommPortWin32, ThePauseIsNeverShorterThanTheReplyWindow) {
    // Sleep() may wake up to a clock tick early; the reply window must not shrink by it.
    for (int i = 0; i < 3; ++i) {
        // Taken before the call, so the measured span covers the entire pause. steady_clock cannot
        // be set back, so a change of system time does not disturb the comparison.
        const auto start = std::chrono::steady_clock::now();
        serial::platform::sleep(SerialComm::kReplyWindow);
        EXPECT_GE(std::chrono::steady_clock::now() - start, SerialComm::kReplyWindow);
    }
}

}  // namespace
