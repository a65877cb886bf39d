// SPDX-License-Identifier: MIT
// Lines for a reader that may stop reading (a pipe nobody empties, a stuck terminal, a logger
// that hangs): whoever says a line only queues it, and a thread of the writer's own writes it.
// A reader that stalls costs lines, never the device, the polls, the window or a way out: once
// the queue is full the next lines are dropped and counted, and the count is said as a line of
// its own when the reader reads again. Plain C++; where the bytes go is a LineSink.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace core {

// Where a writer's bytes go. Called from the writer's thread only.
class LineSink {
public:
    virtual ~LineSink() = default;
    // Writes the first bytes of `text` (never empty), waiting a short while at most: the number
    // written; 0 when none could be yet (the writer tries again, unless it is being let go);
    // -1 when none ever will (the reader has gone, the stream is closed).
    virtual std::ptrdiff_t Put(std::string_view text) = 0;
    // The terminal it is, as the system numbers it; nullopt when it is no terminal.
    virtual std::optional<std::uint64_t> Terminal() const { return std::nullopt; }
};

class LineWriter {
public:
    // Lines waiting before the next are dropped: the system's own pipe buffer (64 KiB on Linux)
    // is full by then, and what waits here only grows old.
    static constexpr std::size_t kCapacity = 64;
    // How long the end waits for a reader that takes nothing.
    static constexpr std::chrono::milliseconds kEndPatience{1000};

    // `stream` names it in the notice of dropped lines ("standard error").
    LineWriter(std::unique_ptr<LineSink> sink, std::string stream,
               std::size_t capacity = kCapacity);
    // Flush(kEndPatience), then the thread ends; one stuck in a write is left to the process's
    // end rather than waited for.
    ~LineWriter();
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    // The program whose name begins the notice: "<program>: 3 lines were dropped: ...".
    void Name(std::string program);
    // From any thread: queues `text` (a line, or a piece of one such as a status line's redraw)
    // and returns at once; dropped and counted when the queue is full or the reader has gone.
    void Write(std::string text);
    // Waits until everything queued is written, or until nothing could be written for
    // `patience`: true when everything was.
    bool Flush(std::chrono::milliseconds patience);
    // The lines dropped so far.
    std::uint64_t Dropped() const;
    std::optional<std::uint64_t> Terminal() const;

    struct State;

private:
    std::shared_ptr<State> state_;  // shared with the thread, which may outlive the writer
    std::thread thread_;
};

// "3 lines were dropped: standard error was not read"
std::string DroppedLinesText(std::uint64_t count, std::string_view stream);

}  // namespace core
