// SPDX-License-Identifier: MIT
// The limits file: its grammar, each kind of mistake at its line and column, the text it is
// written as and read back from, and a save that fails leaving the old file as it was. Run on
// Linux and under Wine.
#include "core/limits_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <variant>

#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

using core::LimitsFileError;
using core::LimitsSetting;
using core::Quantity;
using std::chrono::milliseconds;

// A configuration as one line per channel and quantity that has anything, for comparing whole
// configurations with a readable difference.
std::string Dump(const core::LimitsConfig& config) {
    // Numbers go out with the stream's default six significant digits, so 12345678901234567.0
    // appears as 1.23457e+16 and two dumps are compared to that precision.
    std::ostringstream out;
    // An unset side prints as "-", which keeps "no limit" apart from a limit of 0.
    const auto side = [&out](const std::optional<double>& v) {
        if (v) {
            out << *v;
        } else {
            out << "-";
        }
        out << " ";
    };
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        // A quantity without limits still gets its line, as four dashes, so a limit that appears
        // or goes missing shows up as a changed line and not as a shifted one.
        for (Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
            const core::Limit& l = config.Of(channel, q);
            out << channel << " " << core::NameOf(q) << ": ";
            // The commas run left to right, so the order is fail low, fail high, warn low, warn
            // high. Channel 1's current in the example starts "300 400 330 370", and "latch 10" at
            // the end means fail latches and warning does not.
            side(l.fail.low), side(l.fail.high), side(l.warning.low), side(l.warning.high);
            out << "delay " << l.delay.count() << " hyst " << l.hysteresis << " latch "
                << l.latch_fail << l.latch_warning << "\n";
        }
        out << channel << " off " << config.channels[std::size_t(channel - 1)].switch_off << "\n";
    }
    // No silence time prints as -1, where 0 would look like a time set to zero.
    out << "silence " << (config.silence ? config.silence->count() : -1) << "\n";
    return out.str();
}

// For texts that must be valid. A parse error is recorded as a failure with its full message, and
// an empty setting is returned so that the caller's checks run on; std::get on the error would
// throw instead. The name given here is not opened, it just comes back as the setting's path.
LimitsSetting Parsed(const std::string& text) {
    const core::LimitsRead read = core::ParseLimits(text, "limits.toml");
    if (const auto* error = std::get_if<LimitsFileError>(&read)) {
        ADD_FAILURE() << error->Text();
        return {};
    }
    return std::get<LimitsSetting>(read);
}

// ExampleConfig below is this text's counterpart, built by hand, so change the two together.
// Channel 5 names a current band without a warning band, and there is no [device] table, so the
// silence time must come from the default.
constexpr const char* kExample = R"(# every channel
[all]
current_mA = { low = 300, high = 400, warn_low = 330, warn_high = 370 }
voltage_V = { low = 2.5, high = 3.6 }
delay_s = 1.0
switch_off = true          # a channel that fails is switched off

# channel 5 differs
[channel.5]
current_mA = { low = 100, high = 400 }
)";

// The example every operator starts from, as the judge is to take it.
core::LimitsConfig ExampleConfig() {
    // Filled in without the parser, so that comparing the two really checks what the parser makes
    // of the text.
    core::LimitsConfig config;
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        core::Limit& current = config.Of(channel, Quantity::kCurrent);
        current.fail = {300, 400};
        current.warning = {330, 370};
        config.Of(channel, Quantity::kVoltage).fail = {2.5, 3.6};
        // delay_s belongs to the channel and not to one quantity, so power gets the delay too
        // although it has no limits here.
        for (core::Limit& limit : config.channels[std::size_t(channel - 1)].quantities) {
            limit.delay = milliseconds(1000);
        }
        config.channels[std::size_t(channel - 1)].switch_off = true;
    }
    // Has to follow the loop, which gives channel 5 the values of [all]. The warning band is
    // emptied because a channel's current_mA replaces the whole table from [all]: 330..370 is not
    // inherited next to 100..400.
    config.Of(5, Quantity::kCurrent).fail = {100, 400};
    config.Of(5, Quantity::kCurrent).warning = {};
    config.silence = milliseconds(5000);  // the file names none
    return config;
}

// The whole configuration is compared through Dump, and what lies outside it (beep, path, whether
// there is something to judge) is checked by itself.
TEST(LimitsFile, TheExampleReadsAsWritten) {
    const LimitsSetting setting = Parsed(kExample);
    EXPECT_EQ(Dump(setting.config), Dump(ExampleConfig()));
    EXPECT_FALSE(setting.beep);
    EXPECT_EQ(setting.path, "limits.toml");
    EXPECT_TRUE(setting.Any());
}

