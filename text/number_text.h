// SPDX-License-Identifier: MIT
// Readings to caption text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// The value rounded to 15 significant digits, in plain decimal notation (never an exponent),
// trailing zeros dropped, no separator left for whole numbers, "-" for negatives, and
// `decimal_point` as the separator. No digit grouping.
std::string FloatToText(double value, std::string_view decimal_point = ".");

// A voltage word (mV) in volts. The product is formed in extended precision and then stored
// as a double; 15 significant digits hide the rounding of 0.001, so every word prints as its
// exact thousandths.
double VoltsFromWord(std::int16_t millivolts);

}  // namespace text
