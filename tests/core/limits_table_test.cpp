// SPDX-License-Identifier: MIT
// The limits dialog's table: what it shows of a setting reads back as the same setting, in the
// locale's numbers; what is typed wrong is named by channel and column and changes nothing; and
// "apply to all" copies one channel's row. Run on Linux and under Wine.
#include "core/limits_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::LimitsSetting;
using core::LimitsTable;
using core::Quantity;
using std::chrono::milliseconds;

// The example file's limits, with channel 5 differing, and what the table does not show.
LimitsSetting Example() {
    // The path, the silence time and the hysteresis have no column in the table. They are given
    // values here so that a test can see whether they are kept.
    LimitsSetting setting;
    setting.path = "limits.toml";
    setting.config.silence = milliseconds(5000);
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        core::Limit& current = setting.config.Of(channel, Quantity::kCurrent);
        current.fail = {300, 400};
        current.warning = {330, 370};
        current.hysteresis = 5;
        setting.config.Of(channel, Quantity::kVoltage).fail = {2.5, 3.6};
        for (core::Limit& limit : setting.config.channels[std::size_t(channel - 1)].quantities) {
            // Set alike on the three quantities because a row has a single delay cell for the
            // whole channel.
            limit.delay = milliseconds(1500);
        }
        setting.config.channels[std::size_t(channel - 1)].switch_off = true;
    }
    setting.config.Of(5, Quantity::kCurrent).fail = {100, 400};
    setting.config.Of(5, Quantity::kCurrent).warning = {};
    return setting;
}

// First reads the table onto an empty setting, so that what comes back can only stem from the
// cells, then onto the full setting, to see that the rest is kept.
TEST(LimitsTable, ShowsTheSettingInTheLocalesNumbersAndReadsItBackTheSame) {
    const LimitsSetting setting = Example();
    const LimitsTable table = core::TableOf(setting, ",");
    const core::LimitsRow& five = table.rows[4];
    // A row's bands go by quantity and then by side: low, high, warn low, warn high. Index 4 is
    // voltage low, 5 voltage high and 11 power warn high.
    EXPECT_EQ(five.bands[0], "100");
    EXPECT_EQ(five.bands[2], "");  // no warning band
    EXPECT_EQ(five.bands[4], "2,5");
    EXPECT_EQ(five.bands[5], "3,6");
    EXPECT_EQ(five.bands[11], "");
    EXPECT_EQ(five.delay_s, "1,5");
    EXPECT_TRUE(five.switch_off);
    EXPECT_EQ(table.rows[0].bands[3], "370");

    // Starts with an entry to show that SettingOf empties the list before it reports.
    std::vector<std::string> problems{"left over"};
    const LimitsSetting back = core::SettingOf(table, LimitsSetting{}, ",", &problems);
    EXPECT_TRUE(problems.empty());
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        for (Quantity q : {Quantity::kCurrent, Quantity::kVoltage, Quantity::kPower}) {
            // Hysteresis is not compared below, since the table does not carry it and the base
            // here is empty.
            SCOPED_TRACE(std::to_string(channel) + core::NameOf(q));
            const core::Limit& want = setting.config.Of(channel, q);
            const core::Limit& got = back.config.Of(channel, q);
            EXPECT_EQ(got.fail.low, want.fail.low);
            EXPECT_EQ(got.fail.high, want.fail.high);
            EXPECT_EQ(got.warning.low, want.warning.low);
            EXPECT_EQ(got.warning.high, want.warning.high);
            EXPECT_EQ(got.delay, want.delay);
        }
    }
    // What the table does not show is kept from the base.
    const LimitsSetting onto = core::SettingOf(table, setting, ",", &problems);
    EXPECT_EQ(onto.path, "limits.toml");
    EXPECT_EQ(onto.config.silence, setting.config.silence);
    EXPECT_EQ(onto.config.Of(2, Quantity::kCurrent).hysteresis, 5);
}

