// SPDX-License-Identifier: MIT
// The platform's file calls: a file written row by row (core/row_writer.h: the readings log, the
// events file) as the system opens and writes it (log_file_posix.cpp with a descriptor,
// log_file_win32.cpp with a handle), a file replaced whole, and the local time. A failure comes
// back as its cause, one phrase for the operator, so the messages are made once for every
// platform.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace core {

class LogFile {
public:
    enum class Put {
        kDone,
        kFull,    // a pipe that takes nothing right now (only before Block)
        kFailed,  // *cause says why
    };

    // Opens `path` (UTF-8) for appending, creating it when missing, shared with programs that
    // read, follow or rotate it. Never waits: a FIFO nobody reads is refused, and writes do not
    // wait for the file until Block(). On Windows only a file on a disk is opened: names such as
    // "COM2.csv" or "aux.log" are devices there. nullptr and *cause when it cannot be opened.
    static std::unique_ptr<LogFile> Open(const std::string& path, std::string* cause);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool Regular() const;    // a plain file, not a pipe or a device
    long long Size() const;  // in bytes; 0 for a pipe
    // Whether the regular file ends with a newline; false when that cannot be read.
    bool EndsWithNewline() const;
    // Whether `path` still names this file: not moved, removed or replaced (nor about to be).
    bool NamedBy(const std::string& path) const;

    // Appends `bytes` with one write; a regular file that took only part of them is cut back to
    // where it ended, so it never ends inside a row.
    Put Append(std::string_view bytes, std::string* cause);

    // From now on a write waits for the file (only the log's own thread waits).
    bool Block(std::string* cause);

private:
    struct Handle;
    explicit LogFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// Writes `bytes` to a new file beside `path` (UTF-8) and puts it in path's place once all of it
// is on the disk: a write that fails half-way leaves the file that had the name as it was, and
// nothing of its own. A link is followed, so the file it names is the one replaced. Only a plain
// file is replaced (on Windows, "COM2.txt" may be serial port 2). False and *cause on failure.
bool ReplaceWhole(const std::string& path, std::string_view bytes, std::string* cause);

#ifdef _WIN32
// The system's message for the error `code` in UTF-8, without the full stop and line end it comes
// with, to stand inside a sentence of the caller's.
std::string SystemMessage(unsigned long code);
#endif

// `t` in local time, and that time's offset from UTC in seconds (east positive).
std::tm LocalTime(std::time_t t, long* offset_seconds);

}  // namespace core
