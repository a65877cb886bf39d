// SPDX-License-Identifier: MIT
// ledpanel-bench-trend: what one redraw of the Qt trend window costs with 24 h of history
// against one minute: TrendView::Compose and TrendPainter into a 900 x 700 image, as the window
// does when a reading arrives (a reading is added before each redraw), all 12 channels shown,
// following one minute and over the whole run. The four cases take turns, so a busy neighbour
// weighs on all of them alike. Then the history's memory, empty and after 24 h of polls, and
// the process's own memory before and after filling it. Last, the trend window itself over the
// 24 h whole run, its plots 900 x 700: 100 full redraws against the pointer swept across the
// plots in 100 moves, taking turns. Prints, for the runner:
//   redraw CASE HISTORY US...            thread CPU time of each redraw
//   sweep full US...                     thread CPU time of 100 full redraws, each round
//   sweep pointer US...                  the same for a sweep of 100 pointer moves
//   sweep composed N                     frames the sweeps composed (a move should compose none)
//   memory history BYTES_NONE BYTES_DAY  core::History::MemoryBytes
//   memory process RSS0 RSS1 USS0 USS1   KiB, before and after the 24 h history was filled
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/filled_history.h"
#include "core/trend_view.h"
#include "panel/TrendWindow.h"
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

void PrintRow(const char* head, const std::vector<double>& us) {
    std::printf("%s", head);
    for (const double u : us) std::printf(" %.1f", u);
    std::printf("\n");
}

// The window as the operator has it: shown, over the whole run, the plots 900 x 700. Each
// full redraw is asked for as a reading asks for it and each move delivered as the toolkit
// delivers it, and each is painted before the next (the events handled, as the event loop does).
void Sweeps(const core::History& history, int rounds) {
    panel::TrendWindow window(history, 0, std::nullopt);
    window.SpanChooser()->setCurrentIndex(static_cast<int>(core::kSpans.size()) - 1);
    window.show();
    panel::TrendCanvas* canvas = window.Canvas();
    QApplication::processEvents();
    window.resize(window.size() + QSize(kWidth, kHeight) - canvas->size());
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed() ||
           canvas->Frame() == nullptr || canvas->size() != QSize(kWidth, kHeight)) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    int composed = 0;
    QObject::connect(canvas, &panel::TrendCanvas::Composed, [&] { ++composed; });
    const double ratio = canvas->PixelRatio();
    const core::PixelRect area = canvas->Frame()->plots[0].area;
    constexpr int kMoves = 100;
    std::vector<double> full, pointer;
    int sweep_composed = 0;
    for (int round = -1; round < rounds; ++round) {  // one round to warm up
        long long start = ThreadCpuNs();
        for (int i = 0; i < kMoves; ++i) {
            canvas->Recompose();
            QApplication::processEvents();
        }
        if (round >= 0) full.push_back((ThreadCpuNs() - start) / 1e3);
        const int before = composed;
        start = ThreadCpuNs();
        for (int i = 0; i < kMoves; ++i) {
            // Left to right, then back, so that every round starts where the last one ended.
            const int step = round % 2 == 0 ? i : kMoves - 1 - i;
            const QPointF at((area.left + (area.Width() - 1) * step / (kMoves - 1.0)) / ratio,
                             (area.top + area.bottom) / 2.0 / ratio);
            QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
            QApplication::processEvents();
        }
        if (round >= 0) {
            pointer.push_back((ThreadCpuNs() - start) / 1e3);
            sweep_composed += composed - before;
        }
    }
    PrintRow("sweep full", full);
    PrintRow("sweep pointer", pointer);
    std::printf("sweep composed %d\n", sweep_composed);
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
            if (c.view->ShowsNewReadings()) {
                const core::TrendFrame& frame = c.view->Compose(kWidth, kHeight, 1.0, metrics, ".");
                QPainter on(&image);
                painter.Paint(on, frame, font, background);
            }
            if (round >= 0) c.us.push_back((ThreadCpuNs() - start) / 1e3);
        }
    }

    for (const Case& c : cases) {
        const std::string head = std::string("redraw ") + c.name + " " + c.history_name;
        PrintRow(head.c_str(), c.us);
    }
    std::printf("memory history %zu %zu\n", none_bytes,
                static_cast<std::size_t>(day->MemoryBytes()));
    std::printf("memory process %ld %ld %ld %ld\n", before.rss_kib, after.rss_kib, before.uss_kib,
                after.uss_kib);
    // A hundred full redraws of the whole run take about a second: a few rounds tell enough.
    Sweeps(*day, std::max(3, rounds / 20));
    return 0;
}
