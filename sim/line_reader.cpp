// SPDX-License-Identifier: MIT
#include "sim/line_reader.h"

#include <utility>

namespace sim {

// Splits a byte stream into lines across calls: partial_ carries an unfinished line from one feed
// to the next, and discarding_ marks one already reported as too long, whose remaining bytes are
// skipped up to its newline.
std::vector<Line_reader::Line> Line_reader::feed(std::string_view bytes) {
    std::vector<Line> lines;
    for (;;) {
        const auto eol = bytes.find('\n');
        const auto piece = bytes.substr(0, eol);
        if (!discarding_ && partial_.size() + piece.size() > kMaxLine) {
            partial_.clear();
            discarding_ = true;
            lines.push_back({{}, true});
        } else if (!discarding_) {
            partial_.append(piece);
        }
        if (eol == std::string_view::npos) {
            return lines;
        }
        if (!discarding_) {
            lines.push_back({std::exchange(partial_, {}), false});
        }
        discarding_ = false;
        bytes.remove_prefix(eol + 1);
    }
}

std::optional<Line_reader::Line> Line_reader::finish() {
    // An overlong line still being discarded was reported by feed, so it yields nothing here.
    const bool dropped = std::exchange(discarding_, false);
    if (dropped || partial_.empty()) {
        return std::nullopt;
    }
    return Line{std::exchange(partial_, {}), false};
}

}  // namespace sim
