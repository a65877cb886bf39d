// SPDX-License-Identifier: MIT
#include "sim/options.h"

#include <gtest/gtest.h>

#include <functional>

namespace sim {
namespace {

// Runs argument lists through parse_options and checks which side of the returned variant they end
// on. Two tables drive the tests: accepted lists come with a callback that inspects the resulting
// Options, refused ones with a fragment that the error message must contain. Taking a vector lets
// the tables write arguments as braced lists. Fault options are not checked as separate fields but
// as a list of texts in the form of live commands.
std::variant<Options, Option_error> parse(std::vector<std::string_view> args) {
    return parse_options(args);
}

struct Good {
    std::string name;
    // These are views, so the text must outlive the test run; the string literals in the table do.
    std::vector<std::string_view> args;
    // A callback lets each case check just the fields it is about.
    std::function<void(const Options&)> check;
};

class OptionsGood : public testing::TestWithParam<Good> {};

TEST_P(OptionsGood, Parse) {
    const auto r = parse(GetParam().args);
    // The assertion ends the test on a refusal, so the std::get below cannot throw. The message
    // after it is evaluated only on failure, when the variant holds the error.
    ASSERT_TRUE(std::holds_alternative<Options>(r)) << std::get<Option_error>(r).message;
    GetParam().check(std::get<Options>(r));
}

using std::chrono::milliseconds;
using Faults = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsGood,
    testing::Values(Good{"defaults",
                         {},
                         [](const Options& o) {
                             EXPECT_EQ(o.seed, 1u);
                             EXPECT_EQ(o.latency, milliseconds(15));
                             EXPECT_TRUE(o.pacing);
                             EXPECT_TRUE(o.link.empty());
                             EXPECT_TRUE(o.faults.empty());
                         }},
                    Good{"values",
                         {"--seed", "99", "--latency=40", "--link", "/tmp/x"},
                         [](const Options& o) {
                             // A value may be the next argument or follow an equals sign; this
                             // case mixes both spellings.
                             EXPECT_EQ(o.seed, 99u);
                             EXPECT_EQ(o.latency, milliseconds(40));
                             EXPECT_EQ(o.link, "/tmp/x");
                         }},
                    Good{"no_pacing_drops_latency",
                         {"--no-pacing"},
                         [](const Options& o) {
                             EXPECT_FALSE(o.pacing);
                             // Turning pacing off also takes the default latency from 15 ms to 0.
                             // An explicit latency survives, as the next case shows with 250 given
                             // before --no-pacing.
                             EXPECT_EQ(o.latency, milliseconds(0));
                         }},
                    Good{"no_pacing_with_latency",
                         {"--latency", "250", "--no-pacing"},
                         [](const Options& o) { EXPECT_EQ(o.latency, milliseconds(250)); }},
                    Good{"faults_as_live_commands",
                         {"--nak", "--silent", "--silent-status", "--short-status", "87", "--flood",
                          "2000", "--long-ack", "40", "--garbage", "3", "--drop-every", "2",
                          "--open-led", "1", "--short-led=12", "--set", "3=350,3100,1085"},
                         [](const Options& o) {
                             // The commands keep the order of the arguments. A bare flag gains
                             // "on", --open-led and --short-led lose their "-led", and
                             // 3=350,3100,1085 becomes four numbers separated by spaces.
                             EXPECT_EQ(o.faults,
                                       (Faults{"nak on", "silent on", "silent-status on",
                                               "short-status 87", "flood 2000", "long-ack 40",
                                               "garbage 3", "drop-every 2", "open 1", "short 12",
                                               "set 3 350 3100 1085"}));
                         }},
                    Good{"seed_beyond_the_signed_range",
                         {"--seed", "9223372036854775808"},
                         [](const Options& o) { EXPECT_EQ(o.seed, 1ull << 63); }},
                    Good{"counts_take_off_as_live_commands_do",
                         {"--short-status", "off", "--garbage=off"},
                         [](const Options& o) {
                             EXPECT_EQ(o.faults, (Faults{"short-status off", "garbage off"}));
                         }},
                    Good{"help", {"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }}),
    [](const auto& info) { return info.param.name; });

struct Bad {
    std::vector<std::string_view> args;
    std::string says;  // the message names what is wrong
};

class OptionsBad : public testing::TestWithParam<Bad> {};

TEST_P(OptionsBad, ExplainsTheError) {
    const auto r = parse(GetParam().args);
    ASSERT_TRUE(std::holds_alternative<Option_error>(r));
    // The fragment may stand anywhere in the message, so the wording around it can change without
    // breaking the case.
    EXPECT_NE(std::get<Option_error>(r).message.find(GetParam().says), std::string::npos)
        << std::get<Option_error>(r).message;
}

// Several cases sit just outside a limit: latency 10001, channels 0 and 13, and a seed of 2 to the
// power 64, one more than 64 bits hold. "3,1=2,3" has the right number of values but its
// separators in the wrong places. A value given to a flag is refused in two ways: --nak=1 as an
// unknown option, --no-pacing=1 with a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsBad,
    testing::Values(
        Bad{{"--seed", "abc"}, "--seed"}, Bad{{"--seed", "-1"}, "--seed"}, Bad{{"--seed"}, "needs"},
        Bad{{"--latency", "-5"}, "--latency"}, Bad{{"--latency", "10001"}, "--latency"},
        Bad{{"--link"}, "needs a path"}, Bad{{"--short-status", "-1"}, "'-1'"},
        Bad{{"--short-status", "x"}, "--short-status: expects a number 0..65535 or off, got 'x'"},
        Bad{{"--seed", "18446744073709551616"}, "--seed: expects a number 0..18446744073709551615"},
        Bad{{"--flood"}, "--flood"}, Bad{{"--drop-every", "0"}, "--drop-every"},
        Bad{{"--garbage", "1e3"}, "'1e3'"}, Bad{{"--open-led", "13"}, "'13'"},
        Bad{{"--short-led", "0"}, "'0'"}, Bad{{"--set", "3=1,2"}, "CH=MA,MV,MW"},
        Bad{{"--set", "3,1=2,3"}, "CH=MA,MV,MW"}, Bad{{"--set", "13=1,2,3"}, "channel"},
        Bad{{"--set", "1=1,2,40000"}, "-32768..32767"}, Bad{{"--nak=1"}, "unknown option"},
        Bad{{"--no-pacing=1"}, "--no-pacing takes no value"},
        Bad{{"--verbose"}, "unknown option '--verbose'"},
        Bad{{"extra"}, "unknown option 'extra'"}));

}  // namespace
}  // namespace sim
