// SPDX-License-Identifier: MIT
#include "win/dialogs.h"

#include <string>

#include "core/operator_texts.h"
#include "win/wide.h"

namespace win {

// Joins a non-empty detail to the text with a blank line between, then shows the two as one modal
// message; an escaped exception is first turned into display text and takes the same path.
void ShowBox(HWND owner, Icon icon, std::string_view title, std::string_view text,
             std::string_view detail) {
    std::string message(text);
    if (!detail.empty()) message += "\n\n" + std::string(detail);
    MessageBoxW(owner, Widen(message).c_str(), Widen(title).c_str(),
                static_cast<UINT>(icon) | MB_OK);
}

void ShowException(HWND owner, std::exception_ptr escaped) {
    ShowBox(owner, Icon::kStop, kTitle, core::texts::ErrorDisplayText(escaped));
}

}  // namespace win