// Changes one cell of a valid table per case and expects exactly one problem. Numbers in the
// messages use the locale's comma too, as in "power high 1,5". When low and high cross, the
// message starts with the low side even if the high one was typed: 329 as warn high is reported as
// 330 being above it.
TEST(LimitsTable, EachMistakeNamesTheChannelAndTheColumnAndChangesNothing) {
    const struct {
        int channel;
        int column;  // 0..11 a band, 12 the delay
        const char* typed;
        const char* problem;
    } cases[] = {
        {3, 0, "abc", "channel 3, current low: 'abc' is not a number"},
        {3, 0, "3.5", "channel 3, current low: '3.5' is not a number"},  // the locale says ','
        {1, 4, "nan", "channel 1, voltage low: 'nan' is not a number"},
        {12, 8, "500", "channel 12, power low: 500 is above power high 1,5"},
        {2, 2, "290", "channel 2, current warn low: 290 is outside the fail band"},
        {4, 3, "329", "channel 4, current warn low: 330 is above current warn high 329"},
        {7, 12, "-1", "channel 7, delay: -1 is negative"},
        {7, 12, "1 s", "channel 7, delay: '1 s' is not a number"},
    };
    LimitsSetting base = Example();
    for (int channel = 1; channel <= core::kChannels; ++channel) {
        // Gives power an upper limit, so that the 500 typed as channel 12's power low has
        // something to be above.
        base.config.Of(channel, Quantity::kPower).fail.high = 1.5;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Built afresh for each case, so one mistake does not carry over to the next.
        LimitsTable table = core::TableOf(base, ",");
        core::LimitsRow& row = table.rows[std::size_t(c.channel - 1)];
        (c.column < core::kBandColumns ? row.bands[std::size_t(c.column)] : row.delay_s) = c.typed;
        std::vector<std::string> problems;
        const LimitsSetting result = core::SettingOf(table, base, ",", &problems);
        EXPECT_EQ(problems, std::vector<std::string>{c.problem});
        // With a problem found, the setting that comes back shows the same rows as the base: the
        // wrong cell has not been taken over.
        EXPECT_EQ(core::TableOf(result, ",").rows, core::TableOf(base, ",").rows);
    }
}

// The base has limits and a delay of 1500 ms, so this also shows that a blank cell clears what the
// base had and does not mean "leave as it is". Channel 2's voltage loses 2.5..3.6 and the delay
// becomes 0.
TEST(LimitsTable, BlankCellsAreNoLimitAndSpacesAroundANumberAreLeftOut) {
    LimitsTable table;
    table.rows[0].bands[1] = " 400 ";
    table.rows[0].bands[0] = "  ";
    table.rows[0].delay_s = "";
    table.beep = true;
    std::vector<std::string> problems;
    const LimitsSetting setting = core::SettingOf(table, Example(), ".", &problems);
    // The streamed part is evaluated only when the check fails, and then the list has a first
    // entry.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(setting.beep);
    const core::Limit& current = setting.config.Of(1, Quantity::kCurrent);
    EXPECT_FALSE(current.fail.low.has_value());
    EXPECT_EQ(current.fail.high, 400);
    EXPECT_EQ(current.delay, milliseconds(0));
    EXPECT_FALSE(setting.config.Of(2, Quantity::kVoltage).Set());
}

TEST(LimitsTable, ApplyToAllCopiesOneChannelsRow) {
    LimitsTable table = core::TableOf(Example(), ".");
    // Takes the channel number, not the row index. Channel 5 is the one that differs, so its 100
    // has to replace 300 elsewhere, and its blank warn low has to replace 330.
    core::ApplyToAll(table, 5);
    for (const core::LimitsRow& row : table.rows) {
        EXPECT_EQ(row.bands[0], "100");
        EXPECT_EQ(row.bands[2], "");
    }
    // Kept for comparison, as a number past the last channel must leave the table as it was.
    const LimitsTable before = table;
    core::ApplyToAll(table, 13);  // no such channel
    EXPECT_EQ(table.rows, before.rows);
}

TEST(LimitsTable, HeadingsNameEachColumnWithItsUnit) {
    const std::vector<std::string> headings = core::LimitsHeadings();
    // Twelve bands, then the delay and the switch-off. It is an ASSERT because the lines below
    // index up to 13.
    ASSERT_EQ(headings.size(), std::size_t(core::kBandColumns + 2));
    EXPECT_EQ(headings[0], "Current low (mA)");
    // Four columns to a quantity, so 7 = 1 * 4 + 3 is voltage's warn high, and 9 = 2 * 4 + 1 is
    // power's high.
    EXPECT_EQ(headings[7], "Voltage warn high (V)");
    EXPECT_EQ(headings[9], "Power high (mW)");
    EXPECT_EQ(headings[12], "Delay (s)");
    EXPECT_EQ(headings[13], "Switch off");
}

}  // namespace
