// SPDX-License-Identifier: MIT
#include "bench/window_probe.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/heartbeat.h"
#include "tests/support/clock.h"
#include "tests/support/memory.h"

namespace bench {
namespace {

using test_support::cpu_ns;
using test_support::monotonic_ns;

// The runner's commands on stdin, a line at a time, read from the event loop.
class Commands : public QObject {
public:
    Commands(QObject* parent, std::function<void(const std::string&)> on_line)
        : QObject(parent),
          on_line_(std::move(on_line)),
          notifier_(STDIN_FILENO, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { read(); });
    }

private:
    // Uses the raw descriptor, because a buffered reader could take in several lines at once and
    // leave the notifier nothing to fire for.
    void read() {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would otherwise fire
            // without end.
            notifier_.setEnabled(false);  // the runner is gone or done talking
            return;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        // A read may end mid-line or hold several lines: "beat\nrep" runs beat and keeps "rep"
        // until "ort\n" arrives.
        for (auto nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n')) {
            const std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            on_line_(line);
        }
    }

    std::function<void(const std::string&)> on_line_;
    QSocketNotifier notifier_;
    std::string pending_;
};

// Delays of 120 and 80 us print as "beats 2 120 80"; with no ticks the line is "beats 0".
void report_beats(const std::vector<long long>& late_us) {
    std::string line = "beats " + std::to_string(late_us.size());
    for (const long long us : late_us) line += " " + std::to_string(us);
    report(line.c_str());
}

void take_commands(QWidget* window, const Operator& op) {
    auto* heartbeat = new Heartbeat(window);
    // The window owns the reader as its QObject parent. The operator is copied into the handler,
    // since commands arrive long after this call has returned. A command whose function is empty
    // is ignored, as is an unknown one.
    new Commands(window, [heartbeat, op](const std::string& command) {
        if (command == "beat") {
            heartbeat->start();
        } else if (command == "report") {
            report_beats(heartbeat->stop());
        } else if (command == "stop" && op.stop_polling) {
            op.stop_polling();
        } else if (command == "setup" && op.setup) {
            op.setup();
        } else if (command == "close" && op.close) {
            op.close();
        }
    });
}

void hold(QWidget* window, double hold_seconds, const Operator& op) {
    // Runs before the counters are read, so the cost of starting stays out of the hold's figures.
    if (op.start_polling) op.start_polling();
    const long long cpu0 = cpu_ns();
    const long long wall0 = monotonic_ns();
    // After the report the program stays as it is, so the runner can read its memory beside
    // the other window's at one instant; then it takes commands until the runner ends it.
    QTimer::singleShot(static_cast<int>(hold_seconds * 1000), Qt::PreciseTimer, window, [=] {
        char done[96];
        // Both differences go from ns to us: 1,500,000 ns of CPU time prints as 1500.
        std::snprintf(done, sizeof done, "done %lld %lld", (cpu_ns() - cpu0) / 1000,
                      (monotonic_ns() - wall0) / 1000);
        report(done);
        // Input is first read here, so a command sent during the hold waits in stdin until "done"
        // is out.
        take_commands(window, op);
    });
}

}  // namespace

void report(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // the runner reads as we go
}

FirstFrame::FirstFrame(QWidget* window, std::function<void()> on_frame)
    : QObject(window), on_frame_(std::move(on_frame)) {
    // The window, as parent, deletes this object, so callers may create it with new and keep no
    // pointer.
    window->installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject* watched, QEvent* event) {
    if (!seen_ && event->type() == QEvent::Paint) {
        seen_ = true;
        watched->removeEventFilter(this);
        // The filter sees the paint event before the window handles it. The zero timer puts the
        // callback off until control is back in the event loop, after the painting.
        QTimer::singleShot(0, this, [this] { on_frame_(); });
    }
    // Returning true would swallow the event and the window would never paint.
    return false;
}

void run_probe(QWidget* window, double hold_seconds, Operator op) {
    // Everything is captured by value, because the frame comes after run_probe has returned.
    new FirstFrame(window, [window, hold_seconds, op] {
        // Both clocks are read before the memory query and the printing, whose time would
        // otherwise count towards the frame.
        const long long painted = monotonic_ns();
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        const test_support::Memory m = test_support::memory();
        char line[128];
        std::snprintf(line, sizeof line, "frame %lld %ld %ld", painted, m.rss_kib, m.pss_kib);
        report(line);
        std::snprintf(line, sizeof line, "frame_utc_ns %lld",
                      static_cast<long long>(wall.tv_sec) * 1'000'000'000LL + wall.tv_nsec);
        report(line);
        if (hold_seconds <= 0) {
            QCoreApplication::quit();
            return;
        }
        hold(window, hold_seconds, op);
    });
}

double hold_seconds(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0) {
            // The first "--hold" with a value wins. Text that isn't a number gives 0, so run_probe
            // quits after the first frame.
            return std::atof(argv[i + 1]);
        }
    }
    return 0;
}

}  // namespace bench
