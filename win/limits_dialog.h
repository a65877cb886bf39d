// SPDX-License-Identifier: MIT
// "Limits...": a modal dialog, made in code, with the limits of the 12 channels as a table of
// text boxes (core/limits_table.h says what they mean and what is wrong with them). Save
// writes the limits file whole; the dialog stays up while there is something wrong or the
// file cannot be written.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/limits_file.h"

namespace win {

// Shows `current` for editing, numbers with `decimal_point`, owned by `owner`; the limits as
// saved (with the path they were saved to), or nothing when cancelled.
std::optional<core::LimitsSetting> EditLimits(HINSTANCE instance, HWND owner,
                                              const core::LimitsSetting& current,
                                              const std::string& decimal_point);

}  // namespace win
