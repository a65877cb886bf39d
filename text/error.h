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

// `message` with its first letter a capital: what standard error says as a clause ("cannot open
// ...") a box says as a sentence. Letters outside ASCII are left as they are.
inline std::string Capitalized(std::string message) {
    if (!message.empty() && message[0] >= 'a' && message[0] <= 'z') {
        message[0] = static_cast<char>(message[0] - 'a' + 'A');
    }
    return message;
}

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
