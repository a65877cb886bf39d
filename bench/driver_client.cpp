// SPDX-License-Identifier: MIT
// Our side of the exchange benchmark: LED_Driver on port 2 (LEDPANEL_COM2), the same
// exchanges in the same order as the bare client, timed the same way.
//
// usage: ledpanel-bench-driver-client STATUS_COUNT COMMAND_COUNT
// Prints one line per exchange: "status|command WALL_NS CPU_NS REPLY_BYTES ACCEPTED";
// REPLY_BYTES is -1 because the driver does not tell how many bytes it read.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "device/Led_driver.h"
#include "device/frame.h"
#include "tests/support/clock.h"

namespace {

using test_support::cpu_ns;
using test_support::monotonic_ns;

constexpr std::int16_t kAllChannels = 0x0FFF;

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
            const long long t0 = monotonic_ns(), c0 = cpu_ns();
            const bool ok = driver.ReadStatus(volts, currents, powers);
            const long long c1 = cpu_ns(), t1 = monotonic_ns();
            std::printf("status %lld %lld -1 %d\n", t1 - t0, c1 - c0, ok ? 1 : 0);
        }
        if (i < commands) {
            const long long t0 = monotonic_ns(), c0 = cpu_ns();
            const bool ok = driver.Command(frame::kChannels, kAllChannels);
            const long long c1 = cpu_ns(), t1 = monotonic_ns();
            std::printf("command %lld %lld -1 %d\n", t1 - t0, c1 - c0, ok ? 1 : 0);
        }
    }
    return 0;
}
