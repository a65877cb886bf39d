// SPDX-License-Identifier: MIT
// Text from outside (live commands, option values, paths) made fit for a log line: it can
// neither drive the operator's terminal nor flood the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// What the log shows of an echoed command.
inline constexpr std::size_t kEchoChars = 80;

// Bytes outside printable ASCII as \xHH (ESC is \x1b), a backslash as \\; cut after `limit`
// characters of that, with "..." to show the cut.
std::string printable(std::string_view text, std::size_t limit = std::string::npos);

}  // namespace sim
