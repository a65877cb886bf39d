// SPDX-License-Identifier: MIT
// The error display's text, which both windows show as it comes: the program's own errors with
// their message and full stop, anything else empty. Under Wine too.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "core/operator_texts.h"
#include "text/error.h"

namespace {

TEST(OperatorTexts, TheErrorDisplayShowsTheProgramsErrorsAndAnythingElseEmpty) {
    const struct {
        const char* name;
        std::exception_ptr escaped;
        const char* shown;
    } cases[] = {
        {"the program's error", std::make_exception_ptr(text::Error("'x' is not valid")),
         "'x' is not valid."},
        {"a conversion error", std::make_exception_ptr(text::ConvertError("bad")), "bad."},
        {"its own full stop", std::make_exception_ptr(text::Error("stopped.")), "stopped."},
        {"any other exception", std::make_exception_ptr(std::runtime_error("not for the operator")),
         ""},
        {"something not an exception", std::make_exception_ptr(42), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::texts::ErrorDisplayText(c.escaped), c.shown);
    }
    EXPECT_EQ(core::texts::StandardErrorLine("ledpanel", "port 2 is open"),
              "ledpanel: port 2 is open\n");
}

}  // namespace
