// SPDX-License-Identifier: MIT
// The program's own error class: what a handler throws for the operator to read. The
// application shows its message in the standard error display; any other exception that
// escapes a handler is shown with an empty message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace text {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that does not read as the number it should be.
class ConvertError : public Error {
public:
    using Error::Error;
};

// The message as the standard error display shows it: a full stop is added when the message is
// not empty and its last character sorts above "." (any byte of a UTF-8 sequence does).
inline std::string ErrorText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
        text += '.';
    }
    return text;
}

}  // namespace text
