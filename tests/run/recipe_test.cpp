// SPDX-License-Identifier: MIT
// The run's recipe: the example as written in both its forms, paths from the recipe's folder,
// inline limits read as the limits file reads them, each kind of mistake at its line and column,
// and the duration text. Run on Linux and under Wine.
#include "run/recipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using run::Method;
using run::Recipe;
using run::RecipeError;
using std::chrono::hours;
using std::chrono::seconds;

// Binary mode keeps "\n" as one byte on Windows too, so a file read back can equal the literal it
// came from, as one.text is expected to. The temporary stream closes at the end of the statement,
// so the file is complete before the next line of a test reads it.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A path as the recipe holds it: UTF-8, joined as the system joins it.
std::string Utf8(const std::filesystem::path& path) {
    // u8string() gives UTF-8 whatever the system's own path encoding is. Its char8_t elements do
    // not convert to std::string by themselves, so the next line copies them one by one.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Builds both the paths handed to the reader and the paths expected back, so the two sides use the
// same separator on each system.
std::string In(const test_support::TempDir& dir, const std::string& name) {
    return Utf8(dir / name);
}

// For recipes that must be good. A mistake is recorded as a failure with its text and an empty
// Recipe comes back, so the calling test runs on. Tests therefore check sizes and optionals with
// ASSERT before they index or dereference the result.
Recipe Read(const std::string& path) {
    const run::RecipeRead read = run::ReadRecipe(path);
    if (const auto* error = std::get_if<RecipeError>(&read)) {
        ADD_FAILURE() << error->Text();
        return {};
    }
    return std::get<Recipe>(read);
}

// Whole settings compared by the text the limits file writes for them.
std::string LimitsText(const core::LimitsRead& read) {
    // An error becomes its own text instead of an exception, so a comparison with good settings
    // fails and prints the cause.
    if (const auto* error = std::get_if<core::LimitsFileError>(&read)) return error->Text();
    return core::LimitsFileText(std::get<core::LimitsSetting>(read));
}

// Written to disk as the limits file the recipes name, and as good.toml where a case needs a
// limits file without a mistake in it.
constexpr const char* kLimits = "[all]\ncurrent_mA = { low = 300, high = 400 }\n";

// The example recipe, word for word, and the same with steps in place of its one duration.
constexpr const char* kExample = R"(method = "ACC"
bias = 350
channels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
duration = "48h"             # also "90s", "15m", "1h30m"
limits = "limits.toml"       # or inline [all] / [channel.N] tables as in the limits file
log = "run-{date}-{time}.csv"
on_fail = "continue"         # or "stop"
)";

// The first step's bias of 300 differs from the recipe's 350, which shows that a step's own value
// wins. The durations, 1h and 47h, add up to the 48h of the other form, so one expectation of the
// total serves both.
constexpr const char* kSteps = R"(method = "ACC"
bias = 350
channels = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
limits = "limits.toml"       # or inline [all] / [channel.N] tables as in the limits file
log = "run-{date}-{time}.csv"
on_fail = "continue"         # or "stop"

[[step]]
bias = 300
duration = "1h"

[[step]]
bias = 350
duration = "47h"
)";

