// SPDX-License-Identifier: MIT
// Feeds the bias conversion arbitrary text. It may only answer with a number or with the
// program's conversion error; decimal text must read as the number it spells, and the bias
// must be exactly the low 16 bits of an in-range value.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/bias_text.h"
#include "text/error.h"

namespace {

// Decimal text the plain way: blanks, an optional sign, digits, nothing else.
bool plain_decimal(std::string_view text, long long* value) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    long long magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    *value = text[0] == '-' ? -magnitude : magnitude;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool converted = false;
    std::int32_t value = 0;
    try {
        value = text::StrToInt(text);
        converted = true;
    } catch (const text::ConvertError&) {
    }

    long long expected = 0;
    if (plain_decimal(text, &expected)) {
        const bool fits = expected >= INT32_MIN && expected <= INT32_MAX;
        if (converted != fits || (fits && value != expected)) std::abort();
    }

    try {
        const std::int16_t bias = text::BiasFromText(text);
        if (!converted || value < text::kBiasMin || value > text::kBiasMax) std::abort();
        if (bias != static_cast<std::int16_t>(value)) std::abort();
    } catch (const text::ConvertError&) {
        if (converted && value >= text::kBiasMin && value <= text::kBiasMax) std::abort();
    }
    return 0;
}
