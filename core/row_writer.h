// SPDX-License-Identifier: MIT
// A CSV file written row by row on a thread of its own: what the readings log and the events file
// share. Whoever writes hands a whole row over and never waits for the file, so a file that
// stalls (a FIFO nobody reads, a hung network mount) stalls only its writer. Rows that do not fit
// the queue are counted and told; a write that fails stops the file, told once; a row is written
// whole or not at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/reading_consumer.h"

namespace core {

// The ISO 8601 time of a row: local time with its offset and milliseconds,
// e.g. "2026-12-16T14:45:30.123+05:30".
std::string RowTime(std::chrono::system_clock::time_point when);

class RowWriter {
public:
    struct Kind {
        std::string name;               // for the reports, e.g. "the readings log"
        std::string header;             // the first line of a new or empty file, with its newline
        std::size_t queue_rows = 1024;  // rows waiting for the file at most
        std::chrono::milliseconds close_wait{1000};  // Close waits this long at most
    };

    // Opens `path` for appending, creating it when missing, and writes the header when the file
    // is new or empty; a file that ends inside a row gets its next row on a line of its own.
    // Never waits for a reader: a FIFO nobody reads cannot be opened. nullptr when it cannot be
    // opened; `error` then says which file and why ("cannot open <name> '<path>': <cause>").
    static std::unique_ptr<RowWriter> Open(const std::string& path, Kind kind, std::string* error);
    // Close().
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // Queues `row` (whole lines, with the last newline); never waits for the file. Any thread may
    // write; rows are written in the order they were queued. False once writing has stopped: a
    // write failed, or the file was closed.
    bool Write(std::string row);

    // What the owner has not been told yet, one piece at a time, oldest first; std::nullopt when
    // there is nothing new. Any thread may ask. The pieces:
    // - "<name> '<path>' is not taking rows fast enough: rows are being dropped", once when the
    //   queue overflows;
    // - "<name> '<path>' did not take rows fast enough: <n> rows lost", once the writer has
    //   caught up again, or after Close let go of rows it could not write;
    // - "writing <name> '<path>' failed: <cause>", when a write failed (disk full, file too
    //   large, reader gone, the file moved away and could not be made again). Writing has then
    //   stopped (Report::stopped), and this is the only piece left to tell.
    std::optional<Report> TakeReport();
    // The failure of the last piece above, also after it was told; empty while none.
    std::string Error() const;

    // Waits for the queued rows to reach the file, close_wait at most, then lets go: a writer
    // stuck in the file is left to finish its row on its own, touching nothing of this object.
    // Later writes are refused.
    void Close();

private:
    struct State;  // what the writer thread uses; it keeps its own share of it

    explicit RowWriter(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread writer_;
};

}  // namespace core
