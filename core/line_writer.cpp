// SPDX-License-Identifier: MIT
#include "core/line_writer.h"

#ifndef _WIN32
#include <signal.h>
#endif

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "core/operator_texts.h"

namespace core {

namespace {

// A piece to write, and the lines dropped just before it was queued: their notice goes first.
struct Entry {
    std::string text;
    std::uint64_t dropped_before = 0;
};

// The writer's thread takes no signal: the program's ways out are handled where the program
// handles them, and a reader gone is EPIPE from the write, never the end of the process.
#ifndef _WIN32
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};
#else
struct SignalsHeld {};
#endif

}  // namespace

struct LineWriter::State {
    State(std::unique_ptr<LineSink> given, std::string name, std::size_t most)
        : sink(std::move(given)), stream(std::move(name)), capacity(most) {}

    const std::unique_ptr<LineSink> sink;
    const std::string stream;
    const std::size_t capacity;
    std::atomic<bool> ending{false};  // let go: the thread writes nothing more

    mutable std::mutex mutex;
    std::condition_variable queued;      // for the thread: a piece, or the end
    std::condition_variable progressed;  // for Flush and the end: bytes written, or none left
    std::deque<Entry> queue;
    bool writing = false;  // the thread holds a piece taken off the queue
    bool gone = false;     // the reader has gone: nothing is written any more
    bool finished = false;
    std::string program;
    std::uint64_t dropped = 0;
    std::uint64_t unsaid = 0;  // dropped since the last notice was queued
    std::uint64_t progress = 0;
    bool line_start = true;  // the last byte written ended a line (the thread's own)

    bool Idle() const { return gone || (queue.empty() && !writing && unsaid == 0); }

    // All of `text`; false when it could not be (the reader has gone, or the writer is let go).
    bool WriteAll(std::string_view text) {
        while (!text.empty()) {
            if (ending.load()) return false;
            const std::ptrdiff_t put = sink->Put(text);
            if (put < 0) return false;
            if (put == 0) continue;
            line_start = text[static_cast<std::size_t>(put) - 1] == '\n';
            text.remove_prefix(static_cast<std::size_t>(put));
            {
                const std::lock_guard lock(mutex);
                ++progress;
            }
            progressed.notify_all();
        }
        return true;
    }

    // The notice first, on a line of its own (a status line may have been left unended).
    bool WriteEntry(const Entry& entry, const std::string& name) {
        if (entry.dropped_before > 0) {
            const std::string said = DroppedLinesText(entry.dropped_before, stream);
            const std::string notice =
                std::string(line_start ? "" : "\n") +
                (name.empty() ? said + '\n' : texts::StandardErrorLine(name, said));
            if (!WriteAll(notice)) return false;
        }
        return WriteAll(entry.text);
    }

    // The reader has gone: what waits and what comes is dropped.
    void Abandon(const Entry& entry) {
        gone = true;
        dropped += entry.text.empty() ? 0 : 1;
        for (const Entry& waiting : queue) dropped += waiting.text.empty() ? 0 : 1;
        queue.clear();
        unsaid = 0;
    }

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            // Dropped once the queue was full, and nothing queued since: told on its own.
            if (queue.empty() && unsaid > 0) queue.push_back({"", std::exchange(unsaid, 0)});
            queued.wait(lock, [this] { return ending.load() || !queue.empty(); });
            if (ending.load()) break;
            const Entry entry = std::move(queue.front());
            queue.pop_front();
            writing = true;
            const std::string name = program;
            lock.unlock();
            const bool written = WriteEntry(entry, name);
            lock.lock();
            writing = false;
            if (!written && !ending.load()) Abandon(entry);
            progressed.notify_all();
            if (gone) break;
        }
        finished = true;
        progressed.notify_all();
    }
};

std::string DroppedLinesText(std::uint64_t count, std::string_view stream) {
    return std::to_string(count) + (count == 1 ? " line was" : " lines were") +
           " dropped: " + std::string(stream) + " was not read";
}

LineWriter::LineWriter(std::unique_ptr<LineSink> sink, std::string stream, std::size_t capacity)
    : state_(std::make_shared<State>(std::move(sink), std::move(stream), capacity)) {
    [[maybe_unused]] const SignalsHeld held;  // the thread is made with them blocked
    thread_ = std::thread([state = state_] { state->Run(); });
}

LineWriter::~LineWriter() {
    Flush(kEndPatience);
    {
        const std::lock_guard lock(state_->mutex);
        state_->ending = true;
    }
    state_->queued.notify_all();
    bool finished = false;
    {
        std::unique_lock lock(state_->mutex);
        // A sink waits a short while at most: a thread not back by then is stuck in a write.
        finished =
            state_->progressed.wait_for(lock, kEndPatience, [this] { return state_->finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();  // it keeps the state alive; the process's end ends it
    }
}

void LineWriter::Name(std::string program) {
    const std::lock_guard lock(state_->mutex);
    state_->program = std::move(program);
}

void LineWriter::Write(std::string text) {
    if (text.empty()) return;
    {
        const std::lock_guard lock(state_->mutex);
        State& state = *state_;
        if (state.gone || state.queue.size() + (state.writing ? 1 : 0) >= state.capacity) {
            ++state.dropped;
            if (!state.gone) ++state.unsaid;
            return;
        }
        state.queue.push_back({std::move(text), std::exchange(state.unsaid, 0)});
    }
    state_->queued.notify_one();
}

bool LineWriter::Flush(std::chrono::milliseconds patience) {
    std::unique_lock lock(state_->mutex);
    State& state = *state_;
    for (;;) {
        if (state.Idle()) return true;
        if (state.finished) return false;
        const std::uint64_t seen = state.progress;
        const bool moved = state.progressed.wait_for(lock, patience, [&state, seen] {
            return state.Idle() || state.finished || state.progress != seen;
        });
        if (!moved) return false;
    }
}

std::uint64_t LineWriter::Dropped() const {
    const std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

std::optional<std::uint64_t> LineWriter::Terminal() const { return state_->sink->Terminal(); }

}  // namespace core
