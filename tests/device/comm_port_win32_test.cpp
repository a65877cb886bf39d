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
#include "device/serial_device.h"
#include "device/serial_port.h"

namespace {

using serial::comm::LineSettings;
using serial::comm::Stage;

struct LineCase {
    const char* what;
    int baud_code;
    int mode;
    std::optional<LineSettings> settings;
};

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
        ASSERT_EQ(got.has_value(), c.settings.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->baud, c.settings->baud) << c.what;
            EXPECT_EQ(got->byte_size, c.settings->byte_size) << c.what;
            EXPECT_EQ(got->parity, c.settings->parity) << c.what;
            EXPECT_EQ(got->stop_bits, c.settings->stop_bits) << c.what;
        }
    }
}

struct ErrorCase {
    const char* what;
    DWORD error;
    Stage stage;
    int result;
};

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

TEST(CommPortWin32, PortNIsComNUnlessTheVariableNamesItsDevice) {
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
        const auto start = std::chrono::steady_clock::now();
        serial::platform::sleep(SerialComm::kReplyWindow);
        EXPECT_GE(std::chrono::steady_clock::now() - start, SerialComm::kReplyWindow);
    }
}

}  // namespace
