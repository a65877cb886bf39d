// SPDX-License-Identifier: MIT
// ledpanel-bench-trend: what one redraw of the Qt trend window costs with 24 h of history
// against one minute: TrendView::Compose and TrendPainter into a 900 x 700 image, as the window
// does when a reading arrives (a reading is added before each redraw), all 12 channels shown,
// following one minute and over the whole run. The four cases take turns, so a busy neighbour
// weighs on all of them alike. Then the history's memory, empty and after 24 h of polls, and
// the process's own memory before and after filling it. Prints, for the runner:
//   redraw CASE HISTORY US...            thread CPU time of each redraw
//   memory history BYTES_NONE BYTES_DAY  core::History::MemoryBytes
//   memory process RSS0 RSS1 USS0 USS1   KiB, before and after the 24 h history was filled
#include <time.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/filled_history.h"
#include "core/trend_view.h"
#include "panel/trend_painter.h"
#include "tests/support/memory.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 700;

long long ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

struct Case {
    const char* name;
    const char* history_name;
    core::History* history;
    bench::Polls* polls;
    std::unique_ptr<core::TrendView> view;
    std::vector<double> us;
};

int Rounds(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) return std::atoi(argv[i + 1]);
    }
    return 200;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // the fonts
    const int rounds = Rounds(argc, argv);

    const std::size_t none_bytes = core::History().MemoryBytes();
    const test_support::Memory before = test_support::memory();
    bench::Polls day_polls, minute_polls;
    const auto day = bench::FilledHistory(bench::kDayOfPolls, &day_polls);
    const test_support::Memory after = test_support::memory();
    const auto minute = bench::FilledHistory(bench::kMinuteOfPolls, &minute_polls);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QFont font = QApplication::font();
    const core::TextMetrics metrics = panel::MetricsOf(font, &image);
    const QColor background = QApplication::palette().color(QPalette::Window);
    panel::TrendPainter painter;

    std::vector<Case> cases;
    for (const core::Span span : {core::Span::kMinute, core::Span::kWholeRun}) {
        const char* name = span == core::Span::kMinute ? "following-1min" : "whole-run";
        cases.push_back({name, "day", day.get(), &day_polls, nullptr, {}});
        cases.push_back({name, "minute", minute.get(), &minute_polls, nullptr, {}});
        for (std::size_t i = cases.size() - 2; i < cases.size(); ++i) {
            cases[i].view = std::make_unique<core::TrendView>(*cases[i].history);
            cases[i].view->ShowChannels(0);  // all 12
            cases[i].view->SetSpan(span);
        }
    }
    for (int round = -3; round < rounds; ++round) {  // three rounds to warm up
        for (Case& c : cases) {
            c.polls->AddTo(*c.history);
            const long long start = ThreadCpuNs();
            if (c.view->HistoryChanged()) {
                const core::TrendFrame& frame = c.view->Compose(kWidth, kHeight, 1.0, metrics, ".");
                QPainter on(&image);
                painter.Paint(on, frame, font, background);
            }
            if (round >= 0) c.us.push_back((ThreadCpuNs() - start) / 1e3);
        }
    }

    for (const Case& c : cases) {
        std::printf("redraw %s %s", c.name, c.history_name);
        for (const double us : c.us) std::printf(" %.1f", us);
        std::printf("\n");
    }
    std::printf("memory history %zu %zu\n", none_bytes,
                static_cast<std::size_t>(day->MemoryBytes()));
    std::printf("memory process %ld %ld %ld %ld\n", before.rss_kib, after.rss_kib, before.uss_kib,
                after.uss_kib);
    return 0;
}
