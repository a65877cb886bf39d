// SPDX-License-Identifier: MIT
#include "win/ime.h"

#include <windows.h>

#include <imm.h>  // after windows.h, which it needs

#include <cwchar>
#include <vector>

namespace win {

// Counts the keyboard layouts, fetches them, and activates the first whose input method
// description equals kKoreanIme exactly; the second call's count trims the list, and a layout
// without a description is passed over.
void ActivateKoreanIme() {
    const int count = GetKeyboardLayoutList(0, nullptr);
    if (count <= 0) return;
    std::vector<HKL> layouts(static_cast<std::size_t>(count));
    layouts.resize(static_cast<std::size_t>(GetKeyboardLayoutList(count, layouts.data())));
    for (HKL layout : layouts) {
        wchar_t description[256] = {};
        if (ImmGetDescriptionW(layout, description, 255) > 0 &&
            std::wcscmp(description, kKoreanIme) == 0) {
            ActivateKeyboardLayout(layout, 0);
            return;
        }
    }
}

}  // namespace win