// Both forms are read from disk and go through one loop for what they share; only the steps are
// checked apart. The form with a single duration is expected to come out as one step that carries
// the recipe's method and bias.
TEST(Recipe, TheExampleReadsAsWrittenInBothForms) {
    const test_support::TempDir dir("recipe");
    Write(dir / "limits.toml", kLimits);
    Write(dir / "one.toml", kExample);
    Write(dir / "steps.toml", kSteps);
    const Recipe one = Read(In(dir, "one.toml"));
    const Recipe steps = Read(In(dir, "steps.toml"));
    for (const Recipe* recipe : {&one, &steps}) {
        EXPECT_EQ(recipe->channels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        // Channel n is bit n-1 of the mask, so channels 1 to 12 fill the low twelve bits.
        EXPECT_EQ(recipe->ChannelMask(), 0x0FFF);
        EXPECT_EQ(recipe->Duration(), hours(48));
        ASSERT_TRUE(recipe->limits.has_value());
        EXPECT_EQ(recipe->limits->path, In(dir, "limits.toml"));
        // The limits file is also read directly, and the two settings are compared as text, so no
        // limit has to be listed here.
        EXPECT_EQ(core::LimitsFileText(*recipe->limits),
                  LimitsText(core::ReadLimitsFile(In(dir, "limits.toml"))));
        // Reading only joins the folder to the name; {date} and {time} stay as placeholders in the
        // recipe.
        EXPECT_EQ(recipe->log, In(dir, "run-{date}-{time}.csv"));
        EXPECT_FALSE(recipe->stop_on_fail);
        // The example does not have this key, so this is the default. The empty strings below are
        // likewise what absent keys leave.
        EXPECT_EQ(recipe->device_lost_after, seconds(60));
        EXPECT_EQ(recipe->events, "");
        EXPECT_EQ(recipe->report, "");
        EXPECT_EQ(recipe->port, "");
    }
    ASSERT_EQ(one.steps.size(), 1u);
    EXPECT_EQ(one.steps[0].method, Method::kAcc);
    EXPECT_EQ(one.steps[0].bias, 350);
    EXPECT_EQ(one.steps[0].duration, hours(48));
    EXPECT_EQ(one.path, In(dir, "one.toml"));
    // The recipe keeps its source text byte for byte, comments included.
    EXPECT_EQ(one.text, kExample);
    ASSERT_EQ(steps.steps.size(), 2u);
    EXPECT_EQ(steps.steps[0].bias, 300);
    EXPECT_EQ(steps.steps[0].duration, hours(1));
    EXPECT_EQ(steps.steps[1].bias, 350);
    EXPECT_EQ(steps.steps[1].duration, hours(47));
}

// The recipe sits in a subfolder, so a path wrongly joined to the temporary folder would show. The
// out folder is never created: reading a recipe does not need it.
TEST(Recipe, TheOtherKeysStepDefaultsAndPathsFromTheRecipesFolder) {
    const test_support::TempDir dir("recipe");
    std::filesystem::create_directory(dir / "rig");
    const std::string absolute = In(dir, "report.json");
    // The absolute path goes between single quotes, a TOML literal string, because the backslashes
    // of a Windows path would be taken as escapes between double quotes.
    Write(dir / "rig" / "r.toml", R"(method = "APC"
channels = [12, 3]
events = "out/events.csv"
report = ')" + absolute + R"('
port = "ttyUSB0"
on_fail = "stop"
device_lost_after = "2m"
[[step]]
bias = -32768
duration = "90s"
[[step]]
method = "ACC"
bias = 65535
duration = "1d1s"
)");
    const Recipe recipe = Read(Utf8(dir / "rig" / "r.toml"));
    // The channels keep the order they were written in; the mask below cannot show it. Channel 12
    // is bit 11, 0x0800, and channel 3 is bit 2, 0x0004, together 0x0804.
    EXPECT_EQ(recipe.channels, (std::vector<int>{12, 3}));
    EXPECT_EQ(recipe.ChannelMask(), 0x0804);
    EXPECT_EQ(recipe.events, Utf8(dir / "rig" / "out/events.csv"));
    EXPECT_EQ(recipe.report, absolute);
    EXPECT_EQ(recipe.port, "ttyUSB0");  // a device's name, not a file of the recipe's
    EXPECT_TRUE(recipe.stop_on_fail);
    EXPECT_EQ(recipe.device_lost_after, seconds(120));
    EXPECT_FALSE(recipe.limits.has_value());
    ASSERT_EQ(recipe.steps.size(), 2u);
    EXPECT_EQ(recipe.steps[0].method, Method::kApc);  // the recipe's own method
    // The two steps' biases are the ends of the accepted range, -32768 and 65535. One further on
    // either side is refused in the table of mistakes.
    EXPECT_EQ(recipe.steps[0].bias, -32768);
    EXPECT_EQ(recipe.steps[1].method, Method::kAcc);
    EXPECT_EQ(recipe.steps[1].bias, 65535);
    // 1d1s is 86400 + 1 seconds, and the first step adds 90.
    EXPECT_EQ(recipe.Duration(), seconds(90 + 86401));
    // A recipe named without a folder keeps its paths as written: from the current folder.
    const Recipe here = std::get<Recipe>(run::ParseRecipe(
        "bias = 1\nchannels = [1]\nduration = \"1s\"\nlog = \"a.csv\"\n", "r.toml"));
    EXPECT_EQ(here.log, "a.csv");
}

TEST(Recipe, InlineLimitsAreReadAsTheSameTextInALimitsFile) {
    const std::string limits = R"(beep = true
[device]
silent_s = 2
[all]
current_mA = { low = 300, high = 400, warn_low = 330, warn_high = 370 }
delay_s = 1
[channel.5]
voltage_V = { low = 2.5, high = 3.6, hysteresis = 0.05 }
switch_off = true
)";
    // The recipe's own keys must come before the limits text: in TOML a key after a table header
    // belongs to that table, so they would otherwise land in [channel.5]. For the same reason beep
    // stands first in the limits.
    const run::RecipeRead read = run::ParseRecipe(
        "bias = 350\nchannels = [5]\nduration = \"1h\"\non_fail = \"stop\"\n" + limits, "r.toml");
    ASSERT_TRUE(std::holds_alternative<Recipe>(read)) << std::get<RecipeError>(read).Text();
    const Recipe& recipe = std::get<Recipe>(read);
    ASSERT_TRUE(recipe.limits.has_value());
    EXPECT_EQ(recipe.limits->path, "");  // inline: no file of their own
    EXPECT_TRUE(recipe.limits->beep);
    // The same text goes through the limits parser alone, and both results must write out alike.
    EXPECT_EQ(core::LimitsFileText(*recipe.limits),
              LimitsText(core::ParseLimits(limits, "limits.toml")));
    EXPECT_TRUE(recipe.stop_on_fail);
}

