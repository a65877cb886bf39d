// SPDX-License-Identifier: MIT
#include "device/comm_port_win32.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "device/names_win32.h"

namespace serial::comm {
namespace {

// Baud codes: index into this table, as in the termios layer. 7200 is refused there, so here too.
constexpr std::array<DWORD, 19> kBaudTable = {
    50,   75,           110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 0 /* 7200 */, 9600, 19200, 38400, 57600, 115200, 230400, 460800,
};

std::wstring widen(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// Windows refuses a second open of a COM port; Wine does not. A named object per port keeps two
// programs of ours off one line there too, as the lock does on Linux. It lives as long as a
// handle to it does, so a holder that dies frees the port. A COM port's is named by its number,
// so that every spelling of one port is one port.
int claim(const std::string& path, HANDLE* out) {
    std::string port = path;
    if (const int number = names::ComPortReached(path); number != 0) {
        port = "COM" + std::to_string(number);
    }
    std::replace(port.begin(), port.end(), '\\', '/');  // a backslash would name a folder
    std::transform(port.begin(), port.end(), port.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    HANDLE marker =
        CreateEventW(nullptr, TRUE, FALSE, widen("Local\\ledpanel-serial-" + port).c_str());
    if (marker == nullptr) {
        return from_error(GetLastError(), Stage::kOpening);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(marker);
        return kBusy;
    }
    *out = marker;
    return kOk;
}

}  // namespace

std::optional<LineSettings> decode_line(int baud_code, int mode) {
    if (baud_code < 0 || baud_code >= static_cast<int>(kBaudTable.size()) ||
        kBaudTable[baud_code] == 0) {
        return std::nullopt;
    }
    if ((mode & ~0x3F) != 0) {
        return std::nullopt;
    }
    LineSettings settings{kBaudTable[baud_code], static_cast<BYTE>(5 + (mode & 0x3)), NOPARITY,
                          ONESTOPBIT};
    if (mode & 0x4) {
        // A 16550 gives 1.5 stop bits for "two" at 5 data bits, and Windows takes only that.
        settings.stop_bits = settings.byte_size == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    }
    switch ((mode >> 3) & 0x7) {
        case 0:
            break;
        case 1:
            settings.parity = ODDPARITY;
            break;
        case 3:
            settings.parity = EVENPARITY;
            break;
        case 5:
            settings.parity = MARKPARITY;
            break;
        case 7:
            settings.parity = SPACEPARITY;
            break;
        default:
            return std::nullopt;
    }
    return settings;
}

Result from_error(DWORD error, Stage stage) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DEV_NOT_EXIST:
            return kNoDevice;
        case ERROR_ACCESS_DENIED:
            return stage == Stage::kOpening ? kBusy : kHangup;
        case ERROR_SHARING_VIOLATION:
            return kBusy;
        case ERROR_BAD_COMMAND:  // the driver of a pulled USB adapter
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_OPERATION_ABORTED:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:  // Wine, when the terminal behind the port has gone
            return kHangup;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return kNotTerminal;
        case ERROR_SEM_TIMEOUT:
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT:
            return kTimeout;
        default:
            return kIoError;
    }
}

std::string normalise_name(const std::string& name) {
    const auto digits = [](const std::string& s, std::size_t from) {
        return s.size() > from &&
               std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    const auto com_at = [&](std::size_t at) {
        return name.size() > at + 3 && std::toupper(static_cast<unsigned char>(name[at])) == 'C' &&
               std::toupper(static_cast<unsigned char>(name[at + 1])) == 'O' &&
               std::toupper(static_cast<unsigned char>(name[at + 2])) == 'M' &&
               digits(name, at + 3);
    };
    if (com_at(0)) {
        return "\\\\.\\COM" + name.substr(3);
    }
    if (name.rfind("\\\\.\\", 0) == 0 && com_at(4)) {
        return "\\\\.\\COM" + name.substr(7);
    }
    return name;
}

int open_raw(const std::string& path, Opened* out) {
    Opened port;
    if (const int result = claim(path, &port.claim); result != kOk) {
        return result;
    }
    // No sharing: another program's frames must not interleave with ours.
    port.handle = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        CloseHandle(port.claim);
        return from_error(error, Stage::kOpening);
    }
    port.saved.dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(port.handle, &port.saved.dcb) ||
        !GetCommTimeouts(port.handle, &port.saved.timeouts)) {
        CloseHandle(port.handle);  // a file, or a device that is not a serial port
        CloseHandle(port.claim);
        return kNotTerminal;
    }

    DCB dcb = port.saved.dcb;
    dcb.fBinary = TRUE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;  // a framing error must not stall the reads that follow
    // Reads return what is waiting at once (the reply window is timed above this layer);
    // writes give up after kWriteTimeout.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, static_cast<DWORD>(kWriteTimeout.count())};
    if (!SetCommState(port.handle, &dcb) || !SetCommTimeouts(port.handle, &timeouts)) {
        const DWORD error = GetLastError();
        release(port);
        return from_error(error, Stage::kInUse);
    }
    *out = port;
    return kOk;
}

int apply(HANDLE handle, const LineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(handle, &dcb)) {
        return from_error(GetLastError(), Stage::kInUse);
    }
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = settings.byte_size;
    dcb.Parity = settings.parity;
    dcb.fParity = settings.parity != NOPARITY;
    dcb.StopBits = settings.stop_bits;
    if (!SetCommState(handle, &dcb)) {
        return from_error(GetLastError(), Stage::kInUse);
    }
    return kOk;
}

void release(Opened port) {
    // Fails harmlessly on a line that has gone away.
    SetCommState(port.handle, &port.saved.dcb);
    SetCommTimeouts(port.handle, &port.saved.timeouts);
    CloseHandle(port.handle);
    CloseHandle(port.claim);
}

}  // namespace serial::comm
