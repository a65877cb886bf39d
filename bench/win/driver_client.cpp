// SPDX-License-Identifier: MIT
// Our side of the exchange rows on Windows: LED_Driver on port 2 through the Win32 serial layer
// (LEDPANEL_COM2 may name another COM port), the same exchanges in the same order as the Linux
// build's bench/driver_client.cpp, timed the same way around each call.
//
//   ledpanel-bench-win-driver.exe STATUS_COUNT COMMAND_COUNT
// Prints one line per exchange: "status|command WALL_NS ACCEPTED".
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "device/Led_driver.h"
#include "device/frame.h"

namespace {

constexpr std::int16_t kAllChannels = 0x0FFF;

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STATUS_COUNT COMMAND_COUNT\n", argv[0]);
        return 2;
    }
    const int statuses = std::atoi(argv[1]);
    const int commands = std::atoi(argv[2]);

    LED_Driver driver(2);
    std::array<std::int16_t, 12> volts{}, currents{}, powers{};
    driver.ReadStatus(volts, currents, powers);  // warm-up pair, not recorded
    driver.Command(frame::kChannels, kAllChannels);

    for (int i = 0; i < statuses || i < commands; ++i) {
        if (i < statuses) {
            const long long t0 = monotonic_ns();
            const bool ok = driver.ReadStatus(volts, currents, powers);
            const long long t1 = monotonic_ns();
            std::printf("status %lld %d\n", t1 - t0, ok ? 1 : 0);
        }
        if (i < commands) {
            const long long t0 = monotonic_ns();
            const bool ok = driver.Command(frame::kChannels, kAllChannels);
            const long long t1 = monotonic_ns();
            std::printf("command %lld %d\n", t1 - t0, ok ? 1 : 0);
        }
    }
    return 0;
}
