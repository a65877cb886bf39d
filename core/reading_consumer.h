// SPDX-License-Identifier: MIT
// What takes readings: the captions, the history, the readings log, and whatever the program's
// set-up adds. Each says on which thread it takes them (its lane); the fan-out (core/fan_out.h)
// keeps to that, so the device thread and the window never wait for a consumer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/reading.h"

namespace core {

// Where readings stopped coming for a while: the lines of a plot break here.
struct Gap {
    enum class Cause { kFailedPoll, kStopped };
    std::chrono::steady_clock::time_point when{};
    std::chrono::system_clock::time_point wall{};
    Cause cause = Cause::kFailedPoll;
};

// Something a consumer has to tell the operator.
struct Report {
    std::string text;  // a lower-case clause naming the consumer, e.g. "writing ... failed: ..."
    bool stopped = false;  // and the consumer has stopped taking readings because of it
    // Said on standard error only, never in a box: nothing the operator at the window can act on
    // (a broker away or refusing).
    bool line_only = false;
    bool operator==(const Report&) const = default;
};

class ReadingConsumer {
public:
    enum class Lane {
        kDeviceThread,  // in step with the device: Take must return at once (queue, never wait)
        kWindowThread,  // in step with the window, which it may call; must be quick
        kOwnThread,     // may take its time: the fan-out gives it a thread and a bounded queue
    };

    virtual ~ReadingConsumer() = default;

    virtual Lane TakesOn() const = 0;
    // For reports about it, e.g. "the publisher".
    virtual std::string Name() const { return "a reading consumer"; }

    virtual void Take(const Reading& reading) = 0;
    // A failed poll, or a Stop: no reading until the next Take.
    virtual void TakeGap(const Gap&) {}
    // Asked on its lane after each reading: one thing to tell at a time, oldest first.
    virtual std::optional<Report> TakeReport() { return std::nullopt; }
    // After the last reading (the panel closes): lets go of what it holds; what it had still to
    // tell, oldest first.
    virtual std::vector<Report> Finish() { return {}; }
};

}  // namespace core
