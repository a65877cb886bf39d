// SPDX-License-Identifier: MIT
#include "core/readings_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "text/number_text.h"

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string cannot_open(const std::string& path, int err) {
    struct stat st {};
    // Opened without waiting, a FIFO that nobody reads says ENXIO, "No such device or address".
    const bool no_reader = err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    return "cannot open the readings log " + quoted(path) + ": " +
           (no_reader ? "no reader on the FIFO" : std::strerror(err));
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

}  // namespace

std::unique_ptr<ReadingsLog> ReadingsLog::Open(const std::string& path, std::string* error) {
    // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) rather than waiting for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = cannot_open(path, errno);
        return nullptr;
    }
    std::unique_ptr<ReadingsLog> log(new ReadingsLog(fd, path));
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(fd, &st) != 0) {
        *error = cannot_open(path, errno);
        return nullptr;
    }
    if (st.st_size == 0) {
        if (const int err = log->Append(Header()); err != 0) {
            *error = cannot_open(path, err);
            return nullptr;
        }
    }
    return log;
}

ReadingsLog::~ReadingsLog() { ::close(fd_); }

bool ReadingsLog::Write(Clock::time_point when, const Readings& readings) {
    if (const int err = Append(Row(when, readings)); err != 0) {
        error_ = "writing the readings log " + quoted(path_) + " failed: " + std::strerror(err);
        return false;
    }
    return true;
}

int ReadingsLog::Append(const std::string& line) {
    // O_APPEND: the row lands after whatever else was appended, even by another program.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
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
