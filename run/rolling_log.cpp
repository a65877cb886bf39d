// SPDX-License-Identifier: MIT
#include "run/rolling_log.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "core/log_file.h"

namespace run {
namespace {

// Fills the date and time into a log's name and moves the writing to a new file when the local day
// changes. Open builds the log and begins the first file. After that, Take compares each reading's
// day with the stored one and, when the name carries {date}, finishes the old file and begins the
// next through the same Begin. What the finished file still had to report, and failures to begin a
// new one, wait in said_ until TakeReport or Finish hands them out.
std::tm Local(std::chrono::system_clock::time_point when) {
    long offset = 0;
    return core::LocalTime(std::chrono::system_clock::to_time_t(when), &offset);
}

// A day's number that changes at local midnight.
int DayOf(std::chrono::system_clock::time_point when) {
    const std::tm local = Local(when);
    // Multiplying the year by 1000 leaves room for tm_yday, which runs from 0 to 365: 1 February
    // 2024 gives 2024031.
    return (local.tm_year + 1900) * 1000 + local.tm_yday;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so what was put in is not itself searched
    // again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string FileNameFor(const std::string& pattern, std::chrono::system_clock::time_point when) {
    const std::tm local = Local(when);
    char date[48];  // room for any int the fields could hold
    char time[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    std::snprintf(time, sizeof time, "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = pattern;
    ReplaceAll(name, "{date}", date);
    ReplaceAll(name, "{time}", time);
    return name;
}

std::unique_ptr<RollingLog> RollingLog::Open(const std::string& pattern,
                                             std::chrono::system_clock::time_point when,
                                             std::string* error, Checks checks) {
    std::unique_ptr<RollingLog> log(new RollingLog(pattern, std::move(checks), DayOf(when)));
    if (!log->Begin(FileNameFor(pattern, when), error)) return nullptr;
    return log;
}

RollingLog::RollingLog(std::string pattern, Checks checks, int day)
    : pattern_(std::move(pattern)), checks_(std::move(checks)), day_(day) {}

bool RollingLog::Begin(std::string path, std::string* error) {
    path_ = std::move(path);
    if (checks_.refuse) *error = checks_.refuse(path_);
    if (error->empty()) log_ = ReadingsLog::Open(path_, error);
    if (!log_) return false;
    if (checks_.begun) checks_.begun(path_);
    return true;
}

void RollingLog::Take(const core::Reading& reading) {
    const int day = DayOf(reading.wall);
    // The day is the reading's own, so one taken just before midnight but handled after it still
    // goes to the old file.
    if (day != day_ && pattern_.find("{date}") != std::string::npos) {
        // The day moves on before Begin is tried; otherwise a refused file would be tried again,
        // and reported again, at each reading.
        day_ = day;
        if (log_) {
            for (core::Report& report : log_->Finish()) said_.push_back(std::move(report));
            log_.reset();
        }
        std::string error;
        if (!Begin(FileNameFor(pattern_, reading.wall), &error)) {
            said_.push_back({error, true});  // tried again the next day
            if (checks_.refused) checks_.refused(error);
        }
    }
    if (log_) log_->Write(reading);
}

std::optional<core::Report> RollingLog::TakeReport() {
    if (!said_.empty()) {
        core::Report report = std::move(said_.front());
        said_.erase(said_.begin());
        return report;
    }
    return log_ ? log_->TakeReport() : std::nullopt;
}

std::vector<core::Report> RollingLog::Finish() {
    std::vector<core::Report> left = std::move(said_);
    said_.clear();
    if (log_) {
        for (core::Report& report : log_->Finish()) left.push_back(std::move(report));
    }
    return left;
}

}  // namespace run
