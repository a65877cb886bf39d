// SPDX-License-Identifier: MIT
#include "core/device_thread.h"

#include <utility>

namespace core {

// thread_ is the last member declared, so the mutex, both queues and the flags exist before Run
// starts on the new thread. The driver is built here on the caller's thread; if that throws, no
// thread has been started.
DeviceThread::DeviceThread(std::uint16_t port, serial::Library& library, FanOut& readers, Wake wake)
    : driver_(std::make_unique<LED_Driver>(port, library)),
      readers_(readers),
      wake_(std::move(wake)),
      thread_([this] { Run(); }) {}

DeviceThread::~DeviceThread() { Close(); }

void DeviceThread::Command(std::uint8_t code, std::int16_t value, bool answer) {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        requests_.push_back({false, false, code, value, answer});
    }
    ready_.notify_one();
}

void DeviceThread::ReadStatus() {
    {
        const std::lock_guard lock(mutex_);
        // Run clears status_pending_ only after Exchange has returned, so a poll asked for while
        // another is on the line is dropped as well, not just one asked for while another is
        // queued.
        if (status_pending_ || closing_) {
            return;
        }
        status_pending_ = true;
        requests_.push_back({true, false, 0, 0, true});
    }
    ready_.notify_one();
}

void DeviceThread::Mark() {
    {
        const std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        requests_.push_back({false, true, 0, 0, true});
    }
    ready_.notify_one();
}

void DeviceThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return closing_ || !requests_.empty(); });
        // Closing wins over queued work: whatever is still in requests_ is not sent.
        if (closing_) {
            return;
        }
        const Request request = requests_.front();
        requests_.pop_front();
        // Set before the lock is released, so Busy sees no idle moment between the pop above and
        // the exchange.
        on_line_ = true;
        lock.unlock();
        std::optional<Answer> answer = Exchange(request);  // at least one reply window on the line
        lock.lock();
        on_line_ = false;
        if (request.status) {
            status_pending_ = false;
        }
        if (answer && !closing_) {
            answers_.push_back(std::move(*answer));
            // The hook runs unlocked because it may call back into Take or Busy, which lock the
            // same non-recursive mutex. A request queued meanwhile is not missed: the wait tests
            // its condition before sleeping.
            lock.unlock();
            wake_();
            lock.lock();
        }
    }
}

std::optional<Answer> DeviceThread::Exchange(const Request& request) {
    Answer answer;
    if (request.mark) {
        answer.kind = Answer::Kind::kMark;
    } else if (request.status) {
        answer.kind = Answer::Kind::kStatus;
        Readings readings;
        if (driver_->ReadStatus(readings)) {
            // Stamped before ReadingOf, so that the reading and its answer carry the same instant.
            Stamp(answer);
            answer.reading = ReadingOf(readings, answer.wall, answer.when);
            answer.reports = readers_.FromDevice(*answer.reading);
        }
    } else {
        answer.code = request.code;
        answer.acknowledged = driver_->Command(request.code, request.value);
        NotePortState();
        if (!request.answer) {
            return std::nullopt;  // a reopen is told with the next answer
        }
    }
    // A command has noted the port state already, ahead of its early return, and a mark touches no
    // port.
    if (answer.kind == Answer::Kind::kStatus) NotePortState();
    answer.port_back = std::exchange(port_back_, false);
    answer.port_problem = driver_->PortProblem();
    if (!answer.reading) {
        Stamp(answer);
        if (answer.kind != Answer::Kind::kCommand) readers_.FromDevice(GapOf(answer));
    }
    return answer;
}

// Looks for the change from hung up to open. Hung up after exchanges 1 and 2 and open after 3, it
// sets port_back_ at 3 alone; the flag then stays until an answer carries it off.
void DeviceThread::NotePortState() {
    const bool hung_up = driver_->PortHungUp();
    if (hung_up_ && !hung_up) port_back_ = true;
    hung_up_ = hung_up;
}

// Every kind but kMark becomes a failed poll, so a command's answer must not be passed in;
// Exchange checks for that first.
Gap GapOf(const Answer& answer) {
    return {answer.when, answer.wall,
            answer.kind == Answer::Kind::kMark ? Gap::Cause::kStopped : Gap::Cause::kFailedPoll};
}

void DeviceThread::Stamp(Answer& answer) {
    answer.when = std::chrono::steady_clock::now();
    answer.wall = std::chrono::system_clock::now();
}

std::optional<Answer> DeviceThread::Take() {
    const std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        return std::nullopt;
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

// The order matters: the join comes before the driver goes, since Run uses it, and before
// FinishDevice, since the device thread feeds those consumers. Must not be called from the wake
// hook, where the thread would be joining itself.
std::vector<Report> DeviceThread::Close() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        requests_.clear();
        answers_.clear();
    }
    ready_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    driver_.reset();  // closes the port; the device keeps what it last heard
    return readers_.FinishDevice();
}

bool DeviceThread::Busy() const {
    const std::lock_guard lock(mutex_);
    return on_line_ || !requests_.empty() || !answers_.empty();
}

}  // namespace core
