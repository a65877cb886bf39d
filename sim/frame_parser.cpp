// SPDX-License-Identifier: MIT
#include "sim/frame_parser.h"

#include <algorithm>
#include <utility>

namespace sim {

// Collects bytes from an STX until a whole frame is held, then emits a Request if the last one is
// ETX, otherwise a Malformed. An unfinished frame stays in pending_ for the next call, until
// expire() drops it; the stray count does not carry over.
std::vector<Parsed> Frame_parser::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Parsed> out;
    std::size_t stray = 0;
    auto end_stray = [&] {
        if (stray > 0) {
            out.emplace_back(Stray{stray});
            stray = 0;
        }
    };
    for (const std::uint8_t b : bytes) {
        if (pending_.empty() && b != kStx) {
            ++stray;
            continue;
        }
        end_stray();
        pending_.push_back(b);
        if (pending_.size() < kRequestSize) {
            continue;
        }
        if (pending_.back() == kEtx) {
            // Low byte first: 0xFA 0x00 is 250, and 0xFF 0xFF becomes -1.
            const auto value = static_cast<std::uint16_t>(pending_[2] | pending_[3] << 8);
            out.emplace_back(Request{pending_[1], static_cast<std::int16_t>(value)});
            pending_.clear();
            continue;
        }
        Malformed bad;
        std::copy(pending_.begin(), pending_.end(), bad.bytes.begin());
        out.emplace_back(bad);
        // The frame may have started later than we thought: retry from the next STX in it.
        const auto next = std::find(pending_.begin() + 1, pending_.end(), kStx);
        // At least the leading STX goes, so pending_ is again shorter than a frame, and empty if
        // it held no other STX.
        pending_.erase(pending_.begin(), next);
    }
    end_stray();
    return out;
}

std::vector<std::uint8_t> Frame_parser::expire() { return std::exchange(pending_, {}); }

}  // namespace sim