// A key under [channel.N] takes the place of the same key in [all], and keys it leaves out are
// inherited. A quantity's table counts as one key and is not merged inside, which is why the empty
// power_mW of channel 12 removes the limit of 1500.
TEST(LimitsFile, AChannelReplacesAllKeyByKeyAndTheRestIsRead) {
    const LimitsSetting setting = Parsed(R"(beep = true
[device]
silent_s = 2.5
[all]
current_mA = { low = 300, high = 400 }
power_mW = { high = 1500, hysteresis = 20, latch = false, latch_warning = true }
delay_s = 1
switch_off = true
[channel.3]
delay_s = 0.25
switch_off = false
voltage_V = { warn_high = 3.3 }
[channel.12]
power_mW = {}
)");
    EXPECT_TRUE(setting.beep);
    ASSERT_TRUE(setting.config.silence.has_value());
    EXPECT_EQ(*setting.config.silence, milliseconds(2500));
    const core::LimitsConfig& c = setting.config;
    // Channel 3 keeps [all]'s current and power, with its own delay and switch-off.
    EXPECT_EQ(c.Of(3, Quantity::kCurrent).fail.low, 300);
    // 0.25 s is 250 ms, and it also applies to the current and power bands that channel 3
    // inherits, not just to the voltage band it names itself.
    EXPECT_EQ(c.Of(3, Quantity::kCurrent).delay, milliseconds(250));
    EXPECT_EQ(c.Of(3, Quantity::kPower).delay, milliseconds(250));
    // The channels array counts from 0 while Of() takes the channel number, so index 2 is channel
    // 3 and index 3 further down is channel 4.
    EXPECT_FALSE(c.channels[2].switch_off);
    // A warning limit may stand alone: one side is set and the fail band stays unset.
    EXPECT_EQ(c.Of(3, Quantity::kVoltage).warning.high, 3.3);
    EXPECT_FALSE(c.Of(3, Quantity::kVoltage).fail.Set());
    // Another channel has [all]'s, the quantity's own keys read.
    const core::Limit& power = c.Of(4, Quantity::kPower);
    EXPECT_EQ(power.fail.high, 1500);
    EXPECT_FALSE(power.fail.low.has_value());
    EXPECT_EQ(power.hysteresis, 20);
    EXPECT_FALSE(power.latch_fail);
    EXPECT_TRUE(power.latch_warning);
    EXPECT_EQ(c.Of(4, Quantity::kCurrent).delay, milliseconds(1000));
    EXPECT_TRUE(c.channels[3].switch_off);
    EXPECT_FALSE(c.Of(4, Quantity::kVoltage).Set());
    // An empty table there is no limits for that quantity.
    EXPECT_FALSE(c.Of(12, Quantity::kPower).Set());
    // Emptying power leaves channel 12's other quantities as [all] has them.
    EXPECT_TRUE(c.Of(12, Quantity::kCurrent).Set());
    // Defaults for what a quantity's table leaves out.
    EXPECT_TRUE(c.Of(1, Quantity::kCurrent).latch_fail);
    EXPECT_FALSE(c.Of(1, Quantity::kCurrent).latch_warning);
    EXPECT_EQ(c.Of(1, Quantity::kCurrent).hysteresis, 0);
}

// A silent_s of 0 clears the optional instead of storing 0 ms, while leaving the key out gives the
// default. So a zero and a missing key mean different things, and the writer has to keep them
// apart.
TEST(LimitsFile, NoSilenceWhenTheFileSaysZeroAndNothingToJudgeInAnEmptySetting) {
    const LimitsSetting quiet = Parsed("[device]\nsilent_s = 0\n");
    EXPECT_FALSE(quiet.config.silence.has_value());
    EXPECT_FALSE(quiet.Any());
    EXPECT_TRUE(Parsed("").config.silence.has_value());  // an empty file still watches the device
    EXPECT_FALSE(LimitsSetting{}.Any());
}

