// SPDX-License-Identifier: MIT
// A readings log whose name may carry {date} and {time}: filled in when the file is begun, and
// with {date} a new file begins with the first reading of each new day (local time), so a run
// of days leaves one file per day. It takes readings on a thread of its own: beginning a file
// never holds up the device.
#pragma once

#include <chrono>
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
    // Begins the first file at `when`; nullptr when it cannot be opened (`error` says why).
    static std::unique_ptr<RollingLog> Open(const std::string& pattern,
                                            std::chrono::system_clock::time_point when,
                                            std::string* error);

    // The file being written.
    const std::string& Path() const { return path_; }

    Lane TakesOn() const override { return Lane::kOwnThread; }
    std::string Name() const override { return "the readings log"; }
    void Take(const core::Reading& reading) override;
    std::optional<core::Report> TakeReport() override;
    std::vector<core::Report> Finish() override;

private:
    RollingLog(std::string pattern, std::string path, std::unique_ptr<ReadingsLog> log, int day);

    std::string pattern_;
    std::string path_;
    std::unique_ptr<ReadingsLog> log_;  // null once a new day's file could not be begun
    int day_;                           // the local day of the file being written
    std::vector<core::Report> said_;    // what the last file had left to tell, and failures
};

}  // namespace run
