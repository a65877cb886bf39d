// SPDX-License-Identifier: MIT
#include "core/operator_texts.h"

#include "text/error.h"

namespace core::texts {

std::string StandardErrorLine(std::string_view program, std::string_view said) {
    // The result owns its text, so neither view need outlive the call.
    std::string line(program);
    line += ": ";
    line += said;
    line += '\n';
    return line;
}

std::string ErrorDisplayText(std::exception_ptr escaped) {
    std::string message;
    try {
        // An exception_ptr does not show its type, so it is thrown again for the handlers to sort;
        // it must not be null.
        std::rethrow_exception(escaped);
    } catch (const text::Error& error) {
        message = error.what();
    } catch (...) {
    }
    return text::ErrorText(message);
}

}  // namespace core::texts
