// SPDX-License-Identifier: MIT
#include "core/readings_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <utility>

#include "text/number_text.h"

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string describe(int err) {
    char buffer[128];
    return ::strerror_r(err, buffer, sizeof buffer);  // the GNU form; strerror is not for threads
}

// Why `path` could not be opened, for the operator.
std::string open_cause(const std::string& path, int err) {
    struct stat st {};
    // Opened without waiting, a FIFO that nobody reads says ENXIO, "No such device or address".
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return "no reader on the FIFO";
    return describe(err);
}

// Whether the regular file `st`, named `path`, ends with a newline; false when that cannot be
// read, so that a row is never glued onto another.
bool ends_with_newline(const std::string& path, const struct stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat now {};
    char last = 0;
    const bool same = ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    const bool ends = same && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
    ::close(fd);
    return ends;
}

std::string iso_local_time(ReadingsLog::Clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<milliseconds>(when.time_since_epoch());
    const auto secs = floor<seconds>(since_epoch);
    const auto millis = since_epoch - secs;
    const auto t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset_min = local.tm_gmtoff / 60;
    const long magnitude = std::labs(offset_min);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03d%c%02ld:%02ld", stamp, static_cast<int>(millis.count()),
                  offset_min < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return out;
}

// The open log file. Open uses it first, then the writer thread alone.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File& operator=(File&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(regular_, other.regular_);
        std::swap(prefix_, other.prefix_);
        return *this;
    }

    // Opens `path` for appending, creating it, and writes the header when the file is new or
    // empty, or a newline when it ends inside a row. 0, or the errno of what failed.
    int Open(const std::string& path) {
        // O_APPEND: each row lands after whatever else was appended, even by another program.
        // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) rather than waiting for a reader.
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return errno;
        regular_ = S_ISREG(st.st_mode);
        if (st.st_size == 0) {
            prefix_ = ReadingsLog::Header();
        } else if (regular_ && !ends_with_newline(path, st)) {
            prefix_ = "\n";
        }
        // A FIFO whose pipe is full now takes the header with the first row instead.
        if (const int err = Append({}); err != 0 && err != EAGAIN) return err;
        // From here on the writer thread waits for the file; only the log waits for it.
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
        return 0;
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Whether `path` still names this file: not moved, removed or replaced.
    bool NamedBy(const std::string& path) const {
        struct stat named {}, open{};
        return ::stat(path.c_str(), &named) == 0 && ::fstat(fd_, &open) == 0 && named.st_dev == open.st_dev &&
               named.st_ino == open.st_ino;
    }

    // Appends what must come first and then `row`, in one write. 0, or the errno of the write
    // that failed; a regular file is then cut back to its last whole row.
    int Append(const std::string& row) {
        const std::string line = prefix_ + row;
        struct stat st {};
        const off_t end = regular_ && ::fstat(fd_, &st) == 0 ? st.st_size : -1;
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                if (done > 0 && end >= 0 && ::ftruncate(fd_, end) != 0) {
                    // Then the file ends inside a row, and its next opening starts on a new line.
                }
                return err;
            }
            done += static_cast<std::size_t>(n);
        }
        prefix_.clear();
        return 0;
    }

private:
    int fd_ = -1;
    bool regular_ = false;
    std::string prefix_;  // the header, or a newline, still to be written before the next row
};

}  // namespace

// Shared by the log and its writer thread, so that a writer let go of by Close, still in its
// row, outlives the log safely.
struct ReadingsLog::State {
    explicit State(std::string p) : path(std::move(p)) {}

    // The writer thread: writes the queued rows, oldest first, until closed or a write fails.
    static void Run(const std::shared_ptr<State>& state);
    // Writes one row, opening the path again when it names another file or none. The failure's
    // cause, or empty.
    std::string Put(const std::string& row);

