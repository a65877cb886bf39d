// SPDX-License-Identifier: MIT
// Judging one reading against the limits of all 36 quantities (a fail band, a warning band inside
// it, a delay and a hysteresis each), as the panel does once per poll; and the allocations made
// while judging, counted by this program's own operator new. A program of its own so that the
// counting allocator touches no other benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/limits.h"
#include "core/reading.h"

namespace {

std::atomic<long long> g_allocations{0};

}  // namespace

// Every allocation of the process passes here; the judge's benchmark reads the count around its
// timed loop.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// This pair is the allocator: new takes from malloc, so delete gives back to free, which GCC
// cannot see from here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
#pragma GCC diagnostic pop
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace std::chrono_literals;

// Each quantity around a nominal value: fail at +-20 %, warning at +-10 %, the hysteresis 2 %,
// a delay of 1 s. Fails latch on channels 1-6 and not on 7-12, so alarms are raised and cleared
// both ways.
constexpr std::array<double, 3> kNominal = {350.0, 3.2, 1100.0};  // mA, V, mW

core::LimitsConfig AllLimited() {
    core::LimitsConfig config;
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        for (int q = 0; q < 3; ++q) {
            const double n = kNominal[static_cast<std::size_t>(q)];
            core::Limit& limit = config.Of(channel, static_cast<core::Quantity>(q));
            limit.fail = {0.8 * n, 1.2 * n};
            limit.warning = {0.9 * n, 1.1 * n};
            limit.delay = 1s;
            limit.hysteresis = 0.02 * n;
            limit.latch_fail = channel <= 6;
        }
    }
    return config;
}

// The readings a poll after another brings, a cycle of 8: every series inside, then a third of
// them drifting into their warning band and on into their fail band for longer than the delay,
// then back inside the hysteresis, then well inside; another third only into warning and back;
// the rest stays inside. Each series' value moves a little every poll, as the device's noise does.
std::vector<core::Reading> Cycle() {
    // Multiples of the nominal value, per step, for the three thirds of the series.
    constexpr std::array<std::array<double, 8>, 3> kPath = {{
        {1.00, 1.12, 1.15, 1.25, 1.27, 1.24, 1.19, 1.00},  // warning, fail, back through both
        {1.00, 0.88, 0.87, 0.86, 0.89, 0.95, 1.00, 1.01},  // warning low, and back
        {1.00, 1.01, 0.99, 1.02, 0.98, 1.00, 1.01, 0.99},  // inside
    }};
    std::vector<core::Reading> cycle(8);
    for (std::size_t step = 0; step < cycle.size(); ++step) {
        core::Reading& r = cycle[step];
        r.arrived.set();
        for (int series = 0; series < core::kSeries; ++series) {
            const double n = kNominal[static_cast<std::size_t>(core::QuantityOf(series))];
            const double noise = 1 + 0.001 * static_cast<double>((series * 7 + step * 3) % 5);
            r.values[static_cast<std::size_t>(series)] =
                n * kPath[static_cast<std::size_t>(series % 3)][step] * noise;
        }
    }
    return cycle;
}

void LimitsTake(benchmark::State& state) {
    core::LimitsJudge judge(AllLimited());
    std::vector<core::Reading> cycle = Cycle();
    core::AlarmEvents events;
    auto when = std::chrono::steady_clock::time_point{} + 1h;
    auto wall = std::chrono::system_clock::now();
    judge.Start(when);
    std::size_t step = 0;
    long long raised = 0;
    const long long allocations_before = g_allocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        core::Reading& r = cycle[step];
        r.when = when;
        r.wall = wall;
        judge.Take(r, events);
        raised += static_cast<long long>(events.size());
        benchmark::DoNotOptimize(events);
        when += 500ms;  // one poll period
        wall += 500ms;
        step = step + 1 == cycle.size() ? 0 : step + 1;
    }
    const long long allocations =
        g_allocations.load(std::memory_order_relaxed) - allocations_before;
    // Totals over the timed loop, not per iteration: any allocation at all must show.
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["events"] =
        benchmark::Counter(static_cast<double>(raised), benchmark::Counter::kAvgIterations);
}

double Percentile(const std::vector<double>& v, double p) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const double rank = std::ceil(p * static_cast<double>(s.size()));
    return s[static_cast<std::size_t>(std::max(1.0, rank)) - 1];
}

void WithStatistics(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("p95", [](const std::vector<double>& v) { return Percentile(v, 0.95); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return Percentile(v, 1.0); });
}

}  // namespace

BENCHMARK(LimitsTake)->Apply(WithStatistics);

BENCHMARK_MAIN();
