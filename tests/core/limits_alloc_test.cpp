// SPDX-License-Identifier: MIT
// Judging a reading allocates nothing, so it can run every poll on the device thread. A program
// of its own: it counts every operator new of the process, which the other core tests need not
// carry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/limits.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using core::Quantity;

TEST(LimitsAllocation, JudgingReadingsAgainst36BandsAllocatesNothing) {
    // Every band with a warning band, a delay, a hysteresis and latching, and the silence time.
    core::LimitsConfig config;
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        const double bands[3][4] = {
            {300, 400, 330, 370}, {2.5, 3.6, 2.8, 3.4}, {800, 1300, 900, 1200}};
        for (int q = 0; q < 3; ++q) {
            core::Limit& l = config.Of(channel, static_cast<Quantity>(q));
            l.fail = {bands[q][0], bands[q][1]};
            l.warning = {bands[q][2], bands[q][3]};
            l.delay = std::chrono::milliseconds(500);
            l.hysteresis = q == 1 ? 0.05 : 5;
        }
        config.channels[static_cast<std::size_t>(channel - 1)].switch_off = true;
    }
    config.silence = std::chrono::milliseconds(2000);
    auto judge = std::make_unique<core::LimitsJudge>(config);
    auto out = std::make_unique<core::AlarmEvents>();

    // Inside, in warning, outside, back: every value crosses bands, so every step tells events.
    const double values[][3] = {{350, 3.3, 1100}, {335, 2.9, 950}, {320, 2.7, 850},
                                {0, 0, 0},        {500, 4, 1500},  {350, 3.3, 1100}};
    core::Reading reading;
    reading.arrived.set();
    reading.arrived.reset(core::kLastPower);
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    std::size_t told = 0;

    const long before = allocations.load();
    judge->Start(t0);
    for (int poll = 0; poll < 60; ++poll) {
        reading.when = t0 + std::chrono::milliseconds(300 * poll);
        const double* v = values[(poll / 3) % 6];
        for (int series = 0; series < core::kSeries; ++series) {
            reading.values[static_cast<std::size_t>(series)] = v[series / core::kChannels];
        }
        judge->Take(reading, *out);
        told += out->size();
        if (poll % 7 == 6) {
            judge->Acknowledge(reading.wall, *out);
            told += out->size();
        }
    }
    judge->Tick(reading.when + std::chrono::seconds(3), reading.wall, *out);
    told += out->size();
    const long during = allocations.load() - before;

    EXPECT_GT(told, 200u);  // the judge did judge, raise, clear and acknowledge
    EXPECT_TRUE(judge->DeviceSilent());
    EXPECT_EQ(during, 0);
    // And the count does see an allocation (one kept, so it cannot be left out).
    static std::unique_ptr<int> kept;
    kept = std::make_unique<int>(1);
    EXPECT_EQ(allocations.load() - before, 1);
}

}  // namespace
