// SPDX-License-Identifier: MIT
// What a platform gives the serial layer: one opened device and plain calls on it. Which ports
// are held, their states and the reconnect live above this, once for every platform
// (serial_port.cpp); serial_device_posix.cpp and serial_device_win32.cpp implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace serial::platform {

class Device {
public:
    // Opens `path` raw, for our use alone: the line as it was is kept to be given back.
    // kOk and *out set, or why not.
    static int open(const std::string& path, std::unique_ptr<Device>* out);

    // Gives the line back the settings it had when opened, then lets the device go.
    virtual ~Device() = default;

    virtual int set_line(int baud_code, int mode) = 0;
    virtual int flush(int direction) = 0;
    virtual int write(const std::uint8_t* data, int count) = 0;
    virtual int input_count() = 0;
    virtual int read(std::uint8_t* buffer, int count) = 0;
};

// Port n's device when nothing names it: /dev/ttyS<n-1>, or \\.\COMn.
std::string default_path(std::uint16_t number);

// A device name as the operator may give it, as the platform opens it ("COM7" -> "\\.\COM7").
std::string normalise_path(const std::string& name);

// The platform's hint for a cause, appended to its phrase ("" when there is none).
std::string hint(int result);

void sleep(std::chrono::milliseconds duration);

}  // namespace serial::platform