    // Under mutex:
    void TellLost(std::size_t rows) {
        news.push_back("the readings log " + quoted(path) + " did not take rows fast enough: " +
                       std::to_string(rows) + (rows == 1 ? " row lost" : " rows lost"));
    }
    void Fail(const std::string& cause) {
        failure = "writing the readings log " + quoted(path) + " failed: " + cause;
        news.assign({failure});  // logging has stopped: nothing else is worth telling
        queue.clear();
        dropped = 0;
    }

    const std::string path;
    File file;  // the writer thread's alone once it runs

    std::mutex mutex;
    std::condition_variable wake;   // a row was queued, or Close was called
    std::condition_variable ended;  // the writer thread is done with the file
    std::deque<std::string> queue;  // rows for the file, oldest first; kQueueRows at most
    std::deque<std::string> news;   // for TakeReport, oldest first
    std::string failure;            // why logging stopped; empty while it goes on
    std::size_t dropped = 0;        // rows dropped since the queue was last empty
    bool closing = false;
    bool done = false;
};

void ReadingsLog::State::Run(const std::shared_ptr<State>& state) {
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

std::string ReadingsLog::State::Put(const std::string& row) {
    // Moved away (rotated), removed or replaced: the rows go on under the name the operator gave.
    if (!file.NamedBy(path)) {
        File again;
        if (const int err = again.Open(path); err != 0) {
            return "cannot open it again after it was moved or removed: " + open_cause(path, err);
        }
        file = std::move(again);
    }
    if (const int err = file.Append(row); err != 0) return describe(err);
    return {};
}

ReadingsLog::ReadingsLog(std::shared_ptr<State> state)
    : state_(std::move(state)), writer_([state = state_] { State::Run(state); }) {}

std::unique_ptr<ReadingsLog> ReadingsLog::Open(const std::string& path, std::string* error) {
    auto state = std::make_shared<State>(path);
    if (const int err = state->file.Open(path); err != 0) {
        *error = "cannot open the readings log " + quoted(path) + ": " + open_cause(path, err);
        return nullptr;
    }
    return std::unique_ptr<ReadingsLog>(new ReadingsLog(std::move(state)));
}

ReadingsLog::~ReadingsLog() { Close(); }

bool ReadingsLog::Write(Clock::time_point when, const Readings& readings) {
    std::string row = Row(when, readings);
    State& s = *state_;
    {
        const std::lock_guard lock(s.mutex);
        if (s.closing || !s.failure.empty()) return false;
        if (s.queue.size() >= kQueueRows) {
            if (s.dropped++ == 0) {
                s.news.push_back("the readings log " + quoted(s.path) +
                                 " is not taking rows fast enough: rows are being dropped");
            }
            return true;
        }
        s.queue.push_back(std::move(row));
    }
    s.wake.notify_one();
    return true;
}

std::optional<std::string> ReadingsLog::TakeReport() {
    const std::lock_guard lock(state_->mutex);
    if (state_->news.empty()) return std::nullopt;
    std::string report = std::move(state_->news.front());
    state_->news.pop_front();
    return report;
}

std::string ReadingsLog::Error() const {
    const std::lock_guard lock(state_->mutex);
    return state_->failure;
}

void ReadingsLog::Close() {
    if (!writer_.joinable()) return;
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.closing = true;
    s.wake.notify_one();
    const bool done = s.ended.wait_for(lock, kCloseWait, [&] { return s.done; });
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

std::string ReadingsLog::Header() {
    std::string header = "time";
    for (int n = 1; n <= 12; ++n) {
        const std::string ch = std::to_string(n);
        header += ",current" + ch + "_mA,voltage" + ch + "_V,power" + ch + "_mW";
    }
    return header + "\n";
}

std::string ReadingsLog::Row(Clock::time_point when, const Readings& readings) {
    std::string row = iso_local_time(when);
    for (int i = 0; i < 12; ++i) {
        row += ',' + text::FloatToText(readings.currents[i], ".");
        row += ',' + text::FloatToText(text::VoltsFromWord(readings.volts[i]), ".");
        row += ',';
        // Nothing measured: an empty field, not a number that was never sent.
        if (i < 11 || !readings.last_power_missing) row += text::FloatToText(readings.powers[i], ".");
    }
    return row + "\n";
}
