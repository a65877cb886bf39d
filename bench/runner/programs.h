// SPDX-License-Identifier: MIT
// The programs the runner drives: they sit beside it in the build's bin folder, and their
// stderr goes to one log, away from the table.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace bench {

class Programs {
public:
    // The folder of the running program; BENCH_LOG names the log (default /dev/null).
    static Programs beside_this_one();

    bool has(const std::string& name) const;
    std::string path(const std::string& name) const;
    const std::string& log() const { return log_; }
    // A folder beside the build's bin folder for the files the runner hands the windows (limits
    // files, events files); made when missing.
    std::filesystem::path files() const;

    // `name` with `args` and `env`, stdout a pipe, stderr to the log.
    test_support::Launch launch(const std::string& name, const std::vector<std::string>& args = {},
                                const std::map<std::string, std::string>& env = {}) const;

private:
    std::filesystem::path bin_;
    std::string log_;
};

// A window program's environment: the offscreen platform, and port 2 at `port` when given. Its
// configuration folder is an empty one of the runner's, so no user's own limits file is read: a
// panel has limits only when the runner gives it a file.
std::map<std::string, std::string> window_env(const std::string& port);

// The words of one line the programs print.
std::vector<std::string> words(const std::string& line);

}  // namespace bench