// The texts are parsed from memory under the name r.toml in the temporary folder; that file is
// never written. The folder still matters, because limits = "bad.toml" is looked up there.
TEST(Recipe, EachMistakeIsToldAtItsLineAndColumn) {
    const test_support::TempDir dir("recipe");
    // Deeper than toml11's recursion or its patience goes: refused at the 33rd level.
    const std::string deep_arrays = std::string(20000, '[') + std::string(20000, ']');
    // Each level opens with the five characters "{a = ". After "x = " the first brace is at column
    // 5, so the 33rd is at 5 + 32 * 5 = 165. In the array case the first bracket is at column 8
    // and the 33rd at 8 + 32 = 40.
    std::string deep_tables;
    for (int level = 0; level < 20000; ++level) deep_tables += "{a = ";
    deep_tables += "1" + std::string(20000, '}');
    Write(dir / "good.toml", kLimits);
    Write(dir / "bad.toml", "[all]\ncurrent_mA = { hihg = 1 }\n");
    // Lines and columns count from 1. A mistake with no place of its own, such as a missing key or
    // a file that cannot be opened, has 0 for both. With channels = [3, 4, 3] the column is 19,
    // the second 3, not the first.
    const struct {
        std::string text;
        int line;
        int column;
        const char* what;             // the start of what is said
        const char* file = "r.toml";  // the file the mistake is in
    } cases[] = {
        {"method = ACC\n", 1, 10, "not TOML: "},
        {"bias = 1\nbias = 2\n", 2, 8, "not TOML: "},
        {"bias = 1\nbiass = 350\n", 2, 1, "unknown key 'biass' (expected method, bias, "},
        {"publish = \"x\"\n", 1, 11, "'x' is not a broker's URL"},
        {"publish = \"mqtt://b/lab/#\"\n", 1, 11, "'mqtt://b/lab/#' is not a broker's URL"},
        {"rig = \"a/b\"\n", 1, 7, "the rig's name 'a/b' cannot hold '/'"},
        {"rig = 7\n", 1, 7, "rig must be a string"},
        {"rig = \"a\\u0000b\"\n", 1, 7, "a rig's name must be printable UTF-8"},
        {"rig = \"a\\nb\"\n", 1, 7, "a rig's name must be printable UTF-8"},
        {"publish = \"mqtt://b/lab\\u0000x\"\n", 1, 11, "the broker's URL must be printable UTF-8"},
        {"bias = " + deep_arrays + "\n", 1, 40, "nested deeper than 32 levels"},
        {"bias = 1\nx = " + deep_tables + "\n", 2, 165, "nested deeper than 32 levels"},
        {"# " + std::string(5000, '#') + "\n", 1, 4097, "this line is longer than 4096 bytes"},
        {"bias = 1e309\n", 1, 8, "bias is outside -32768..65535"},
        {"bias = 7e4\n", 1, 8, "bias 70000 is outside -32768..65535"},
        {"method = \"acc\"\n", 1, 10, "method must be \"ACC\" or \"APC\", not \"acc\""},
        {"method = 1\n", 1, 10, "method must be \"ACC\" or \"APC\", not a number"},
        {"bias = \"350\"\n", 1, 8, "bias must be a whole number, not a string"},
        {"bias = 350.5\n", 1, 8, "bias 350.5 is not a whole number"},
        {"bias = 65536\n", 1, 8, "bias 65536 is outside -32768..65535"},
        {"bias = -32769\n", 1, 8, "bias -32769 is outside -32768..65535"},
        {"bias = 99999999999999999999\n", 1, 8, "bias is outside -32768..65535"},
        {"channels = 5\n", 1, 12, "channels must be an array such as [1, 2, 3], not a number"},
        {"channels = []\n", 1, 12, "channels is empty"},
        {"channels = [1, 13]\n", 1, 16, "channel 13 is outside 1-12"},
        {"channels = [0]\n", 1, 13, "channel 0 is outside 1-12"},
        {"channels = [3, 4, 3]\n", 1, 19, "channel 3 is named twice"},
        {"channels = [1, \"2\"]\n", 1, 16, "channel must be a whole number, not a string"},
        {"bias = 1\nchannels = [1]\n", 0, 0, "names no duration and no [[step]] tables"},
        {"channels = [1]\nduration = \"1h\"\n", 0, 0, "names no bias"},
        {"bias = 1\nduration = \"1h\"\n", 0, 0, "names no channels"},
        {"bias = 1\nchannels = [1]\nduration = \"1h\"\n[[step]]\nbias = 2\nduration = \"1h\"\n", 3,
         1, "duration and [[step]] tables together: give one or the other"},
        {"duration = \"1h 30m\"\n", 1, 12,
         "duration \"1h 30m\" is not a time such as \"90s\", \"15m\", \"1h30m\" or \"48h\""},
        {"duration = \"30m1h\"\n", 1, 12, "duration \"30m1h\" is not a time such as"},
        {"duration = 90\n", 1, 12, "duration must be a string such as \"90s\""},
        {"duration = \"0h\"\n", 1, 12, "duration \"0h\" is zero"},
        {"duration = \"3653d\"\n", 1, 12, "duration \"3653d\" is longer than 10 years"},
        {"channels = [1]\n\n[[step]]\nduration = \"1h\"\n", 3, 1,
         "this step names no bias, nor does the recipe"},
        {"bias = 1\nchannels = [1]\n[[step]]\nbias = 2\n", 3, 1, "this step names no duration"},
        {"[[step]]\nbias = 1\nduration = \"1h\"\nhold = \"1h\"\n", 4, 1,
         "unknown key 'hold' (expected bias, duration or method)"},
        {"[[step]]\nbias = 1\nduration = \"1m\"\nmethod = \"CC\"\n", 4, 10,
         "method must be \"ACC\" or \"APC\", not \"CC\""},
        {"step = 3\n", 1, 8, "step must be [[step]] tables, not a number"},
        {"bias = 1\nchannels = [1]\nstep = []\n", 3, 8, "step is empty"},
        {"bias = 1\n[[step]]\nduration = \"3000d\"\n[[step]]\nduration = \"1000d\"\n", 5, 12,
         "the steps up to this one last longer than 10 years"},
        {"on_fail = \"halt\"\n", 1, 11, "on_fail must be \"continue\" or \"stop\", not \"halt\""},
        {"device_lost_after = \"soon\"\n", 1, 21, "device_lost_after \"soon\" is not a time"},
        {"device_lost_after = \"0s\"\n", 1, 21, "device_lost_after \"0s\" is zero"},
        {"log = \"run-{foo}.csv\"\n", 1, 7, "log may carry {date} and {time} only, not {foo}"},
        {"log = \"run-{date.csv\"\n", 1, 7, "log may carry {date} and {time} only, not {date.csv"},
        {"log = \"run}.csv\"\n", 1, 7, "log may carry {date} and {time} only, not }"},
        {"events = \"\"\n", 1, 10, "events is empty"},
        {"events = \"ev-{day}.csv\"\n", 1, 10,
         "events may carry {date} and {time} only, not {day}"},
        {"report = \"r-{time.json\"\n", 1, 10,
         "report may carry {date} and {time} only, not {time.json"},
        {"report = 1\n", 1, 10, "report must be a string, not a number"},
        {"port = false\n", 1, 8, "port must be a string, not true or false"},
        {"bias = 1\nchannels = [1]\nduration = \"1h\"\n[all]\ncurrent_mA = { low = 400, high = "
         "300 }\n",
         5, 22, "current_mA.low 400 is above high 300"},
        {"bias = 1\nchannels = [1]\nduration = \"1h\"\n[channel.13]\n", 4, 10,
         "channel 13 is outside 1-12"},
        {"bias = 1\nchannels = [1]\nduration = \"1h\"\nlimits = \"good.toml\"\nbeep = true\n", 4, 1,
         "limits names a file and the recipe has limits of its own"},
        {"bias = 1\nchannels = [1]\nduration = \"1h\"\nlimits = \"bad.toml\"\n", 2, 16,
         "unknown key 'hihg'", "bad.toml"},
        {"bias = 1\nchannels = [1]\nduration = \"1h\"\nlimits = \"none.toml\"\n", 0, 0,
         "cannot be read: ", "none.toml"},
    };
    // A text such as "bias = 350.5" also lacks channels and a duration, yet the wrong value is
    // what must be told: a mistake in what is written goes before what is missing.
    for (const auto& c : cases) {
        // The deeply nested texts run to tens of thousands of characters, so the trace is cut.
        SCOPED_TRACE(c.text.substr(0, 100));
        const run::RecipeRead read = run::ParseRecipe(c.text, In(dir, "r.toml"));
        // Stops the whole test at the first text that is accepted, since std::get below would
        // throw on it.
        ASSERT_TRUE(std::holds_alternative<RecipeError>(read));
        const RecipeError& error = std::get<RecipeError>(read);
        EXPECT_EQ(error.path, In(dir, c.file));
        EXPECT_EQ(error.in_limits_file, std::string(c.file) != "r.toml");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        // rfind from position 0 can only match at the very start, so this compares the beginning
        // and leaves the rest of the message free.
        EXPECT_EQ(error.what.rfind(c.what, 0), 0u) << error.what;
    }
}

