// SPDX-License-Identifier: MIT
#include "sim/frame_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The outer list in reads marks where one read ends and the next begins, so a row can split a
// frame at a chosen byte.
struct Case {
    std::string name;
    std::vector<Bytes> reads;  // as they come off the line
    std::vector<Parsed> expected;
    // True when the reads end inside a frame, as in the last row.
    bool partial_after = false;
};

// The rows pass five bytes, a whole frame's length; b must not be longer than the array it is
// copied into.
Malformed bad(Bytes b) {
    Malformed m;
    std::copy(b.begin(), b.end(), m.bytes.begin());
    return m;
}

class FrameParserTest : public testing::TestWithParam<Case> {};

TEST_P(FrameParserTest, CutsTheStreamIntoFrames) {
    // One parser takes all the reads, since a frame may begin in one and end in another.
    Frame_parser parser;
    std::vector<Parsed> got;
    for (const auto& read : GetParam().reads) {
        for (auto& e : parser.feed(read)) got.push_back(e);
    }
    EXPECT_EQ(got, GetParam().expected);
    EXPECT_EQ(parser.partial(), GetParam().partial_after);
}

// In the noise row, 0, 0xFF and 3 come before any STX and count as one Stray{3}; then 0x2C, 1 is
// 0x012C, or 300. In the inner STX row, 2 1 2 7 1 is refused, but its last three bytes are kept
// and completed by 0 3 into Request{7, 1}.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameParserTest,
    testing::Values(
        Case{"whole_frame", {{2, 1, 1, 0, 3}}, {Request{1, 1}}},
        Case{"value_low_byte_first", {{2, 6, 5, 8, 3}}, {Request{6, 0x0805}}},
        Case{"minus_one", {{2, 3, 0xFF, 0xFF, 3}}, {Request{3, -1}}},
        Case{"zero_bytes_inside", {{2, 1, 0, 0, 3}}, {Request{1, 0}}},
        Case{"two_frames_in_one_read",
             {{2, 7, 1, 0, 3, 2, 0x10, 0xFF, 0xFF, 3}},
             {Request{7, 1}, Request{0x10, -1}}},
        Case{"frame_split_over_reads", {{2, 0x10}, {0xFF}, {0xFF, 3}}, {Request{0x10, -1}}},
        Case{"noise_before_frame_skipped",
             {{0, 0xFF, 3, 2, 5, 0x2C, 1, 3}},
             {Stray{3}, Request{5, 300}}},
        Case{"no_etx_resyncs_on_inner_stx",
             {{2, 1, 2, 7, 1}, {0, 3}},
             {bad({2, 1, 2, 7, 1}), Request{7, 1}}},
        Case{"no_etx_without_inner_stx",
             {{2, 1, 0, 0, 0, 2, 7, 1, 0, 3}},
             {bad({2, 1, 0, 0, 0}), Request{7, 1}}},
        Case{"junk_after_malformed_is_stray",
             {{2, 1, 1, 0, 4, 5, 6}},
             {bad({2, 1, 1, 0, 4}), Stray{2}}},
        Case{"stx_as_value_byte_is_data", {{2, 3, 2, 0, 3}}, {Request{3, 2}}},
        Case{"torn_frame_waits", {{2, 1, 1}}, {}, true}),
    [](const auto& info) { return info.param.name; });

TEST(FrameParserExpire, DropsATornFrameAndStartsAfresh) {
    Frame_parser parser;
    EXPECT_TRUE(parser.feed(Bytes{2, 1, 0}).empty());
    // Hands back the bytes it drops and leaves the parser empty.
    EXPECT_EQ(parser.expire(), (Bytes{2, 1, 0}));
    EXPECT_FALSE(parser.partial());
    // The rest of the torn frame is noise now, not its completion.
    EXPECT_EQ(parser.feed(Bytes{1, 0, 3}), (std::vector<Parsed>{Stray{3}}));
    // A whole frame is recognised again after the noise, so expiring does no lasting harm to the
    // stream.
    EXPECT_EQ(parser.feed(Bytes{2, 7, 1, 0, 3}), (std::vector<Parsed>{Request{7, 1}}));
}

}  // namespace
}  // namespace sim
