// SPDX-License-Identifier: MIT
// The readings log: one CSV row per accepted status reply, appended to a file of the operator's
// choosing, each row written through to the file as soon as it is made. Plain C++, no Qt: the
// device thread writes it, never the GUI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "device/readings.h"


class ReadingsLog {
public:
    using Clock = std::chrono::system_clock;

    // Opens `path` for appending, creating it when missing, and writes the header row when the
    // file is empty. Never waits for a reader: a FIFO nobody reads cannot be opened. nullptr
    // when that fails; `error` then says which file and why.
    static std::unique_ptr<ReadingsLog> Open(const std::string& path, std::string* error);
    ~ReadingsLog();
    ReadingsLog(const ReadingsLog&) = delete;
    ReadingsLog& operator=(const ReadingsLog&) = delete;

    // Appends the row of the readings taken at `when`. False when the write failed (disk full,
    // file too large, ...); Error() then says which file and why.
    bool Write(Clock::time_point when, const Readings& readings);
    const std::string& Error() const { return error_; }

    // "time,current1_mA,voltage1_V,power1_mW,...,power12_mW"
    static std::string Header();
    // The time in ISO 8601, local time with its offset and milliseconds, then per channel the
    // current in mA, the voltage in V and the power in mW as the captions show them, always with
    // a decimal point. Channel 12's power is left empty when the reply ended inside it.
    static std::string Row(Clock::time_point when, const Readings& readings);

private:
    ReadingsLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // Writes the whole line; 0, or the errno of the write that failed.
    int Append(const std::string& line);

    int fd_;
    std::string path_;
    std::string error_;
};