TEST(Recipe, AMistakeNamesItsFileAndARecipeThatCannotBeReadSaysWhy) {
    const test_support::TempDir dir("recipe");
    // The one place where the whole sentence is compared, with the full list of expected keys: a
    // new recipe key has to be added here too.
    EXPECT_EQ(std::get<RecipeError>(run::ParseRecipe("bias = 1\nbiass = 2\n", "r.toml")).Text(),
              "the recipe 'r.toml', line 2, column 1: unknown key 'biass' (expected method, bias, "
              "channels, duration, [[step]], limits, log, events, report, port, on_fail, "
              "device_lost_after, publish, rig, or limits as in the limits file: beep, [device], "
              "[all], "
              "[channel.N])");
    Write(dir / "bad.toml", "[all]\ncurrent_mA = { hihg = 1 }\n");
    const RecipeError in_limits = std::get<RecipeError>(run::ParseRecipe(
        "bias = 1\nchannels = [1]\nduration = \"1h\"\nlimits = \"bad.toml\"\n", In(dir, "r.toml")));
    // The message names the limits file, not the recipe that points to it, and the line and column
    // are those in the limits file.
    EXPECT_EQ(in_limits.Text().rfind("the limits file '" + In(dir, "bad.toml") +
                                         "', line 2, column 16: unknown key 'hihg'",
                                     0),
              0u)
        << in_limits.Text();

    const std::string missing = In(dir, "none.toml");
    const RecipeError error = std::get<RecipeError>(run::ReadRecipe(missing));
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.Text(), "the recipe '" + missing +
                                "' cannot be read: " + std::generic_category().message(ENOENT));
    EXPECT_EQ(std::get<RecipeError>(run::ReadRecipe(dir.string())).what,
              "cannot be read: it is a folder");
    // toml11 takes about a second a megabyte: a file that could take it long is refused unread.
    std::string big;
    while (big.size() <= 128 * 1024) big += "# a line of its own\n";
    // Each line is 20 bytes, so the loop ends at 6554 lines, 131080 bytes, just 8 over the limit
    // of 131072. The lines are short and valid TOML, which leaves the size as the only reason to
    // refuse.
    Write(dir / "big.toml", big);
    EXPECT_EQ(std::get<RecipeError>(run::ReadRecipe(In(dir, "big.toml"))).what,
              "cannot be read: it is larger than 128 KB");
}

