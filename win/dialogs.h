// SPDX-License-Identifier: MIT
// The panel's modal boxes on Windows. MessageBoxW shows its text as given, never as markup, and
// its modal loop goes on dispatching the window's timer and posted messages, so polling and
// answers from the device go on under a box.
#pragma once

#include <windows.h>

#include <exception>
#include <string_view>

namespace win {

// The program's title: the caption of its own boxes.
inline constexpr std::string_view kTitle = "ledpanel";

enum class Icon : UINT {
    kInformation = MB_ICONINFORMATION,
    kWarning = MB_ICONWARNING,
    kStop = MB_ICONSTOP,
};

// A modal box with an OK button, owned by `owner` (nullptr: none); texts in UTF-8. `detail`,
// when given, is a second, separate line beneath the text: a paragraph of its own, since a
// message box has one text.
void ShowBox(HWND owner, Icon icon, std::string_view title, std::string_view text,
             std::string_view detail = {});

// The standard error display: the program's title, a stop sign, the message with its full stop
// (text::ErrorText). The program's own errors show their message, anything else an empty one.
void ShowException(HWND owner, std::exception_ptr escaped);

}  // namespace win
