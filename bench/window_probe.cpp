#include "bench/window_probe.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace bench {

long long monotonic_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

long long process_cpu_us() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<long long>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000LL +
           u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

Memory memory() {
    Memory m;
    std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (f == nullptr) {
        return m;
    }
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long kib = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
            m.rss_kib = kib;
        } else if (std::sscanf(line, "Pss: %ld kB", &kib) == 1) {
            m.pss_kib = kib;
        }
    }
    std::fclose(f);
    return m;
}

void report(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // the runner reads as we go
}

FirstFrame::FirstFrame(QWidget* window, std::function<void()> on_frame)
    : QObject(window), on_frame_(std::move(on_frame)) {
    window->installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (!seen_ && event->type() == QEvent::Paint) {
        seen_ = true;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { on_frame_(); });
    }
    return false;
}

void run_probe(QWidget* window, double hold_seconds, std::function<void()> on_hold_start) {
    new FirstFrame(window, [window, hold_seconds, on_hold_start] {
        const long long painted = monotonic_ns();
        const Memory m = memory();
        char line[128];
        std::snprintf(line, sizeof line, "frame %lld %ld %ld", painted, m.rss_kib, m.pss_kib);
        report(line);
        if (hold_seconds <= 0) {
            QCoreApplication::quit();
            return;
        }
        if (on_hold_start) {
            on_hold_start();
        }
        const long long cpu0 = process_cpu_us();
        const long long wall0 = monotonic_ns();
        // After the report the program stays as it is, so the runner can read its memory
        // beside the other window's at one instant; the runner ends it.
        QTimer::singleShot(static_cast<int>(hold_seconds * 1000), Qt::PreciseTimer, window, [cpu0, wall0] {
            char done[96];
            std::snprintf(done, sizeof done, "done %lld %lld", process_cpu_us() - cpu0,
                          (monotonic_ns() - wall0) / 1000);
            report(done);
        });
    });
}

double hold_seconds(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0) {
            return std::atof(argv[i + 1]);
        }
    }
    return 0;
}

}  // namespace bench
