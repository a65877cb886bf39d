// SPDX-License-Identifier: MIT
#include "win/wide.h"

#include <windows.h>

namespace win {

// Converts between UTF-8 and UTF-16 by calling the API twice: without a buffer to learn the
// length, then to fill a string of that size. Explicit lengths mean no terminator is needed or
// counted; empty input gives an empty string.
std::wstring Widen(std::string_view utf8) {
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    const int size = static_cast<int>(utf16.size());
    // For CP_UTF8 the last two arguments, default character and its flag, must be null.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

}  // namespace win
