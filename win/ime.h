// SPDX-License-Identifier: MIT
// The Korean input method for the text boxes, where it is installed.
#pragma once

namespace win {

// The description of the input method the panel's text boxes type with.
inline constexpr const wchar_t* kKoreanIme = L"한국어 입력 시스템 (IME 2000)";

// Makes the installed input method described as kKoreanIme the active one for this thread;
// nothing when none is installed.
void ActivateKoreanIme();

}  // namespace win
