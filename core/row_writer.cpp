// SPDX-License-Identifier: MIT
#include "core/row_writer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

#include "core/log_file.h"

namespace core {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The open file with what must come before its next row. Open uses it first, then the writer
// thread alone.
class File {
public:
    // Opens `path` for appending, creating it, and writes `header` when the file is new or
    // empty, or a newline when it ends inside a row. Empty, or the cause of what failed.
    std::string Open(const std::string& path, const std::string& header) {
        std::string cause;
        prefix_.clear();
        file_ = LogFile::Open(path, &cause);
        if (!file_) return cause;
        if (file_->Size() == 0) {
            prefix_ = header;
        } else if (file_->Regular() && !file_->EndsWithNewline()) {
            prefix_ = "\n";
        }
        switch (file_->Append(prefix_, &cause)) {
            case LogFile::Put::kFailed:
                return cause;
            case LogFile::Put::kFull:
                break;  // a FIFO whose pipe is full now takes the header with the first row instead
            case LogFile::Put::kDone:
                prefix_.clear();
                break;
        }
        // From here on the writer thread waits for the file; only the writer waits for it.
        if (!file_->Block(&cause)) return cause;
        return {};
    }

    void Close() { file_.reset(); }

    // Whether `path` still names this file: not moved, removed or replaced.
    bool NamedBy(const std::string& path) const { return file_ && file_->NamedBy(path); }

    // Appends what must come first and then `row`, in one write. Empty, or the cause of the
    // write that failed; a regular file is then cut back to its last whole row.
    std::string Append(const std::string& row) {
        std::string cause;
        if (file_->Append(prefix_ + row, &cause) != LogFile::Put::kDone) return cause;
        prefix_.clear();
        return {};
    }

private:
    std::unique_ptr<LogFile> file_;
    std::string prefix_;  // the header, or a newline, still to be written before the next row
};

}  // namespace

std::string RowTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<milliseconds>(when.time_since_epoch());
    const auto secs = floor<seconds>(since_epoch);
    const auto millis = since_epoch - secs;
    long offset = 0;
    const std::tm local = LocalTime(static_cast<std::time_t>(secs.count()), &offset);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset_min = offset / 60;
    const long magnitude = std::labs(offset_min);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03d%c%02ld:%02ld", stamp, static_cast<int>(millis.count()),
                  offset_min < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return out;
}

// Shared by the writer object and its thread, so that a thread let go of by Close, still in its
// row, outlives the object safely.
struct RowWriter::State {
    State(std::string p, Kind k) : path(std::move(p)), kind(std::move(k)) {}

    // The writer thread: writes the queued rows, oldest first, until closed or a write fails.
    static void Run(const std::shared_ptr<State>& state);
    // Writes one row, opening the path again when it names another file or none. The failure's
    // cause, or empty.
    std::string Put(const std::string& row);

    // "<name> '<path>'"
    std::string Named() const { return kind.name + " " + quoted(path); }
    // Under mutex:
    void TellLost(std::size_t rows) {
        news.push_back({Named() + " did not take rows fast enough: " + std::to_string(rows) +
                            (rows == 1 ? " row lost" : " rows lost"),
                        false});
    }
    void Fail(const std::string& cause) {
        failure = "writing " + Named() + " failed: " + cause;
        news.assign({{failure, true}});  // writing has stopped: nothing else is worth telling
        queue.clear();
        dropped = 0;
    }

    const std::string path;
    const Kind kind;
    File file;  // the writer thread's alone once it runs

    std::mutex mutex;
    std::condition_variable wake;   // a row was queued, or Close was called
    std::condition_variable ended;  // the writer thread is done with the file
    std::deque<std::string> queue;  // rows for the file, oldest first; kind.queue_rows at most
    std::deque<Report> news;        // for TakeReport, oldest first
    std::string failure;            // why writing stopped; empty while it goes on
    std::size_t dropped = 0;        // rows dropped since the queue was last empty
    bool closing = false;
    bool done = false;
};

void RowWriter::State::Run(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.closing || !s.queue.empty(); });
        if (s.queue.empty()) break;  // closing, and everything written
        const std::string row = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        const std::string cause = s.Put(row);
        lock.lock();
        if (!cause.empty()) {
            s.Fail(cause);
            break;
        }
        if (s.queue.empty() && s.dropped > 0) {  // caught up
            s.TellLost(s.dropped);
            s.dropped = 0;
        }
    }
    lock.unlock();
    s.file.Close();  // a FIFO's reader sees the end
    lock.lock();
    s.done = true;
    s.ended.notify_all();
}

std::string RowWriter::State::Put(const std::string& row) {
    // Moved away (rotated), removed or replaced: the rows go on under the name the operator gave.
    if (!file.NamedBy(path)) {
        // Let go of it first: on Windows a removed file that is still open keeps its name.
        file.Close();
        if (const std::string cause = file.Open(path, kind.header); !cause.empty()) {
            return "cannot open it again after it was moved or removed: " + cause;
        }
    }
    return file.Append(row);
}

RowWriter::RowWriter(std::shared_ptr<State> state)
    : state_(std::move(state)), writer_([state = state_] { State::Run(state); }) {}

std::unique_ptr<RowWriter> RowWriter::Open(const std::string& path, Kind kind, std::string* error) {
    auto state = std::make_shared<State>(path, std::move(kind));
    if (const std::string cause = state->file.Open(path, state->kind.header); !cause.empty()) {
        *error = "cannot open " + state->Named() + ": " + cause;
        return nullptr;
    }
    return std::unique_ptr<RowWriter>(new RowWriter(std::move(state)));
}

RowWriter::~RowWriter() { Close(); }

bool RowWriter::Write(std::string row) {
    State& s = *state_;
    {
        const std::lock_guard lock(s.mutex);
        if (s.closing || !s.failure.empty()) return false;
        if (s.queue.size() >= s.kind.queue_rows) {
            if (s.dropped++ == 0) {
                s.news.push_back(
                    {s.Named() + " is not taking rows fast enough: rows are being dropped", false});
            }
            return true;
        }
        s.queue.push_back(std::move(row));
    }
    s.wake.notify_one();
    return true;
}

std::optional<Report> RowWriter::TakeReport() {
    const std::lock_guard lock(state_->mutex);
    if (state_->news.empty()) return std::nullopt;
    Report report = std::move(state_->news.front());
    state_->news.pop_front();
    return report;
}

std::string RowWriter::Error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->failure;
}

void RowWriter::Close() {
    if (!writer_.joinable()) return;
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.closing = true;
    s.wake.notify_one();
    const bool done = s.ended.wait_for(lock, s.kind.close_wait, [&] { return s.done; });
    if (!done) {
        // The writer is left to finish the row it is in; the rows behind it are lost.
        const std::size_t lost = s.dropped + s.queue.size();
        s.queue.clear();
        s.dropped = 0;
        if (lost > 0) s.TellLost(lost);
    }
    lock.unlock();
    done ? writer_.join() : writer_.detach();
}

}  // namespace core
