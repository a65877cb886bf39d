// SPDX-License-Identifier: MIT
// A picture written as a PNG file with the Windows Imaging Component, which every Windows has.
#pragma once

#include <cstdint>
#include <string>

namespace win {

// Writes `width` x `height` pixels, top row first, each 0x00RRGGBB (a 32-bit DIB's order), to
// `path`: to a new file in its folder first, which takes the name only once it is complete. A
// name that is not a file on a disk ("COM2.png" may be serial port 2) is refused before anything
// is written. On failure returns false with `error` saying why (the system's words), and leaves
// the file that had the name as it was and no new one.
bool WritePng(const std::wstring& path, int width, int height, const std::uint32_t* pixels,
              std::string& error);

}  // namespace win
