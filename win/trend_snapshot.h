// SPDX-License-Identifier: MIT
// A window's client area as it is drawn, its controls included, written as a PNG.
#pragma once

#include <windows.h>

#include <string>

namespace win {

// Each visible child draws itself (WM_PRINT) into one bitmap, which is written to `path`;
// false with `error` set, as a sentence.
bool SaveSnapshot(HWND window, const std::wstring& path, std::string& error);

}  // namespace win
