// SPDX-License-Identifier: MIT
// The readings log: one CSV row per accepted status reply, appended to a file of the operator's
// choosing. Plain C++, no Qt. The device thread hands rows over and never waits for the file: a
// writer thread of the log's own writes each row through to the file as soon as it is queued,
// so a file that stalls (a FIFO nobody reads, a hung network mount) stalls only the log. It takes
// its readings on the device thread, so a row is written while the window is busy, and for the
// last reading before Close.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/reading_consumer.h"
#include "core/row_writer.h"

class ReadingsLog final : public core::ReadingConsumer {
public:
    using Clock = std::chrono::system_clock;

    // Rows waiting for the file at most; further rows are dropped and counted until it has
    // taken those. At two polls a second, over eight minutes of rows (about 300 KiB).
    static constexpr std::size_t kQueueRows = 1024;
    // Close waits this long at most for the rows still queued.
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    // Opens `path` for appending, creating it when missing, and writes the header row when the
    // file is new or empty; a file that ends inside a row gets its next row on a line of its
    // own. Never waits for a reader: a FIFO nobody reads cannot be opened. nullptr when it
    // cannot be opened; `error` then says which file and why.
    static std::unique_ptr<ReadingsLog> Open(const std::string& path, std::string* error);
    // Close().
    ~ReadingsLog() override;
    ReadingsLog(const ReadingsLog&) = delete;
    ReadingsLog& operator=(const ReadingsLog&) = delete;

    // Queues the reading's row; never waits for the file. False once logging has stopped: a
    // write failed, or the log was closed.
    bool Write(const core::Reading& reading);

    // As a consumer: on the device thread, Write; Finish is Close, then what is left to tell.
    Lane TakesOn() const override { return Lane::kDeviceThread; }
    std::string Name() const override { return "the readings log"; }
    void Take(const core::Reading& reading) override { Write(reading); }
    std::vector<core::Report> Finish() override;

    // What the owner has not been told yet, one piece at a time, oldest first; std::nullopt when
    // there is nothing new. Any thread may ask. The pieces:
    // - "the readings log '<path>' is not taking rows fast enough: rows are being dropped", once
    //   when the queue overflows;
    // - "the readings log '<path>' did not take rows fast enough: <n> rows lost", once the
    //   writer has caught up again, or after Close let go of rows it could not write;
    // - "writing the readings log '<path>' failed: <cause>", when a write failed (disk full,
    //   file too large, reader gone, the file moved away and could not be made again). Logging
    //   has then stopped (Report::stopped), and this is the only piece left to tell.
    std::optional<core::Report> TakeReport() override;
    // The failure of the last item above, also after it was told; empty while none. For an
    // owner that asks only once Write has returned false.
    std::string Error() const;

    // Waits for the queued rows to reach the file, kCloseWait at most, then lets go: a writer
    // stuck in the file is left to finish its row on its own, touching nothing of this object.
    // Later writes are refused.
    void Close();

    // "time,current1_mA,voltage1_V,power1_mW,...,power12_mW"
    static std::string Header();
    // The reading's wall time in ISO 8601, local time with its offset and milliseconds, then per
    // channel the current in mA, the voltage in V and the power in mW as the captions show them,
    // always with a decimal point. A value that did not arrive (channel 12's power, when the
    // reply ended inside it) is left empty.
    static std::string Row(const core::Reading& reading);

private:
    explicit ReadingsLog(std::unique_ptr<core::RowWriter> writer);

    std::unique_ptr<core::RowWriter> writer_;  // the file, its queue and its thread
};
