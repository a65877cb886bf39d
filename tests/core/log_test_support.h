// SPDX-License-Identifier: MIT
// What the tests of the readings log and the events file share: a sample reply, the file's text,
// waiting for the writer thread, and a fixture with a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/reading.h"
#include "core/readings_log.h"
#include "tests/support/temp_dir.h"

namespace log_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Readings Sample() {
    Readings r;
    r.currents = {250, -5, 0, 32767, -32768, 1, 2, 3, 4, 5, 6, 7};
    r.volts = {3312, 12000, -5, 3300, 0, 1, 2, 3, 4, 5, 6, 32767};
    r.powers = {827, 0, -1, 30000, 5, 6, 7, 8, 9, 10, 11, 12};
    return r;
}

// Polls `done` until it holds, a minute at most: the writer thread is quick, a loaded machine (or
// Wine on one) not.
template <class Done>
bool Eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The next thing `log` (the readings log, the events file) tells, waiting for it a while.
template <class Log>
std::optional<core::Report> NextReport(Log& log) {
    std::optional<core::Report> report;
    Eventually([&] { return (report = log.TakeReport()).has_value(); });
    return report;
}

class LogFile : public ::testing::Test {
protected:
    test_support::TempDir dir_{"log"};
};

}  // namespace log_test
