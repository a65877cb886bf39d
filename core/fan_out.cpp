// SPDX-License-Identifier: MIT
#include "core/fan_out.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

// Shared by the fan-out and the consumer's thread, so that a thread let go of by Finish, still in
// a Take, outlives the fan-out safely (the readings log's writer is the model).
class FanOut::Queue {
public:
    explicit Queue(std::shared_ptr<ReadingConsumer> consumer) : consumer_(std::move(consumer)) {}

    // The thread's lambda holds its own reference to the queue, so the queue lives at least until
    // Run returns. Run returns only after Finish has set closing_, so a started queue has to be
    // finished.
    static std::shared_ptr<Queue> Start(std::shared_ptr<ReadingConsumer> consumer) {
        auto queue = std::make_shared<Queue>(std::move(consumer));
        queue->thread_ = std::thread([queue] { queue->Run(); });
        return queue;
    }

    // Never waits for the consumer.
    void Push(std::variant<Reading, Gap> item) {
        {
            const std::lock_guard lock(mutex_);
            if (closing_) return;
            if (items_.size() >= kQueueItems) {
                // Only the first drop of a spell is announced; later ones are just counted. With
                // 1024 items waiting, three more pushes give one "being dropped" report, and Run
                // tells "3 readings lost" once the queue is empty.
                if (dropped_++ == 0) {
                    reports_.push_back({consumer_->Name() +
                                            " is not taking readings fast enough: readings are "
                                            "being dropped",
                                        false});
                }
                return;
            }
            items_.push_back(std::move(item));
        }
        wake_.notify_one();
    }

    std::optional<Report> TakeReport() {
        const std::lock_guard lock(mutex_);
        if (reports_.empty()) return std::nullopt;
        Report report = std::move(reports_.front());
        reports_.pop_front();
        return report;
    }

    // Waits kFinishWait at most for the queue to empty, then lets go; the consumer finishes
    // only when its thread ended.
    std::vector<Report> Finish() {
        std::unique_lock lock(mutex_);
        // Push refuses items from here on, while Run goes on taking those already queued and ends
        // when none is left.
        closing_ = true;
        wake_.notify_one();
        const bool done = ended_.wait_for(lock, kFinishWait, [this] { return done_; });
        if (!done) {
            // Items still waiting and items refused earlier are both lost: 10 queued and 3 dropped
            // make 13. The one the consumer is working on has left the queue and is not counted.
            const std::size_t lost = items_.size() + dropped_;
            // Emptied so that the thread, when its consumer returns at last, finds nothing more to
            // take and ends.
            items_.clear();
            if (lost > 0) {
                reports_.push_back({consumer_->Name() + " did not take readings fast enough: " +
                                        std::to_string(lost) + " readings lost",
                                    false});
            }
        }
        // Copied and cleared under the lock, because a thread that has not ended may still add
        // reports.
        std::vector<Report> said(reports_.begin(), reports_.end());
        reports_.clear();
        lock.unlock();
        if (done) {
            thread_.join();
            // Called only after the join, so the consumer's Finish cannot overlap its Take. A
            // consumer that is let go does not get this call.
            for (Report& report : consumer_->Finish()) said.push_back(std::move(report));
        } else {
            // Detached, because destroying a joinable std::thread ends the program. The thread's
            // own references keep the queue and the consumer alive until it is through.
            thread_.detach();
        }
        return said;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return closing_ || !items_.empty(); });
            if (items_.empty()) break;  // closing, and everything taken
            // Moved out so that the consumer works without the lock: however slow it is, Push
            // waits only for short queue operations.
            const std::variant<Reading, Gap> item = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            if (const Reading* reading = std::get_if<Reading>(&item)) {
                consumer_->Take(*reading);
            } else {
                consumer_->TakeGap(std::get<Gap>(item));
            }
            std::optional<Report> report = consumer_->TakeReport();
            lock.lock();
            if (report) reports_.push_back(std::move(*report));
            // The loss is told when the queue has run empty, not at the first free place, so one
            // spell gives one total. Resetting the count lets the next overflow be announced
            // afresh.
            if (items_.empty() && dropped_ > 0) {  // caught up
                reports_.push_back({consumer_->Name() + " did not take readings fast enough: " +
                                        std::to_string(dropped_) + " readings lost",
                                    false});
                dropped_ = 0;
            }
        }
        // Set with the lock held, so Finish cannot miss it between testing its condition and going
        // to sleep.
        done_ = true;
        ended_.notify_all();
    }

    const std::shared_ptr<ReadingConsumer> consumer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::variant<Reading, Gap>> items_;
    std::deque<Report> reports_;
    // Items refused since the last total was told; above zero, a spell of dropping is under way.
    std::size_t dropped_ = 0;
    bool closing_ = false;
    bool done_ = false;
    std::thread thread_;
};

FanOut::FanOut() = default;

// Entries finished earlier are skipped, so this is harmless after an orderly stop. Reports
// gathered here are discarded; an owner who wants them calls both finishing methods first.
FanOut::~FanOut() {
    FinishDevice();
    FinishWindow();
}

void FanOut::Add(std::unique_ptr<ReadingConsumer> consumer) {
    Entry entry;
    // Asked before the move below, which leaves `consumer` null.
    entry.lane = consumer->TakesOn();
    entry.consumer = std::move(consumer);
    if (entry.lane == Lane::kOwnThread) entry.queue = Queue::Start(entry.consumer);
    entries_.push_back(std::move(entry));
}

// Walks the entries of one side in the order added. With `ask` false, as for gaps, a report stays
// with its consumer or queue until the next reading or the finish asks for it.
template <class Item>
std::vector<Report> FanOut::Hand(bool device_side, const Item& item, bool ask) {
    std::vector<Report> said;
    for (Entry& entry : entries_) {
        // Each side's thread touches only its own entries.
        if (OnDeviceSide(entry.lane) != device_side || entry.finished) continue;
        std::optional<Report> report;
        if (entry.queue) {
            entry.queue->Push(item);
            if (ask) report = entry.queue->TakeReport();
        } else {
            // Decided at compile time, since a Gap would not fit Take, nor a Reading TakeGap.
            if constexpr (std::is_same_v<Item, Reading>) {
                entry.consumer->Take(item);
            } else {
                entry.consumer->TakeGap(item);
            }
            if (ask) report = entry.consumer->TakeReport();
        }
        if (report) said.push_back(std::move(*report));
    }
    return said;
}

std::vector<Report> FanOut::FromDevice(const Reading& reading) { return Hand(true, reading, true); }
void FanOut::FromDevice(const Gap& gap) { Hand(true, gap, false); }
std::vector<Report> FanOut::InWindow(const Reading& reading) { return Hand(false, reading, true); }
void FanOut::InWindow(const Gap& gap) { Hand(false, gap, false); }

std::vector<Report> FanOut::Finish(bool device_side) {
    std::vector<Report> said;
    for (Entry& entry : entries_) {
        if (OnDeviceSide(entry.lane) != device_side || entry.finished) continue;
        // Makes a second finish skip this entry, and Hand pass it by from now on.
        entry.finished = true;
        // Consumers are finished one after another, so the waits add up: two stalled kOwnThread
        // consumers can hold this for two seconds.
        std::vector<Report> last = entry.queue ? entry.queue->Finish() : entry.consumer->Finish();
        for (Report& report : last) said.push_back(std::move(report));
    }
    return said;
}

std::vector<Report> FanOut::FinishDevice() { return Finish(true); }
std::vector<Report> FanOut::FinishWindow() { return Finish(false); }

}  // namespace core
