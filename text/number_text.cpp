// SPDX-License-Identifier: MIT
#include "text/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace text {

namespace {
// Few enough digits to hide binary rounding: 0.1 prints as "0.1", not with the tail of its nearest
// double.
constexpr int kSignificant = 15;
}

// Writes plain decimal notation whatever the size, by taking the digits and exponent from
// scientific form and placing the point itself.
std::string FloatToText(double value, std::string_view decimal_point) {
    std::array<char, 64> buf{};
    // Infinities and NaN have no digits to lay out, so they leave here as to_chars spells them.
    if (!std::isfinite(value)) {
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
        return std::string(buf.data(), r.ptr);
    }
    if (value == 0) return "0";  // also for -0, which is no negative reading

    // d.dddddddddddddde[+-]x: the 15 significant digits and the power of ten of the first.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::scientific, kSignificant - 1);
    const std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    const auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

    std::string whole;
    std::string fraction;
    if (exponent < 0) {
        whole = "0";
        // For 0.0123 the exponent is -2, so one zero goes before the digits 123..., giving
        // "0.0123" once the trailing zeros are dropped.
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent + 1 >= static_cast<int>(digits.size())) {
        // The digits end before the units place: 1e20 has 15 digits and gets 6 more zeros.
        whole = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
    } else {
        // For 12.5 the exponent is 1, so two digits are whole and the rest is fraction.
        whole = digits.substr(0, static_cast<std::size_t>(exponent + 1));
        fraction = digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();

    // The digits came from the absolute value, so the sign is put back here.
    std::string text = value < 0 ? "-" : "";
    text += whole;
    if (!fraction.empty()) {
        text += decimal_point;
        text += fraction;
    }
    return text;
}

// The word is signed: -1500 gives -1.5 volts.
double VoltsFromWord(std::int16_t millivolts) {
    return static_cast<double>(static_cast<long double>(millivolts) * 0.001);
}

}  // namespace text
