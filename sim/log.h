// SPDX-License-Identifier: MIT
// The simulator's log: one line per event on stderr, local time to the millisecond first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

void log_line(const std::string& text);

// Bytes as the log shows them: "02 10 FF FF 03".
std::string hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace sim
