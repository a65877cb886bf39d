// SPDX-License-Identifier: MIT
#include "run/run_files.h"

#include <utility>

#include "launch/setup.h"
#include "run/rolling_log.h"

namespace run {
namespace {

// What the command line names wins over the recipe.
std::string Chosen(const std::string& given, const std::string& recipe) {
    return given.empty() ? recipe : given;
}

// The checks of the readings log, each new day's file included; its refusals are told as events.
RollingLog::Checks LogChecks(const std::string& port, std::vector<launch::FileRole> others,
                             std::shared_ptr<FileEvents> events, std::shared_ptr<LogNames> logs) {
    RollingLog::Checks checks;
    // The port and the other files are held by value, because the log keeps this check and asks it
    // again for new days' files after OpenRunFiles has returned.
    checks.refuse = [port, others = std::move(others)](const std::string& path) {
        std::string error = launch::LogOnPortError(path, port);
        if (error.empty()) error = launch::SameFileError({"the readings log", path}, others);
        return error;
    };
    checks.refused = [events = std::move(events)](const std::string& said) {
        const core::EventRow row = core::RunEventRow(std::chrono::system_clock::now(), "log", said);
        // Both pointers are read when a refusal comes, not when the check is made, so a taker put
        // into the shared FileEvents later is still told. Either may be null.
        if (events->file) events->file->Write(row);
        if (events->also) events->also->TakeEvent(row);
    };
    checks.begun = [logs = std::move(logs)](const std::string& path) { logs->Add(path); };
    return checks;
}

}  // namespace

void LogNames::Add(const std::string& path) {
    const std::lock_guard lock(mutex_);
    names_.push_back(path);
}

std::vector<std::string> LogNames::All() const {
    const std::lock_guard lock(mutex_);
    return names_;
}

std::optional<RunFiles> OpenRunFiles(const RunLine& line, const Recipe& recipe,
                                     const std::string& port,
                                     std::chrono::system_clock::time_point start,
                                     std::string* error) {
    RunFiles files;
    const std::string log = Chosen(line.log, recipe.log);
    files.events_path = FileNameFor(Chosen(line.events, recipe.events), start);
    files.report = FileNameFor(Chosen(line.report, recipe.report), start);
    // Every pair before any file is touched, in the order the messages name them.
    const std::vector<launch::FileRole> others = {
        {"the report", files.report},
        {"the events file", files.events_path},
        {"the limits file", recipe.limits ? recipe.limits->path : ""},
        {"the recipe", recipe.path}};
    std::vector<launch::FileRole> all = others;
    // The log goes in second, behind the report. It stays out of `others`, which LogChecks
    // compares each log file with: there the log would be matched against itself.
    all.insert(all.begin() + 1, {"the readings log", log.empty() ? "" : FileNameFor(log, start)});
    // The assignment also clears any text `error` came in with. With no report named, the last
    // check below would otherwise take that text for a failure.
    if (*error = launch::SameFileError(all); !error->empty()) return std::nullopt;
    if (!files.events_path.empty()) {
        *error = launch::LogOnPortError(files.events_path, port, "the events file");
        if (error->empty()) files.events = core::EventsLog::Open(files.events_path, error);
        if (!files.events) return std::nullopt;
        files.told->file = files.events;
    }
    if (!log.empty()) {
        // The same `start` fills in the name here and in the list above, so the name that was
        // compared is the one opened.
        auto opened =
            RollingLog::Open(log, start, error, LogChecks(port, others, files.told, files.logs));
        if (!opened) return std::nullopt;
        files.consumers.push_back(std::move(opened));
    }
    if (!files.report.empty()) *error = launch::LogOnPortError(files.report, port, "the report");
    if (!error->empty()) return std::nullopt;
    return files;
}

}  // namespace run
