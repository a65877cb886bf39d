// SPDX-License-Identifier: MIT
#include "bench/heartbeat.h"

#include "tests/support/clock.h"

namespace bench {

Heartbeat::Heartbeat(QObject* parent) : QObject(parent) {
    // Re-armed from each tick, so every tick is due one period after the previous one ran and
    // a late tick is not followed by catch-up ticks that would look early.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void Heartbeat::start() {
    late_us_.clear();
    late_us_.reserve(8192);
    due_ns_ = test_support::monotonic_ns() + kPeriodMs * 1'000'000LL;
    timer_.start();
}

std::vector<long long> Heartbeat::stop() {
    timer_.stop();
    return std::move(late_us_);
}

void Heartbeat::tick() {
    const long long now = test_support::monotonic_ns();
    late_us_.push_back((now - due_ns_) / 1000);
    due_ns_ = now + kPeriodMs * 1'000'000LL;
    timer_.start();
}

}  // namespace bench