TEST(LimitsFile, EachMistakeIsToldAtItsLineAndColumn) {
    // Deeper than toml11's recursion or its patience goes, or a line too long for it: each
    // refused before toml11 reads it.
    std::string deep_tables, wide_table, deep_key = "a";
    // Opened and closed 20000 times, so depth is the one thing wrong with it. After "current_mA =
    // " the first brace is at column 14 and each further one 5 columns on, which puts the 33rd,
    // the first one too deep, at 14 + 32 * 5 = 174. For the plain arrays after "delay_s = " the
    // same count gives 11 + 32 = 43.
    for (int level = 0; level < 20000; ++level) deep_tables += "{a = ";
    deep_tables += "1" + std::string(20000, '}');
    // One level deep but at least 8 bytes a key, so 5000 keys pass the line limit of 4096 bytes.
    // The error is placed at the first byte too many, column 4097.
    for (int key = 0; key < 5000; ++key) wide_table += "k" + std::to_string(key) + " = 1, ";
    // Makes 41 parts joined by dots. Part n starts at column 2n - 1, so the dot after part 32 is
    // at column 64, where the error is expected; in a table header the opening bracket moves it to
    // 65.
    for (int level = 0; level < 40; ++level) deep_key += ".a";
    // Two of the cases sit on the hysteresis rule, at most half the band's width: 300..400 allows
    // 50, so 100 is refused, and 330..370 allows 20, so 20.5 is just too much.
    const struct {
        std::string text;
        // Line and column count from 1. An unknown key is placed at the key and a bad value at the
        // value: in the first case 15 characters lead up to low and "low = 300, " takes 11 more,
        // so hihg starts at 27. With low = 400 above high, the error is at the 400, column 22.
        int line;
        int column;
        const char* what;  // the start of what is said
    } cases[] = {
        {"[all]\ncurrent_mA = { low = 300, hihg = 400 }\n", 2, 27, "unknown key 'hihg'"},
        {"colour = 1\n", 1, 1, "unknown key 'colour'"},
        {"[all]\nhigh = 3\n", 2, 1, "unknown key 'high'"},
        {"[device]\nsilence = 3\n", 2, 1, "unknown key 'silence'"},
        {"[all]\ncurrent_mA = { low = 400, high = 300 }\n", 2, 22,
         "current_mA.low 400 is above high 300"},
        {"[channel.2]\nvoltage_V = { warn_low = 3.4, warn_high = 3.2 }\n", 2, 26,
         "voltage_V.warn_low 3.4 is above warn_high 3.2"},
        {"[all]\ncurrent_mA = { low = 300, high = 400, warn_low = 250 }\n", 2, 50,
         "current_mA.warn_low 250 is outside the fail band"},
        {"\n[channel.13]\ndelay_s = 1\n", 2, 10, "channel 13 is outside 1-12"},
        {"[channel.0]\n", 1, 10, "channel 0 is outside 1-12"},
        {"[channel.x]\n", 1, 10, "'x' is not a channel number"},
        {"[all]\nvoltage_V = { low = nan }\n", 2, 21, "voltage_V.low is not a finite number"},
        {"[all]\npower_mW = { high = inf }\n", 2, 21, "power_mW.high is not a finite number"},
        {"[all]\ndelay_s = \"1\"\n", 2, 11, "delay_s must be a number, not a string"},
        {"[all]\ndelay_s = -1\n", 2, 11, "delay_s is negative"},
        {"[all]\nswitch_off = 1\n", 2, 14, "switch_off must be true or false, not a number"},
        {"beep = \"yes\"\n", 1, 8, "beep must be true or false, not a string"},
        {"[all]\ncurrent_mA = 300\n", 2, 14, "current_mA must be a table"},
        {"[all]\ncurrent_mA = { hysteresis = -1 }\n", 2, 29, "current_mA.hysteresis is negative"},
        {"[all]\ncurrent_mA = { low = 300, high = 400, hysteresis = 100 }\n", 2, 52,
         "current_mA.hysteresis 100 is more than half the fail band 300..400: its alarm could "
         "never clear"},
        {"[all]\ncurrent_mA = { warn_low = 330, warn_high = 370, hysteresis = 20.5 }\n", 2, 62,
         "current_mA.hysteresis 20.5 is more than half the warning band 330..370"},
        {"[all]\ndelay_s = " + std::string(20000, '[') + std::string(20000, ']') + "\n", 2, 43,
         "nested deeper than 32 levels of arrays, inline tables or dotted keys"},
        {"[all]\ncurrent_mA = " + deep_tables + "\n", 2, 174, "nested deeper than 32 levels"},
        {deep_key + " = 1\n", 1, 64, "nested deeper than 32 levels"},
        {"[" + deep_key + "]\n", 1, 65, "nested deeper than 32 levels"},
        {"[all]\ncurrent_mA = { " + wide_table + "}\n", 2, 4097,
         "this line is longer than 4096 bytes"},
        // Brackets in a comment or a string are no nesting.
        {"# " + std::string(40, '[') + "\nbeep = \"\"\"\n" + std::string(40, '{') + "\"\"\"\n", 2,
         8, "beep must be true or false, not a string"},
        {"[all]\ncurrent_mA = { low = 99999999999999999999 }\n", 2, 22,
         "current_mA.low is too large a number"},
        {"[all]\ndelay_s = 1e400\n", 2, 11, "delay_s is too large a number"},
        {"beep = true\n[all\n", 2, 1, "not TOML: an invalid key appeared"},
        {"beep = tru\n", 1, 8, "not TOML: the next token is not a boolean"},
        {"[all]\ncurrent_mA = { low = 300, high = }\n", 2, 34, "not TOML: "},
        {"[all]\ndelay_s = 1\ndelay_s = 2\n", 3, 11, "not TOML: "},
    };
    for (const auto& c : cases) {
        // Cut to 100 characters because some of the texts are tens of thousands long.
        SCOPED_TRACE(c.text.substr(0, 100));
        const core::LimitsRead read = core::ParseLimits(c.text, "limits.toml");
        // Must hold before std::get below, which throws if the text was accepted.
        ASSERT_TRUE(std::holds_alternative<LimitsFileError>(read));
        const LimitsFileError& error = std::get<LimitsFileError>(read);
        EXPECT_EQ(error.path, "limits.toml");
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.column, c.column);
        // rfind with position 0 gives 0 exactly when the message starts with the expected words.
        // The rest is left open, so the cases that expect just "not TOML: " do not depend on the
        // wording after it.
        EXPECT_EQ(error.what.rfind(c.what, 0), 0u) << error.what;
    }
}

