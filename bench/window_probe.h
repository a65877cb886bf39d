// SPDX-License-Identifier: MIT
// What the two window programs (the panel and the bare reference window) report to the
// benchmark runner, one line each on stdout:
//   frame NS RSS_KIB PSS_KIB   the first frame is painted (NS: CLOCK_MONOTONIC)
//   frame_utc_ns NS            the same moment on the wall clock, for make bench-windows, which
//                              starts programs from a shell
//   polling                    (panel only) channels ticked and Start pressed
//   done CPU_US WALL_US        CPU time and wall time of the hold; the program then stays
//                              up until the runner ends it
//   beats N LATE_US...         after "report": how late each heartbeat tick fired
//
// After "done" (with --hold) the runner may send commands on stdin, one a line:
//   beat     start the heartbeat on the GUI thread (see heartbeat.h)
//   report   stop it and print "beats"
//   stop     (panel) press Stop
//   setup    (panel) press Setup
//   close    (panel) close the window as the operator does, which ends the program
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace bench {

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

// What the window does for the runner; the bare window does nothing.
struct Operator {
    std::function<void()> start_polling;  // at the start of the hold
    std::function<void()> stop_polling;
    std::function<void()> setup;
    std::function<void()> close;
};

// The common tail of both programs: report the frame and quit, or with `hold_seconds` > 0
// start polling, report the CPU time the next `hold_seconds` took, and take commands.
void run_probe(QWidget* window, double hold_seconds, Operator op);

// The hold time from the command line: "--hold SECONDS", 0 when absent.
double hold_seconds(int argc, char** argv);

}  // namespace bench
