// The program's own error class: what a handler throws for the operator to read.
// The application layer catches it at every handler boundary and shows it (app/application.h).
#pragma once

#include <stdexcept>
#include <string>

namespace app {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that does not read as the number it should be.
class ConvertError : public Error {
public:
    using Error::Error;
};

}  // namespace app
