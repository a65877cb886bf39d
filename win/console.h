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
// is neither. Waits for the reader: for what is said before the window opens.
bool WriteStandard(Stream stream, std::string_view text);

// A line for standard error (else the parent's console) from the window's or the device's
// thread: queued, and written by a thread of its own, so a reader that stops reading never
// holds up the window or the polls; what it leaves no room for is dropped and counted, and the
// count said when it reads again.
void SayOnStandardError(std::string line);

// WriteStandard, and when that finds nowhere, a box with the program's title: information for
// the output stream, a stop sign for the error stream.
void Tell(Stream stream, std::string_view text);

}  // namespace win
