// SPDX-License-Identifier: MIT
// The one place readings go: every reading and every gap is handed to each consumer on the lane
// it asked for, in the order consumers were added. Consumers are added by the program's set-up
// before the device thread starts; from then on the list does not change, so each lane's thread
// reads it without a lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/reading_consumer.h"

namespace core {

class FanOut {
public:
    using Lane = ReadingConsumer::Lane;

    // A kOwnThread consumer's queue: readings beyond it are dropped (and told) until it catches
    // up. At two polls a second, over eight minutes.
    static constexpr std::size_t kQueueItems = 1024;
    // Finish waits this long at most for a kOwnThread consumer to take what is queued.
    static constexpr std::chrono::milliseconds kFinishWait{1000};

    FanOut();
    // Finishes whatever was not finished.
    ~FanOut();
    FanOut(const FanOut&) = delete;
    FanOut& operator=(const FanOut&) = delete;

    void Add(std::unique_ptr<ReadingConsumer> consumer);

    // On the device thread: the kDeviceThread consumers take it, the kOwnThread ones have it
    // queued. What they have to tell, one report each at most; reports are asked for after
    // readings only.
    std::vector<Report> FromDevice(const Reading& reading);
    void FromDevice(const Gap& gap);
    // On the window's thread: the kWindowThread consumers take it.
    std::vector<Report> InWindow(const Reading& reading);
    void InWindow(const Gap& gap);

    // After the device thread's last reading: finishes the kDeviceThread and kOwnThread
    // consumers; after the window's last, the kWindowThread ones. Their last reports, oldest
    // first. Once each.
    std::vector<Report> FinishDevice();
    std::vector<Report> FinishWindow();

private:
    class Queue;  // a kOwnThread consumer's thread and queue
    struct Entry {
        Lane lane = Lane::kDeviceThread;
        std::shared_ptr<ReadingConsumer> consumer;
        std::shared_ptr<Queue> queue;  // kOwnThread only
        bool finished = false;
    };

    // kOwnThread consumers are fed from the device thread: in step with the log, and whether
    // the window is busy or not.
    static bool OnDeviceSide(Lane lane) { return lane != Lane::kWindowThread; }
    template <class Item>
    std::vector<Report> Hand(bool device_side, const Item& item, bool ask);
    std::vector<Report> Finish(bool device_side);

    std::vector<Entry> entries_;
};

}  // namespace core
