// SPDX-License-Identifier: MIT
#include "launch/setup.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <utility>
#include <variant>

#include "core/events_log.h"
#include "core/limits_file.h"
#include "core/operator_texts.h"
#include "core/panel.h"
#include "core/publish_setup.h"
#include "device/same_device.h"
#include "text/error.h"
#ifdef _WIN32
#include "device/names_win32.h"
#endif

namespace launch {

std::string LogOnPortError(const std::string& log, const std::string& port,
                           const std::string& what) {
    if (!serial::SameDevice(log, port)) return "";
#ifdef _WIN32
    // In the system's words, as the log itself says of any port it is given.
    return "cannot open " + what + " '" + log + "': it is " + serial::names::NotAFile(log);
#else
    return "cannot open " + what + " '" + log + "': it is serial port 2 ('" + port + "')";
#endif
}

std::string SameFileError(const FileRole& file, const std::vector<FileRole>& others) {
    if (file.path.empty()) return "";
    for (const FileRole& other : others) {
        if (!other.path.empty() && serial::SameFile(file.path, other.path)) {
            return file.role + " '" + file.path + "' and " + other.role + " '" + other.path +
                   "' are the same file";
        }
    }
    return "";
}

std::string SameFileError(const std::vector<FileRole>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::vector<FileRole> after(files.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          files.end());
        if (std::string error = SameFileError(files[i], after); !error.empty()) return error;
    }
    return "";
}

std::optional<core::LimitsRead> ReadLimits(const CommandLine& line) {
    if (!line.limits.empty()) return core::ReadLimitsFile(line.limits);
    // The user's own file when there is one; none is no limits, and nothing changes.
    const std::string own = core::DefaultLimitsPath();
    std::error_code error;
    if (own.empty() || !std::filesystem::exists(
                           std::filesystem::path(std::u8string(own.begin(), own.end())), error)) {
        return std::nullopt;
    }
    return core::ReadLimitsFile(own);
}

namespace {

// The readings log and the events file the command line names, opened into `pieces`: neither on
// the port, nor written over the other or over the limits file the dialog saves to. False and
// `error` when one is refused.
bool OpenLogs(const CommandLine& line, const std::string& port, Pieces& pieces,
              std::string* error) {
    *error = SameFileError({{"the readings log", line.log},
                            {"the events file", line.events},
                            {"the limits file", pieces.watch.limits.path}});
    if (!error->empty()) return false;
    if (!line.log.empty()) {
        *error = LogOnPortError(line.log, port);
        std::unique_ptr<ReadingsLog> log;
        if (error->empty()) log = ReadingsLog::Open(line.log, error);
        if (!log) return false;
        pieces.consumers.push_back(std::move(log));
    }
    if (!line.events.empty()) {
        *error = LogOnPortError(line.events, port, "the events file");
        if (error->empty()) pieces.watch.events = core::EventsLog::Open(line.events, error);
        if (!pieces.watch.events) return false;
    }
    return true;
}

}  // namespace

std::optional<Pieces> SetUp(const CommandLine& line, const Telling& tell) {
    // Kept by the library, which outlives `tell`.
    const auto say = [title = tell.title, write = tell.standard_error](const std::string& said) {
        write(core::texts::StandardErrorLine(title, said));
    };
    const auto refuse = [&](const std::string& error) {
        say(error);
        tell.error_box(tell.title, text::ErrorText(text::Capitalized(error)));
    };
    Pieces pieces;
    // The limits first: a file with a mistake ends the program before a log is begun.
    if (std::optional<core::LimitsRead> limits = ReadLimits(line)) {
        if (const auto* error = std::get_if<core::LimitsFileError>(&*limits)) {
            refuse(error->Text());
            return std::nullopt;
        }
        pieces.watch.limits = std::get<core::LimitsSetting>(std::move(*limits));
    }
    const std::string port =
        line.port.empty() ? serial::device_path(core::Panel::kPort) : line.port;
    if (std::string error; !OpenLogs(line, port, pieces, &error)) {
        refuse(error);
        return std::nullopt;
    }
    if (!line.publish.url.empty()) {
        std::string error;
        pieces.publisher = core::StartPublishing(line.publish, port, say, &error);
        if (!pieces.publisher) {
            refuse(error);
            return std::nullopt;
        }
        pieces.consumers.push_back(core::Publisher::Readings(pieces.publisher));
        pieces.watch.also_events = pieces.publisher;
        pieces.watch.status = pieces.publisher;
    }
    std::map<std::uint16_t, std::string> names;
    if (!line.port.empty()) names[core::Panel::kPort] = line.port;
    // Each change of the port's state is a row of the events file too: one file tells the run.
    auto tell_port = [say, events = pieces.watch.events,
                      also = pieces.watch.also_events](const std::string& said) {
        say(said);
        const core::EventRow row =
            core::RunEventRow(std::chrono::system_clock::now(), "port", said);
        if (events) events->Write(row);
        if (also) also->TakeEvent(row);
    };
    pieces.library = serial::make_system_library(std::move(names), std::move(tell_port));
    return pieces;
}

}  // namespace launch
