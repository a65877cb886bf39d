// SPDX-License-Identifier: MIT
// The application's standard error display: what reaches the operator, with which full stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <exception>
#include <stdexcept>

#include "app/application.h"
#include "tests/panel/box_watcher.h"
#include "text/error.h"

namespace {

// Checks how errors are worded for the operator, from the exception to the message box. The first
// test passes escaped exceptions to ShowException() and inspects the one box it opens; the second
// tests the full-stop rule of ErrorText() by itself.
TEST(ErrorDisplay, ShowsTheProgramsErrorsWithTheirMessageAndAnythingElseEmpty) {
    const struct {
        const char* name;
        // An exception_ptr can hold a thrown value of unrelated type, even an int, so one table
        // covers them.
        std::exception_ptr escaped;
        const char* shown;
    } cases[] = {
        {"the program's error",
         std::make_exception_ptr(text::Error("'x' is not a valid integer value")),
         "'x' is not a valid integer value."},
        {"a conversion error", std::make_exception_ptr(text::ConvertError("bad")), "bad."},
        {"any other exception", std::make_exception_ptr(std::runtime_error("not for the operator")),
         ""},
        {"something not an exception", std::make_exception_ptr(42), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made afresh before each call, so the count of one belongs to this case alone.
        paneltest::BoxWatcher watcher;
        EXPECT_NO_THROW(app::ShowException(c.escaped));
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(watcher.boxes[0].title, QCoreApplication::applicationName());
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(watcher.boxes[0].buttons, QMessageBox::Ok);
    }
}

// The last byte decides: '/' (0x2F) is just above '.' (0x2E) and gets a stop, '-' (0x2D) does not.
// The Korean ending is the byte 0x94, which must compare as unsigned to count as above.
TEST(ErrorText, AddsAFullStopAfterCharactersAboveIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"ends with a stop.", "ends with a stop."},
        {"ends with a bang!", "ends with a bang!"},  // '!' sorts below '.'
        {"ends with a dash -", "ends with a dash -"},
        {"ends with a slash /", "ends with a slash /."},
        {"ends in Korean 요", "ends in Korean 요."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(text::ErrorText(c.message), c.shown);
    }
}

}  // namespace
