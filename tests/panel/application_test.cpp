// The guard every handler runs in: what reaches the error display, and that nothing escapes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <stdexcept>

#include "app/application.h"
#include "tests/panel/box_watcher.h"

namespace {

// Runs handlers that throw different things, or nothing, through the guard and checks the box each
// one leaves. The program's own errors show their words with a full stop added; anything else
// thrown gives a box with empty text.
TEST(Guard, ShowsWhatAHandlerThrowsAndReturnsNormally) {
    const struct {
        const char* name;
        std::function<void()> handler;
        // An empty string still expects a box, so it cannot stand for "no box" as nullptr does.
        const char* shown;  // nullptr: no box at all
    } cases[] = {
        {"the program's error", [] { throw app::Error("'x' is not a valid integer value"); },
         "'x' is not a valid integer value."},
        {"a conversion error", [] { throw app::ConvertError("bad"); }, "bad."},
        {"any other exception", [] { throw std::runtime_error("not for the operator"); }, ""},
        {"something not an exception", [] { throw 42; }, ""},
        {"a handler that returns", [] {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watcher for each case keeps the count below to that case's boxes.
        paneltest::BoxWatcher watcher;
        EXPECT_NO_THROW(app::guarded(c.handler)());
        if (c.shown == nullptr) {
            EXPECT_TRUE(watcher.boxes.empty());
            continue;
        }
        // ASSERT ends the test here, since boxes[0] would be out of range if no box came.
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, QString::fromUtf8(c.shown));
        EXPECT_EQ(watcher.boxes[0].title, QCoreApplication::applicationName());
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(watcher.boxes[0].buttons, QMessageBox::Ok);
    }
}

}  // namespace
