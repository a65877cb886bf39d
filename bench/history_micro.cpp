// SPDX-License-Identifier: MIT
// The trend window's model: building the plot at 800 columns from 24 h of polls against 1 min
// (the whole history in view, and the last minute in view), and from a week; then the ratio of
// 24 h to 1 min and the history's memory empty, after 24 h and after a week. On a shared machine
// run it as --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true: the ratios are
// then of medians, each taken over repetitions spread across the whole run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/filled_history.h"
#include "core/history.h"
#include "core/plot_model.h"

namespace {

using core::History;
using namespace std::chrono_literals;

const History::Time kStart = bench::kHistoryStart;
constexpr auto kPoll = bench::kPoll;
constexpr int kWidth = 800;
constexpr int kMinute = bench::kMinuteOfPolls;
constexpr int kDay = bench::kDayOfPolls;
constexpr int kWeek = 7 * kDay;

const History& Of(int replies) {
    static std::map<int, std::unique_ptr<History>> histories;
    auto& h = histories[replies];
    if (!h) h = bench::FilledHistory(replies);
    return *h;
}

void Plot(benchmark::State& state, int replies, std::chrono::milliseconds shown) {
    const History& h = Of(replies);
    const History::Time end = kStart + replies * kPoll;
    core::Plot plot;
    for (auto _ : state) {
        plot.Build(h, end - shown, end, kWidth);
        benchmark::DoNotOptimize(plot);
    }
}

void WholeMinute(benchmark::State& s) { Plot(s, kMinute, kMinute * kPoll); }
void WholeDay(benchmark::State& s) { Plot(s, kDay, kDay * kPoll); }
void WholeWeek(benchmark::State& s) { Plot(s, kWeek, kWeek * kPoll); }
void LastMinuteOfMinute(benchmark::State& s) { Plot(s, kMinute, 1min); }
void LastMinuteOfDay(benchmark::State& s) { Plot(s, kDay, 1min); }

BENCHMARK(WholeMinute)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeWeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(LastMinuteOfMinute)->Unit(benchmark::kMicrosecond);
BENCHMARK(LastMinuteOfDay)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time (the median when repeated) for the ratios.
class Keeper : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                std::string name = run.benchmark_name();
                if (const auto at = name.find("_median"); at != std::string::npos) name.erase(at);
                cpu[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();

    auto ratio = [&](const char* a, const char* b) {
        return keeper.cpu.count(a) && keeper.cpu.count(b) ? keeper.cpu[a] / keeper.cpu[b] : NAN;
    };
    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("plot of the whole history, 24 h vs 1 min: %.2fx\n",
                ratio("WholeDay", "WholeMinute"));
    std::printf("plot of the last minute, 24 h vs 1 min of history: %.2fx\n",
                ratio("LastMinuteOfDay", "LastMinuteOfMinute"));
    std::printf(
        "history memory: none %.2f MiB, 1 min %.2f MiB, 24 h %.2f MiB, a week %.2f MiB, at most "
        "%.2f MiB\n",
        History().MemoryBytes() / kMiB, Of(kMinute).MemoryBytes() / kMiB,
        Of(kDay).MemoryBytes() / kMiB, Of(kWeek).MemoryBytes() / kMiB,
        History::MaxMemoryBytes() / kMiB);
    return 0;
}
