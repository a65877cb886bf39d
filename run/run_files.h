// SPDX-License-Identifier: MIT
// The files a run writes, opened before anything is sent: the readings log (a file a day with
// {date}), the events file and the report's name. None may be the port, and no two of them, nor
// the recipe or the limits file, may be one file: one would be written over the other.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/events_log.h"
#include "core/panel.h"
#include "run/recipe.h"
#include "run/run_options.h"

namespace run {

// The readings logs a run has begun, in order. Any thread may add or ask.
class LogNames {
public:
    void Add(const std::string& path);
    std::vector<std::string> All() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

// Where the files' own events go (a new day's log refused), as every event of the run: the events
// file, and whoever else takes them (the publisher), which is set before the run begins.
struct FileEvents {
    std::shared_ptr<core::EventsLog> file;
    std::shared_ptr<core::EventSink> also;
};

struct RunFiles {
    core::Panel::Consumers consumers;  // the readings log, when one is named
    std::shared_ptr<core::EventsLog> events;
    std::shared_ptr<FileEvents> told = std::make_shared<FileEvents>();
    std::shared_ptr<LogNames> logs = std::make_shared<LogNames>();
    std::string events_path;
    std::string report;
};

// The files the command line or else the recipe names, their dates and times filled in with
// `start`, checked against the port (`port`) and each other, then opened (the report only
// named). A new day's log meets the same checks; a refused one is said, is a row of the events
// file, and is tried again the next day. Nothing and `error` when one is refused.
std::optional<RunFiles> OpenRunFiles(const RunLine& line, const Recipe& recipe,
                                     const std::string& port,
                                     std::chrono::system_clock::time_point start,
                                     std::string* error);

}  // namespace run
