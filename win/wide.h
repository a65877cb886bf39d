// SPDX-License-Identifier: MIT
// UTF-8, which the program's own code speaks, and UTF-16, which the Win32 API speaks.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace win
