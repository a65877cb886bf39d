// SPDX-License-Identifier: MIT
// The program's own error class: what a handler throws for the operator to read. The
// application shows its message in the standard error display; any other exception that
// escapes a handler is shown with an empty message.
#pragma once

#include <stdexcept>
#include <string>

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

}  // namespace text
