// SPDX-License-Identifier: MIT
// The serial device on a Windows COM port (the Win32 communications calls).
#include <array>
#include <chrono>

#include "device/comm_port_win32.h"
#include "device/serial_device.h"
#include "device/serial_port.h"

namespace serial::platform {
namespace {

using namespace comm;

// Runs one opened COM port through blocking Win32 calls without overlapped I/O. Device::open has
// open_raw fill an Opened, which this object keeps and gives to release when destroyed. Line
// settings are decoded first and applied only when valid. A failing call goes through failed(),
// which turns the system error into a Result for the port layer.
class CommDevice final : public Device {
public:
    explicit CommDevice(const Opened& port) : port_(port) {}
    ~CommDevice() override { release(port_); }
    // A copy would release the same port a second time.
    CommDevice(const CommDevice&) = delete;
    CommDevice& operator=(const CommDevice&) = delete;

    int set_line(int baud_code, int mode) override {
        const auto settings = decode_line(baud_code, mode);
        if (!settings) {
            return kBadArgument;
        }
        return apply(port_.handle, *settings);
    }

    int flush(int direction) override {
        // Indexed by flush direction 0, 1, 2. The ABORT flags end transfers still pending, and the
        // CLEAR flags empty the driver's buffers.
        static constexpr std::array<DWORD, 3> kQueues = {
            PURGE_RXABORT | PURGE_RXCLEAR,
            PURGE_TXABORT | PURGE_TXCLEAR,
            PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR,
        };
        if (direction < 0 || direction > 2) {
            return kBadArgument;
        }
        return PurgeComm(port_.handle, kQueues[direction]) ? kOk : failed();
    }

    int write(const std::uint8_t* data, int count) override {
        // A negative count must stop here, because the cast to DWORD would make it a huge length.
        if (data == nullptr || count < 0) {
            return kBadArgument;
        }
        DWORD written = 0;
        if (!WriteFile(port_.handle, data, static_cast<DWORD>(count), &written, nullptr)) {
            return failed();
        }
        // A write the line did not take within kWriteTimeout ends early, and says nothing more.
        return written == static_cast<DWORD>(count) ? count : kTimeout;
    }

    int input_count() override {
        DWORD errors = 0;
        COMSTAT status{};
        // ClearCommError both fills in the queue count and clears the port's error condition; the
        // error flags themselves are dropped.
        if (!ClearCommError(port_.handle, &errors, &status)) {
            return failed();
        }
        return static_cast<int>(status.cbInQue);
    }

    // Gathers bytes until count is reached or a read brings none, so a short count, even 0, is a
    // normal result.
    int read(std::uint8_t* buffer, int count) override {
        if (buffer == nullptr || count < 0) {
            return kBadArgument;
        }
        int done = 0;
        while (done < count) {
            DWORD got = 0;
            if (!ReadFile(port_.handle, buffer + done, static_cast<DWORD>(count - done), &got,
                          nullptr)) {
                return failed();
            }
            if (got == 0) {
                break;  // nothing more waiting: reads return at once
            }
            done += static_cast<int>(got);
        }
        return done;
    }

private:
    // Call it straight after the failing call, since another Win32 call may replace the value
    // GetLastError returns.
    static int failed() { return from_error(GetLastError(), Stage::kInUse); }

    Opened port_;
};

}  // namespace

int Device::open(const std::string& path, std::unique_ptr<Device>* out) {
    Opened port;
    if (const int result = open_raw(path, &port); result != kOk) {
        return result;
    }
    *out = std::make_unique<CommDevice>(port);
    return kOk;
}

std::string default_path(std::uint16_t number) { return "\\\\.\\COM" + std::to_string(number); }

std::string normalise_path(const std::string& name) { return normalise_name(name); }

std::string hint(int) { return ""; }

void sleep(std::chrono::milliseconds duration) {
    // Sleep() may wake up to a clock tick early; a pause is never shorter than asked.
    const auto until = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        // Rounded up because Sleep takes whole milliseconds: with 0.4 ms left, rounding down would
        // give Sleep(0) and spin until the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        Sleep(static_cast<DWORD>(left.count()));
    }
}

}  // namespace serial::platform
