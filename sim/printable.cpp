// SPDX-License-Identifier: MIT
#include "sim/printable.h"

#include <cstdio>

namespace sim {

// Escapes one character at a time and appends a form only if it fits whole, so the limit cannot
// split an escape; the "..." comes on top of the limit.
std::string printable(std::string_view text, std::size_t limit) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Room for the longest form, such as \x1b, and its terminator.
        char form[5] = {c, '\0'};
        if (byte < 0x20 || byte >= 0x7F) {
            std::snprintf(form, sizeof form, "\\x%02x", byte);
        } else if (c == '\\') {
            form[1] = '\\';
        }
        const std::string_view shown(form);
        if (out.size() + shown.size() > limit) {
            return out + "...";
        }
        out += shown;
    }
    return out;
}

}  // namespace sim
