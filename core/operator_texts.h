// SPDX-License-Identifier: MIT
// What the panel says to the operator in its boxes and on standard error, in one place for both
// windows: each window only shows these, in its own boxes.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace core::texts {

// The box of a bias setup the device did not acknowledge; its cause goes beneath the text.
inline constexpr std::string_view kSetupWarningTitle = "LED Driver Failed";
inline constexpr std::string_view kSetupWarningText = "LED Driver 의 연결상태를 확인해 주십시요.";

// The caption of the box that says logging has stopped or rows were lost (LogReport::text).
inline constexpr std::string_view kLogReportTitle = "Readings log";

// One line for standard error: "<program>: <said>\n".
std::string StandardErrorLine(std::string_view program, std::string_view said);

// What the standard error display shows for whatever escaped a handler: the program's own
// errors (text::Error) their message, anything else an empty one; with its full stop
// (text::ErrorText).
std::string ErrorDisplayText(std::exception_ptr escaped);

}  // namespace core::texts
