// SPDX-License-Identifier: MIT
// Per-poll costs that are too small for the line: decoding the status reply, turning 36
// readings into caption text, and one whole poll of the panel on a line that answers at once,
// with readings that stay put and readings that all change.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/instant_line.h"
#include "core/reading.h"
#include "device/frame.h"
#include "panel/TRxLabel.h"
#include "panel/Unit1.h"
#include "text/number_text.h"

namespace {

std::array<std::int16_t, 12> Series(int first, int step) {
    std::array<std::int16_t, 12> a{};
    for (int i = 0; i < 12; ++i) a[i] = static_cast<std::int16_t>(first + step * i);
    return a;
}

const std::vector<std::uint8_t> kReply =
    bench::status_reply(Series(3312, 7), Series(350, 1), Series(1159, 11));

void DecodeStatus(benchmark::State& state) {
    std::array<std::uint8_t, 92> reply{};
    std::copy(kReply.begin(), kReply.end(), reply.begin());
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply.data());
        const frame::Status s =
            frame::decode_status(std::span<const std::uint8_t>(reply).first<frame::kStatusEnd>());
        benchmark::DoNotOptimize(s);
    }
}

// The 36 captions' text as a poll makes it: mA and mW as they come, volts from the mV word.
void CaptionText36(benchmark::State& state) {
    const frame::Status s =
        frame::decode_status(std::span<const std::uint8_t>(kReply).first<frame::kStatusEnd>());
    Readings readings;
    readings.volts = s.volts;
    readings.currents = s.currents;
    readings.powers = s.powers;
    const core::Reading reading = core::ReadingOf(readings, {});
    for (auto _ : state) {
        for (double v : reading.values) {
            std::string text = text::FloatToText(v, ".");
            benchmark::DoNotOptimize(text.data());
        }
    }
}

// Counts paint events on the 36 value captions.
class PaintCounter : public QObject {
public:
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Until the device thread has made the queued exchange and its answer has reached the captions;
// sleeps in the event loop meanwhile rather than spinning. The instant line answers every
// request, so an answer is always on its way while the device is busy.
void Settle(const TForm1& form) {
    while (form.Core().Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();  // the repaint the new captions asked for
}

// One poll of the real window minus the line: Timer1Timer (status exchange on an instant line
// on the device thread, decoding, converting, 36 captions) and the repaint it causes. CPU time is
// the whole process's, so the device thread's share counts.
void PanelPoll(benchmark::State& state, bool changing) {
    bench::InstantLine line;
    line.changing = changing;
    auto form = std::make_unique<TForm1>(line);
    form->show();
    PaintCounter counter;
    const auto captions = form->findChildren<TRxLabel*>();
    for (TRxLabel* label : captions) label->installEventFilter(&counter);
    form->Timer1Timer();  // the first poll replaces the form's placeholder text
    Settle(*form);
    counter.paints = 0;
    for (auto _ : state) {
        form->Timer1Timer();
        Settle(*form);
    }
    state.counters["captions"] = static_cast<double>(captions.size());
    state.counters["repaints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
    form.reset();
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

BENCHMARK(DecodeStatus)->Apply(WithStatistics);
BENCHMARK(CaptionText36)->Apply(WithStatistics);
BENCHMARK_CAPTURE(PanelPoll, unchanged, false)->MeasureProcessCPUTime()->Apply(WithStatistics);
BENCHMARK_CAPTURE(PanelPoll, changing, true)->MeasureProcessCPUTime()->Apply(WithStatistics);

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
