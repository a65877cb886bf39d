// SPDX-License-Identifier: MIT
// A 10 ms timer on the GUI thread that notes how late each of its ticks fires: how long the
// event loop kept it waiting. Whatever blocks the GUI thread (a handler sleeping out a reply
// window, a long repaint) shows as a late tick; work on other threads does not.
#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

namespace bench {

class Heartbeat : public QObject {
public:
    static constexpr int kPeriodMs = 10;

    explicit Heartbeat(QObject* parent);

    void start();  // forgets the ticks of an earlier span
    // Stops it; how late each tick of the span fired, in µs.
    std::vector<long long> stop();

private:
    void tick();

    QTimer timer_;
    long long due_ns_ = 0;  // CLOCK_MONOTONIC
    std::vector<long long> late_us_;
};

}  // namespace bench
