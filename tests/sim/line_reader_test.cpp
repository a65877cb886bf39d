// SPDX-License-Identifier: MIT
#include "sim/line_reader.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Replays scripted chunks of input through a line reader and compares what comes out with a table.
// Each case passes its reads to feed in order, then calls finish once, and gathers the lines of
// both in one list. A line flagged too_long is recorded as the kTooLong marker, so the table can
// show where it was reported among the ordinary lines.
const std::string kTooLong = "<too long>";
// Exactly kMaxLine bytes, the longest line still kept. One byte more, as in the cases that append
// "b", gives the marker instead.
const std::string kLongest(Line_reader::kMaxLine, 'a');

struct Case {
    std::string name;
    std::vector<std::string> reads;  // as read() hands them over
    std::vector<std::string> lines;  // what comes out, then what finish() adds
};

class LineReader : public testing::TestWithParam<Case> {};

TEST_P(LineReader, BoundedLines) {
    Line_reader reader;
    std::vector<std::string> got;
    const auto take = [&](const Line_reader::Line& line) {
        got.push_back(line.too_long ? kTooLong : line.text);
    };
    for (const auto& bytes : GetParam().reads) {
        for (const auto& line : reader.feed(bytes)) take(line);
    }
    // Empty when the input ended in a newline, so such cases gain no extra line here.
    if (const auto last = reader.finish()) take(*last);
    EXPECT_EQ(got, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    testing::Values(
        Case{"lines_split_across_reads",
             {"nak o", "n\nsilent on\nst", "ate\n"},
             {"nak on", "silent on", "state"}},
        Case{"blank_lines_come_through", {"\n\nnormal\n"}, {"", "", "normal"}},
        Case{"longest_line_kept", {kLongest + "\n"}, {kLongest}},
        Case{"one_byte_more_dropped_to_its_newline",
             {kLongest + "b\n", "state\n"},
             {kTooLong, "state"}},
        Case{"long_line_over_many_reads_reported_once",
             {std::string(3000, 'a'), std::string(3000, 'a'), std::string(3000, 'a'), "a\nstate\n"},
             {kTooLong, "state"}},
        Case{"reported_before_its_newline_comes",
             {kLongest + "b", "more", "\nnormal"},
             {kTooLong, "normal"}},
        Case{"last_line_without_newline_at_end", {"silent on\nnormal"}, {"silent on", "normal"}},
        Case{"long_last_line_at_end_only_reported", {kLongest + kLongest}, {kTooLong}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sim
