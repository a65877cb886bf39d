// SPDX-License-Identifier: MIT
// A readings log whose name may carry {date} and {time}: filled in when the file is begun, and
// with {date} a new file begins with the first reading of each new day (local time), so a run
// of days leaves one file per day. It takes readings on a thread of its own: beginning a file
// never holds up the device.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/readings_log.h"

namespace run {

// `pattern` with {date} as YYYY-MM-DD and {time} as HHMMSS of `when`, in local time.
std::string FileNameFor(const std::string& pattern, std::chrono::system_clock::time_point when);

class RollingLog final : public core::ReadingConsumer {
public:
    struct Checks {
        // Why no file may be begun under `path` ("" when one may): asked of the first file and
        // of each new day's, so a new day's name meets the checks the first one met (not the
        // port, not another file of the run).
        std::function<std::string(const std::string& path)> refuse;
        // Told, on the log's thread, why a new day's file was refused or could not be opened;
        // it is tried again the next day.
        std::function<void(const std::string& said)> refused;
        // Told, on the log's thread, of each file begun, the first included.
        std::function<void(const std::string& path)> begun;
    };

    // Begins the first file at `when`; nullptr when it is refused or cannot be opened (`error`
    // says why).
    static std::unique_ptr<RollingLog> Open(const std::string& pattern,
                                            std::chrono::system_clock::time_point when,
                                            std::string* error, Checks checks = {});

    // The file being written.
    const std::string& Path() const { return path_; }

    Lane TakesOn() const override { return Lane::kOwnThread; }
    std::string Name() const override { return "the readings log"; }
    void Take(const core::Reading& reading) override;
    std::optional<core::Report> TakeReport() override;
    std::vector<core::Report> Finish() override;

private:
    RollingLog(std::string pattern, Checks checks, int day);
    // The file `path` begun, unless refused or it cannot be opened; `error` then says why.
    bool Begin(std::string path, std::string* error);

    std::string pattern_;
    Checks checks_;
    std::string path_;
    std::unique_ptr<ReadingsLog> log_;  // null once a new day's file could not be begun
    int day_;                           // the local day of the file being written
    std::vector<core::Report> said_;    // what the last file had left to tell, and failures
};

}  // namespace run