// The table gives text to seconds, and each accepted value also goes back through DurationText.
// The longest accepted is 3652d; 3653d is refused.
TEST(Recipe, DurationsReadAndWrittenLargestUnitFirst) {
    const struct {
        const char* text;
        long long seconds;  // 0: not a duration
    } cases[] = {
        {"90s", 90},     {"15m", 900},  {"1h30m", 5400},
        {"48h", 172800}, {"1d", 86400}, {"2h15m30s", 8130},
        {"1d1s", 86401}, {"0h1m", 60},  {"3652d", 3652 * 86400LL},
        {"", 0},         {"0s", 0},     {"0d0h", 0},
        {"30m1h", 0},    {"1h1h", 0},   {"1.5h", 0},
        {"1H", 0},       {"h", 0},      {"90", 0},
        {"-1s", 0},      {" 1s", 0},    {"1h 30m", 0},
        {"1w", 0},       {"3653d", 0},  {"99999999999999999999s", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<seconds> duration = run::ParseDuration(c.text);
        // Zero can mark a refusal without ambiguity, because ParseDuration refuses durations of
        // zero length such as "0s" as well.
        if (c.seconds == 0) {
            EXPECT_FALSE(duration.has_value());
            continue;
        }
        ASSERT_TRUE(duration.has_value());
        EXPECT_EQ(duration->count(), c.seconds);
        // The written text may differ from the one read, only the value must survive: "90s" is
        // written as "1m30s", which reads as 90 again.
        EXPECT_EQ(run::ParseDuration(run::DurationText(*duration)), duration);
    }
    // Zero can be written although ParseDuration would not read it back.
    EXPECT_EQ(run::DurationText(seconds(0)), "0s");
    EXPECT_EQ(run::DurationText(seconds(90)), "1m30s");
    EXPECT_EQ(run::DurationText(seconds(5400)), "1h30m");
    // Units that come to nothing are left out, so 48 hours is "2d" with no "0h" after it.
    EXPECT_EQ(run::DurationText(hours(48)), "2d");
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit.
    EXPECT_EQ(run::DurationText(seconds(90061)), "1d1h1m1s");
}

}  // namespace