// The one place where the whole sentence is compared, with the path in quotes since it may hold
// spaces, and the list of keys that would have been accepted. ParseLimits works on the text it is
// given, so no such file has to exist.
TEST(LimitsFile, AMistakeNamesTheFileTheLineAndTheColumn) {
    const LimitsFileError error = std::get<LimitsFileError>(
        core::ParseLimits("[all]\ncurrent_mA = { hihg = 1 }\n", "/etc/my limits.toml"));
    EXPECT_EQ(error.Text(),
              "the limits file '/etc/my limits.toml', line 2, column 16: unknown key 'hihg' "
              "(expected low, high, warn_low, warn_high, hysteresis, latch or latch_warning)");
}

TEST(LimitsFile, AFileThatCannotBeReadIsSaidWithTheSystemsReason) {
    const test_support::TempDir dir("limits");
    const std::string missing = (dir / "none.toml").string();
    const LimitsFileError error = std::get<LimitsFileError>(core::ReadLimitsFile(missing));
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.Text(), "the limits file '" + missing +
                                "' cannot be read: " + std::generic_category().message(ENOENT));
    // A folder is reported in the reader's own words and not with a system message, so the same
    // text can be expected on both platforms.
    const LimitsFileError folder = std::get<LimitsFileError>(core::ReadLimitsFile(dir.string()));
    EXPECT_EQ(folder.what, "cannot be read: it is a folder");
}

// Goes from setting to text and back for three settings: the example, one with values that are
// hard to write, and an empty one. The text itself is then checked for its layout.
TEST(LimitsFile, TheWrittenTextReadsBackTheSame) {
    LimitsSetting uneven = Parsed(kExample);
    uneven.beep = true;
    // A file without silent_s reads back with the default time, so the writer has to state that
    // there is none.
    uneven.config.silence.reset();
    core::Limit& odd = uneven.config.Of(7, Quantity::kPower);
    // 0.1 has no exact binary form, and 1e20 is beyond a 64-bit integer: written as plain digits
    // it would be refused, as 99999999999999999999 is in the cases above.
    odd.fail = {0.1, 1e20};
    // One side unset and the other beyond 2^53, where doubles are 2 apart. It has to lie within
    // the fail band 0.1..1e20, or reading it back would be refused.
    odd.warning = {std::nullopt, 12345678901234567.0};
    odd.hysteresis = 0.05;
    odd.latch_fail = false;
    odd.latch_warning = true;
    // Index 8 is channel 9. A delay of 1 ms has to survive being written in seconds, as 0.001.
    for (core::Limit& limit : uneven.config.channels[8].quantities) limit.delay = milliseconds(1);
    // Channel 11 has nothing while the others share their limits, so the text must keep those of
    // [all] from reaching it.
    uneven.config.channels[10] = {};
    const LimitsSetting settings[] = {Parsed(kExample), uneven, LimitsSetting{}};
    for (const LimitsSetting& setting : settings) {
        const std::string text = core::LimitsFileText(setting);
        SCOPED_TRACE(text);
        const LimitsSetting back = Parsed(text);
        EXPECT_EQ(Dump(back.config), Dump(setting.config));
        EXPECT_EQ(back.beep, setting.beep);
    }
    // Written as a person would: what most channels share in [all], the rest as they differ.
    const std::string example = core::LimitsFileText(Parsed(kExample));
    // Channel 5's section starts with the key in which it differs, directly below its header.
    EXPECT_NE(example.find("\n[channel.5]\ncurrent_mA = { low = 100, high = 400 }\n"),
              std::string::npos)
        << example;
    // Channel 1 equals [all], so it gets no section of its own.
    EXPECT_EQ(example.find("[channel.1]"), std::string::npos) << example;
}

