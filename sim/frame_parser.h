// SPDX-License-Identifier: MIT
// Cuts the byte stream from the panel into request frames, and finds its way back to a
// frame start after noise, a torn frame or a frame without its ETX.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "sim/protocol.h"

namespace sim {

struct Request {
    std::uint8_t code = 0;
    std::int16_t value = 0;
    friend bool operator==(const Request&, const Request&) = default;
};

// Five bytes from an STX whose last byte is not ETX.
struct Malformed {
    std::array<std::uint8_t, kRequestSize> bytes{};
    friend bool operator==(const Malformed&, const Malformed&) = default;
};

// Bytes skipped while looking for an STX.
struct Stray {
    std::size_t count = 0;
    friend bool operator==(const Stray&, const Stray&) = default;
};

using Parsed = std::variant<Request, Malformed, Stray>;

class Frame_parser {
public:
    // What these bytes complete, in order.
    std::vector<Parsed> feed(std::span<const std::uint8_t> bytes);

    // The line went quiet in the middle of a frame: forget it; returns what was dropped.
    std::vector<std::uint8_t> expire();

    bool partial() const { return !pending_.empty(); }

private:
    std::vector<std::uint8_t> pending_;  // starts with STX, shorter than a frame
};

}  // namespace sim
