// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log_file.h"

namespace core {
namespace {

std::string describe(int err) {
    char buffer[128];
    return ::strerror_r(err, buffer, sizeof buffer);  // the GNU form; strerror is not for threads
}

// Why `path` could not be opened, for the operator.
std::string open_cause(const std::string& path, int err) {
    struct stat st {};
    // Opened without waiting, a FIFO that nobody reads says ENXIO, "No such device or address".
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return "no reader on the FIFO";
    return describe(err);
}

}  // namespace

struct LogFile::Handle {
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
    std::string path;  // as opened
    int fd = -1;
    struct stat st {};  // when opened
};

LogFile::LogFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
LogFile::~LogFile() = default;

std::unique_ptr<LogFile> LogFile::Open(const std::string& path, std::string* cause) {
    auto h = std::make_unique<Handle>();
    h->path = path;
    // O_APPEND: each row lands after whatever else was appended, even by another program.
    // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) rather than waiting for a reader.
    h->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   0666);
    if (h->fd < 0 || ::fstat(h->fd, &h->st) != 0) {
        *cause = open_cause(path, errno);
        return nullptr;
    }
    return std::unique_ptr<LogFile>(new LogFile(std::move(h)));
}

bool LogFile::Regular() const { return S_ISREG(handle_->st.st_mode); }

long long LogFile::Size() const { return handle_->st.st_size; }

bool LogFile::EndsWithNewline() const {
    const struct stat& st = handle_->st;
    const int fd = ::open(handle_->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat now {};
    char last = 0;
    const bool same = ::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    const bool ends = same && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
    ::close(fd);
    return ends;
}

bool LogFile::NamedBy(const std::string& path) const {
    struct stat named {
    }, open{};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(handle_->fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

LogFile::Put LogFile::Append(std::string_view bytes, std::string* cause) {
    const int fd = handle_->fd;
    struct stat st {};
    const off_t end = Regular() && ::fstat(fd, &st) == 0 ? st.st_size : -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            if (err == EAGAIN && done == 0) return Put::kFull;
            if (done > 0 && end >= 0 && ::ftruncate(fd, end) != 0) {
                // Then the file ends inside a row, and its next opening starts on a new line.
            }
            *cause = describe(err);
            return Put::kFailed;
        }
        done += static_cast<std::size_t>(n);
    }
    return Put::kDone;
}

bool LogFile::Block(std::string* cause) {
    const int flags = ::fcntl(handle_->fd, F_GETFL);
    if (flags < 0 || ::fcntl(handle_->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *cause = describe(errno);
        return false;
    }
    return true;
}

bool ReplaceWhole(const std::string& path, std::string_view bytes, std::string* cause) {
    // A link is followed: the file it names is replaced, and the link stays.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        *cause = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary =
            target + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *cause = describe(errno);
        return false;
    }
    // The old file's permissions stay with the name.
    int err = exists && ::fchmod(fd, st.st_mode & 07777) != 0 ? errno : 0;
    for (std::size_t done = 0; err == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
    if (err == 0) return true;
    ::unlink(temporary.c_str());
    *cause = describe(err);
    return false;
}

std::tm LocalTime(std::time_t t, long* offset_seconds) {
    std::tm local{};
    ::localtime_r(&t, &local);
    *offset_seconds = local.tm_gmtoff;
    return local;
}

}  // namespace core
