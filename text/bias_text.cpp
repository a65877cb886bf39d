// SPDX-License-Identifier: MIT
#include "text/bias_text.h"

#include <optional>
#include <string>

#include "text/error.h"

namespace text {
namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

bool is_decimal(char c) { return c >= '0' && c <= '9'; }

// Takes the digits after the prefix; a prefix with nothing behind it is refused.
std::optional<std::int32_t> parse_hex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        const auto d = hex_digit(c);
        if (!d) return std::nullopt;
        // Counts from the first digit that is not 0, so "0000000012" has two significant digits
        // and passes, while "123456789" has nine and is refused before the shift could push bits
        // out of the top.
        if (significant > 0 || *d != 0) ++significant;  // leading zeros carry no value
        if (significant > 8) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(*d);
    }
    // "FFFFFFFF" becomes -1 and "80000000" becomes -2147483648.
    return static_cast<std::int32_t>(value);  // the 32-bit pattern, two's complement
}

std::optional<std::int32_t> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative side reaches one further, so the limit depends on the sign.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (!is_decimal(c)) return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit) return std::nullopt;
    }
    // Negated while still 64 bits wide, since 2147483648 itself does not fit in 32.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Only spaces are skipped, and only in front: a tab or a trailing space is refused. A sign goes
// with decimal digits alone, so "-$5" reaches parse_decimal and fails at the "$".
std::optional<std::int32_t> parse(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) return parse_hex(text.substr(prefix.size()));
    }
    return parse_decimal(text);
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::int32_t StrToInt(std::string_view text) {
    const auto value = parse(text);
    if (!value) throw ConvertError(quoted(text) + " is not a valid integer value");
    return *value;
}

std::int16_t BiasFromText(std::string_view text) {
    const std::int32_t bias = StrToInt(text);
    // Hex text is held to the same range after conversion: "$FFFF" is 65535 and passes,
    // "$FFFFFFFF" is -1 and passes too, "$10000" is 65536 and is refused.
    if (bias < kBiasMin || bias > kBiasMax) {
        throw ConvertError(quoted(text) + " is not a valid bias: it must lie between " +
                           std::to_string(kBiasMin) + " and " + std::to_string(kBiasMax));
    }
    // 65535 and -1 both give -1, and 40000 gives -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bias));  // its low 16 bits
}

}  // namespace text