// Binary mode keeps Windows from translating line ends, so the bytes are compared as they are on
// disk. A file that cannot be opened gives an empty string.
std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first save has to create the missing folder, the second meets an existing file. Comparing
// the complete contents after the second would show a remainder of the first text.
TEST(LimitsFile, SaveMakesTheFolderAndReplacesTheFileWhole) {
    const test_support::TempDir dir("limits");
    const std::filesystem::path path = dir / "new folder" / "limits.toml";
    std::string error;
    const LimitsSetting example = Parsed(kExample);
    ASSERT_TRUE(core::SaveLimitsFile(path.string(), example, &error)) << error;
    EXPECT_EQ(Dump(Parsed(Contents(path)).config), Dump(example.config));
    ASSERT_TRUE(core::SaveLimitsFile(path.string(), LimitsSetting{}, &error)) << error;
    EXPECT_EQ(Contents(path), core::LimitsFileText(LimitsSetting{}));
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(LimitsFile, ASaveThatCannotBeMadeSaysWhyAndMakesNothing) {
    const test_support::TempDir dir("limits");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // save. With a plain file where the parent folder should be, the folder cannot be made.
    std::ofstream(dir / "plain") << "a file, not a folder";
    const std::filesystem::path path = dir / "plain" / "limits.toml";
    std::string error;
    EXPECT_FALSE(core::SaveLimitsFile(path.string(), Parsed(kExample), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Contents(dir / "plain"), "a file, not a folder");
    // A folder in the file's place is not replaced.
    std::filesystem::create_directory(dir / "folder.toml");
    // Emptied so that the message of the first failure cannot satisfy the check on the second.
    error.clear();
    EXPECT_FALSE(core::SaveLimitsFile((dir / "folder.toml").string(), Parsed(kExample), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.toml"));
}

#ifndef _WIN32
// A write that fails half-way (here the file size limit) leaves the old file as it was and no
// part of the new one.
TEST(LimitsFile, ASaveThatFailsHalfWayKeepsTheOldFile) {
    const test_support::TempDir dir("limits");
    const std::filesystem::path path = dir / "limits.toml";
    std::ofstream(path) << "# mine\nbeep = true\n";
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with EFBIG, and the save can report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Copied so that just the soft limit changes. The hard limit stays, since a process without
    // privileges could not raise it again afterwards.
    rlimit small = saved;
    // 16 bytes let the write begin but not finish. The old file is 19 bytes long and was written
    // before the limit applies.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    // The result is kept and checked after the limit and the signal handler are restored: a
    // failing check here could write its report to a file under the same limit.
    const bool saved_file = core::SaveLimitsFile(path.string(), Parsed(kExample), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved_file);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(Contents(path), "# mine\nbeep = true\n");
    // One entry means that no partly written file stays beside the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}
#endif

TEST(LimitsFile, TheUsersOwnFileIsInTheirConfigurationFolder) {
#ifdef _WIN32
    const std::string path = core::DefaultLimitsPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(std::getenv("APPDATA"), 0), 0u) << path;
    EXPECT_TRUE(path.ends_with("\\ledpanel\\limits.toml")) << path;
#else
    // The pointer is kept just to tell "not set" from "set but empty". The value itself is copied
    // next, because setenv may invalidate what getenv returned.
    const char* was = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = was != nullptr ? was : "";
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(core::DefaultLimitsPath(), "/x/config/ledpanel/limits.toml");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not a folder to go by
    // A relative path is passed over and the folder under HOME is used, as if the variable were
    // not set.
    EXPECT_EQ(core::DefaultLimitsPath(),
              std::string(std::getenv("HOME")) + "/.config/ledpanel/limits.toml");
    // Puts the environment back for the tests that run later in this process, removing the
    // variable if it was not there before.
    if (was != nullptr) {
        ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
#endif
}

}  // namespace
