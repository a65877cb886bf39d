// SPDX-License-Identifier: MIT
// A picture written as a PNG file with the Windows Imaging Component, which every Windows has.
#pragma once

#include <cstdint>
#include <string>

namespace win {

// Writes `width` x `height` pixels, top row first, each 0x00RRGGBB (a 32-bit DIB's order), to
// `path`. On failure returns false with `error` saying why, and leaves no file behind.
bool WritePng(const std::wstring& path, int width, int height, const std::uint32_t* pixels,
              std::string& error);

}  // namespace win
