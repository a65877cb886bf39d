// SPDX-License-Identifier: MIT
#include "win/dialogs.h"

#include <string>

#include "text/error.h"
#include "win/wide.h"

namespace win {

void ShowBox(HWND owner, Icon icon, std::string_view title, std::string_view text,
             std::string_view detail) {
    std::string message(text);
    if (!detail.empty()) message += "\n\n" + std::string(detail);
    MessageBoxW(owner, Widen(message).c_str(), Widen(title).c_str(),
                static_cast<UINT>(icon) | MB_OK);
}

void ShowException(HWND owner, std::exception_ptr escaped) {
    std::string message;
    try {
        std::rethrow_exception(escaped);
    } catch (const text::Error& error) {
        message = error.what();
    } catch (...) {
    }
    ShowBox(owner, Icon::kStop, kTitle, text::ErrorText(message));
}

}  // namespace win
