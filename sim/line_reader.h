// SPDX-License-Identifier: MIT
// Live commands arrive on stdin one a line. Lines are bounded, so input without newlines costs
// memory and time in proportion to what arrives and no more.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Line_reader {
public:
    static constexpr std::size_t kMaxLine = 4096;  // bytes, the newline not counted

    struct Line {
        std::string text;  // without its newline
        bool too_long =
            false;  // dropped: no text, and the rest of it up to its newline is discarded
    };

    // The lines these bytes complete; a line that outgrows kMaxLine is reported at once, as
    // too long, not when its newline finally comes.
    std::vector<Line> feed(std::string_view bytes);

    // End of input: the last line, if it had no newline.
    std::optional<Line> finish();

private:
    std::string partial_;
    bool discarding_ = false;
};

}  // namespace sim
