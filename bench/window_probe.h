// What the two window programs (the panel and the bare reference window) report to the
// benchmark runner, one line each on stdout:
//   frame NS RSS_KIB PSS_KIB   the first frame is painted (NS: CLOCK_MONOTONIC)
//   polling                    (panel only) channels ticked and Start pressed
//   done CPU_US WALL_US        CPU time and wall time of the hold; the program then stays
//                              up, unchanged, until the runner ends it
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace bench {

long long monotonic_ns();
long long process_cpu_us();  // user + system of the whole process, from getrusage

struct Memory {
    long rss_kib = -1;
    long pss_kib = -1;
};
Memory memory();  // /proc/self/smaps_rollup

void report(const char* line);

// Runs `on_frame` once, when the first frame of `window` has been painted: the paint event of
// the window starts the frame and its children are painted in the same pass, so the next turn
// of the event loop sees the frame complete.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget* window, std::function<void()> on_frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> on_frame_;
    bool seen_ = false;
};

// The common tail of both programs: report the frame and quit, or with `hold_seconds` > 0 run
// `on_hold_start` and report the CPU time the next `hold_seconds` took.
void run_probe(QWidget* window, double hold_seconds, std::function<void()> on_hold_start);

// The hold time from the command line: "--hold SECONDS", 0 when absent.
double hold_seconds(int argc, char** argv);

}  // namespace bench
