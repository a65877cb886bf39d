// SPDX-License-Identifier: MIT
#include "core/json_number.h"

#include <cstdlib>
#include <string>

#include "text/number_text.h"

namespace core {

// Turns a value into log text and back into a JSON number. Text with no point, exponent, nan or
// inf and at most 15 characters, such as 400, becomes an integer; other text goes through strtod.
nlohmann::ordered_json LogDigits(double value) {
    const std::string text = text::FloatToText(value, ".");
    if (text.find_first_of(".eEni") == std::string::npos && text.size() < 16) {
        return std::stoll(text);
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace core
