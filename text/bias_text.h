// SPDX-License-Identifier: MIT
// Reading the operator's bias text.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

// The text as a 32-bit integer: leading blanks, then either an optional sign and decimal
// digits (-2147483648..2147483647), or one of "$", "x", "X", "0x", "0X" and at most 8
// significant hex digits taken as a 32-bit two's-complement pattern; nothing after.
// Throws ConvertError "'<text>' is not a valid integer value" otherwise.
std::int32_t StrToInt(std::string_view text);

// The bias values the 16-bit frame value can carry, signed or unsigned.
inline constexpr std::int32_t kBiasMin = -32768;
inline constexpr std::int32_t kBiasMax = 65535;

// The bias the text names, as the frame carries it (its low 16 bits). Throws
// ConvertError for text StrToInt refuses, and for a value outside kBiasMin..kBiasMax,
// which would otherwise be cut to a bias the operator never asked for.
std::int16_t BiasFromText(std::string_view text);

}  // namespace text
