// SPDX-License-Identifier: MIT
#include "sim/printable.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Checks how raw bytes are turned into printable text of limited length. Each case pairs an input
// and a limit with the exact output: control and high bytes become \x and two hex digits, a
// backslash is doubled, and text that is cut ends in three dots.
struct Case {
    std::string name;
    std::string text;
    std::size_t limit;
    std::string shown;
};

class Printable : public testing::TestWithParam<Case> {};

TEST_P(Printable, EscapesAndCuts) {
    EXPECT_EQ(printable(GetParam().text, GetParam().limit), GetParam().shown);
}

// Leaves one place under the limit of 80. The four characters of an escape do not fit there, so it
// is left out whole.
const std::string kA79(79, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Printable,
    testing::Values(Case{"plain_text_as_it_is", "set 3 350 3100 -1", 80, "set 3 350 3100 -1"},
                    Case{"terminal_escape", "\x1b]0;title\x07x", 80, "\\x1b]0;title\\x07x"},
                    Case{"tab_del_and_high_bytes", std::string("\t\x7f\xff\xc3\xa9", 5), 80,
                         "\\x09\\x7f\\xff\\xc3\\xa9"},
                    Case{"nul_byte", std::string("a\0b", 3), 80, "a\\x00b"},
                    Case{"backslash_doubled", "a\\x1b", 80, "a\\\\x1b"},
                    Case{"exactly_the_limit_uncut", std::string(80, 'a'), 80, std::string(80, 'a')},
                    Case{"cut_after_the_limit", std::string(100, 'a'), 80,
                         std::string(80, 'a') + "..."},
                    Case{"escape_never_split_by_the_cut",
                         kA79 + "\x1b"
                                "b",
                         80, kA79 + "..."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sim
