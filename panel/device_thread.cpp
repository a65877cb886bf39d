// SPDX-License-Identifier: MIT
#include "panel/device_thread.h"

#include <utility>

// Turns each request into an exchange closure that passes through two queues. Queue appends it,
// Run takes it out on the device thread and calls it with the driver, and the Answer it returns
// waits until Deliver runs it on this object's own thread. mutex_ guards both queues and the flags
// but is released during the exchange and the answer. thread_ is the last member, so what Run uses
// is constructed before the thread starts.
DeviceThread::DeviceThread(std::uint16_t port, serial::Library& line, std::unique_ptr<ReadingsLog> log,
                           QObject* parent)
    : QObject(parent),
      driver_(std::make_unique<LED_Driver>(port, line)),
      log_(std::move(log)),
      thread_([this] { Run(); }) {}

DeviceThread::~DeviceThread() { Close(); }

void DeviceThread::Command(std::uint8_t code, std::int16_t value, std::function<void(bool)> done) {
    Queue([code, value, done = std::move(done)](LED_Driver& driver) -> Answer {
        const bool acknowledged = driver.Command(code, value);
        if (!done) {
            return {};
        }
        return [done, acknowledged] { done(acknowledged); };
    });
}

void DeviceThread::ReadStatus(std::function<void(const Readings&)> accepted) {
    {
        const std::lock_guard lock(mutex_);
        if (status_pending_ || closing_) {
            return;
        }
        status_pending_ = true;
    }
    Queue([this, accepted = std::move(accepted)](LED_Driver& driver) -> Answer {
        Readings r;
        const bool ok = driver.ReadStatus(r.volts, r.currents, r.powers);
        {
            const std::lock_guard lock(mutex_);
            // Cleared before the result is looked at, so a failed request also lets the next poll
            // queue another.
            status_pending_ = false;
        }
        if (!ok) {
            return {};
        }
        if (log_ && !log_->Write(ReadingsLog::Clock::now(), r)) {
            std::string reason = log_->Error();
            // Later replies find log_ null and skip this branch, so the failure is reported once.
            log_.reset();
            return [this, accepted, r, reason = std::move(reason)] {
                accepted(r);
                emit LogFailed(QString::fromStdString(reason));
            };
        }
        return [accepted, r] { accepted(r); };
    });
}

void DeviceThread::Queue(Exchange exchange) {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        exchanges_.push_back(std::move(exchange));
    }
    wake_.notify_one();
}

void DeviceThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // The condition is tested before sleeping, so a request or a Close made earlier is not
        // missed.
        wake_.wait(lock, [this] { return closing_ || !exchanges_.empty(); });
        if (closing_) {
            return;
        }
        Exchange exchange = std::move(exchanges_.front());
        exchanges_.pop_front();
        on_line_ = true;
        lock.unlock();
        Answer answer = exchange(*driver_);  // at least one reply window on the line
        lock.lock();
        on_line_ = false;
        // Close may have run while the lock was released, and its cleared queue must stay empty.
        if (answer && !closing_) {
            answers_.push_back(std::move(answer));
            QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
        }
    }
}

void DeviceThread::Deliver() {
    Answer answer;
    {
        const std::lock_guard lock(mutex_);
        if (answers_.empty()) {
            return;  // dropped by Close
        }
        // Moved out so that it runs without the lock: an answer may queue a new request, which
        // takes mutex_ again.
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    answer();  // may open a modal box; later answers are delivered underneath it
}

void DeviceThread::Close() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        exchanges_.clear();
        answers_.clear();
    }
    wake_.notify_one();
    // False on a second Close, such as the destructor's after an explicit one.
    if (thread_.joinable()) {
        thread_.join();
    }
    driver_.reset();  // closes the port; the device keeps what it last heard
}

bool DeviceThread::Busy() const {
    const std::lock_guard lock(mutex_);
    return on_line_ || !exchanges_.empty() || !answers_.empty();
}
