// SPDX-License-Identifier: MIT
// Text for the operator's terminal from a program without a console of its own: the standard
// handle when it leads somewhere (a pipe, a file, the shell that started it under Wine), else
// the console of the program that started it (cmd, PowerShell), else, for what must be seen, a
// box.
#pragma once

#include <string_view>

namespace win {

enum class Stream { kOutput, kError };

// Writes `text` (UTF-8) to the standard handle, else to the parent's console. False when there
// is neither.
bool WriteStandard(Stream stream, std::string_view text);

// WriteStandard, and when that finds nowhere, a box with the program's title: information for
// the output stream, a stop sign for the error stream.
void Tell(Stream stream, std::string_view text);

}  // namespace win
