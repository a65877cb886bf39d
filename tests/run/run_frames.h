// SPDX-License-Identifier: MIT
// What the runs' tests read back: frames as the simulator logs them, with a run's polls folded so
// an order compares whatever the number of polls a busy machine made, and files whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/frame.h"

namespace run_test {

// A frame as the simulator logs it: "02 06 05 00 03".
inline std::string Frame(std::uint8_t code, std::int16_t value) {
    std::string text;
    for (std::uint8_t byte : frame::build(code, value)) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}
inline const std::string kStatus = Frame(frame::kStatus, -1);
inline const std::string kStop = Frame(frame::kChannels, 0);

// The frames with each run of polls as one "polls" entry.
inline std::vector<std::string> Folded(const std::vector<std::string>& frames) {
    std::vector<std::string> folded;
    for (const std::string& frame : frames) {
        const std::string entry = frame == kStatus ? "polls" : frame;
        if (entry == "polls" && !folded.empty() && folded.back() == "polls") continue;
        folded.push_back(entry);
    }
    return folded;
}

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace run_test
