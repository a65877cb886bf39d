// SPDX-License-Identifier: MIT
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Holds 0x06 as its second byte, which the garbage and flood checks below must not find in filler
// bytes.
const Bytes kAckReply{0x02, 0x06, 0x01, 0x03};
const Bytes kNakReply{0x02, 0x15, 0x01, 0x03};
// Byte i has the value i, so a cut or shifted copy cannot pass for the original. The bytes need
// not form a real status frame, since the kind is handed to shape separately.
const Bytes kStatusReply = [] {
    Bytes b(92);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}();

// Filler containing 0x06 could be mistaken for an acknowledgement, so the flood and garbage rows
// use this to require that there is none.
bool has_ack_byte(std::span<const std::uint8_t> b) { return std::ranges::find(b, 0x06) != b.end(); }

struct CommandCase {
    std::string line;
    // Looks at the faults after the command has run; a row with {} expects a refusal that leaves
    // them at their defaults.
    std::function<bool(const Faults&)> holds;  // empty: the command must be refused
};

class LiveCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(LiveCommand, SetsTheFaultOrIsRefused) {
    Fault_injector f(1);
    const auto outcome = f.command(GetParam().line);
    // A std::function converts to true when it holds something, so the row's predicate doubles as
    // the expected verdict.
    EXPECT_EQ(outcome.ok, static_cast<bool>(GetParam().holds))
        << GetParam().line << ": " << outcome.text;
    // Accepted or refused, the command must give some text back.
    EXPECT_FALSE(outcome.text.empty());
    if (GetParam().holds) {
        EXPECT_TRUE(GetParam().holds(f.faults())) << GetParam().line;
    } else {
        EXPECT_TRUE(f.faults() == Faults{});
    }
}

// Accepted rows cover extra blanks and a trailing carriage return. Refused ones sit just past a
// limit, such as channels 0 and 13 or a flood of 65536, or have too few or too many words. 99999
// would not fit the two bytes a reading has in a status reply.
INSTANTIATE_TEST_SUITE_P(
    Grammar, LiveCommand,
    testing::Values(
        CommandCase{"nak on", [](const Faults& f) { return f.nak; }},
        CommandCase{"  silent   on \r", [](const Faults& f) { return f.silent; }},
        CommandCase{"silent-status on",
                    [](const Faults& f) { return f.silent_status && !f.silent; }},
        CommandCase{"short-status 87", [](const Faults& f) { return f.short_status == 87u; }},
        CommandCase{"flood 2000", [](const Faults& f) { return f.flood == 2000u; }},
        CommandCase{"long-ack 40", [](const Faults& f) { return f.long_ack == 40u; }},
        CommandCase{"garbage 0", [](const Faults& f) { return f.garbage == 0u; }},
        CommandCase{"drop-every 3", [](const Faults& f) { return f.drop_every == 3u; }},
        CommandCase{"open 1", [](const Faults& f) { return f.leds[0] == Led_fault::open; }},
        CommandCase{"short 12", [](const Faults& f) { return f.leds[11] == Led_fault::shorted; }},
        CommandCase{"set 3 350 3100 -1",
                    [](const Faults& f) {
                        // The command gives current, voltage, power, while the fields are named
                        // mv, ma, mw: "set 3 350 3100 -1" means 350 mA at 3100 mV, stored at index
                        // 2 for channel 3.
                        return f.forced[2] == Reading{.mv = 3100, .ma = 350, .mw = -1};
                    }},
        CommandCase{"nak maybe", {}}, CommandCase{"nak", {}}, CommandCase{"short-status -1", {}},
        CommandCase{"flood x", {}}, CommandCase{"flood 65536", {}}, CommandCase{"drop-every 0", {}},
        CommandCase{"open 0", {}}, CommandCase{"open 13", {}}, CommandCase{"short 1 2", {}},
        CommandCase{"set 1 2 3", {}}, CommandCase{"set 13 1 2 3", {}},
        CommandCase{"set 1 99999 0 0", {}}, CommandCase{"frobnicate", {}}, CommandCase{"", {}}));

TEST(LiveCommand, OffHealUnsetAndNormalUndo) {
    Fault_injector f(1);
    // Garbage is set here but not undone in the next loop, so it can show that undoing one fault
    // leaves the others in force.
    for (const char* line : {"nak on", "flood 10", "open 2", "set 4 1 2 3", "garbage 5"}) {
        ASSERT_TRUE(f.command(line).ok) << line;
    }
    for (const char* line : {"nak off", "flood off", "heal 2", "unset 4"}) {
        const auto outcome = f.command(line);
        ASSERT_TRUE(outcome.ok) << line;
        // Turning off a single fault leaves queued replies alone; "normal" below is the command
        // that asks for the line to be cleared.
        EXPECT_FALSE(outcome.clears_line) << line;
    }
    EXPECT_FALSE(f.faults().nak);
    EXPECT_FALSE(f.faults().flood);
    EXPECT_EQ(f.faults().leds[1], Led_fault::none);
    EXPECT_FALSE(f.faults().forced[3]);
    EXPECT_TRUE(f.faults().garbage);
    const auto normal = f.command("normal");
    ASSERT_TRUE(normal.ok);
    EXPECT_TRUE(normal.clears_line) << "replies queued under a fault go too";
    EXPECT_FALSE(f.faults().garbage);
}

struct ShapeCase {
    std::string name;
    std::vector<std::string> faults;
    Reply_kind kind;
    // Gets the reply as it went in and what shape made of it, so a row can state its expectation
    // relative to the input.
    std::function<void(const Bytes& in, const Transmission& out)> check;
};

class Shape : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shape, WhatReachesTheLine) {
    const ShapeCase& c = GetParam();
    Fault_injector f(1);
    // Faults are set through the text commands, so a row reads as an operator would type it, and
    // several lines build up a combination.
    for (const auto& line : c.faults) ASSERT_TRUE(f.command(line).ok) << line;
    // The input must match the kind passed to shape below, because a fault may apply to one kind
    // and spare the others.
    const Bytes& in = c.kind == Reply_kind::ack   ? kAckReply
                      : c.kind == Reply_kind::nak ? kNakReply
                                                  : kStatusReply;
    c.check(in, f.shape(in, c.kind));
}

// Also requires burst to be off, which the flood row expects to be set.
const auto kUnchanged = [](const Bytes& in, const Transmission& out) {
    EXPECT_EQ(out.bytes, in);
    EXPECT_FALSE(out.burst);
};
const auto kNothing = [](const Bytes&, const Transmission& out) { EXPECT_TRUE(out.bytes.empty()); };

// The combined row fixes the order: the reply is cut to 50 bytes first, then 10 bytes of garbage
// go in front, 60 in all. Cutting last would leave 50 bytes, just 40 of them from the reply.
INSTANTIATE_TEST_SUITE_P(
    Faults, Shape,
    testing::Values(
        ShapeCase{"no_fault", {}, Reply_kind::status, kUnchanged},
        ShapeCase{"silent", {"silent on"}, Reply_kind::ack, kNothing},
        ShapeCase{"silent_status_mutes_status", {"silent-status on"}, Reply_kind::status, kNothing},
        ShapeCase{
            "silent_status_spares_commands", {"silent-status on"}, Reply_kind::ack, kUnchanged},
        ShapeCase{"short_status_truncates",
                  {"short-status 87"},
                  Reply_kind::status,
                  [](const Bytes& in, const Transmission& out) {
                      // Keeps bytes 0 to 86; the cut drops the end and leaves the start as it was.
                      EXPECT_EQ(out.bytes, Bytes(in.begin(), in.begin() + 87));
                  }},
        ShapeCase{"short_status_spares_acks", {"short-status 1"}, Reply_kind::ack, kUnchanged},
        ShapeCase{"long_ack_pads_keeping_ack",
                  {"long-ack 40"},
                  Reply_kind::ack,
                  [](const Bytes& in, const Transmission& out) {
                      ASSERT_EQ(out.bytes.size(), 40u);
                      // The four bytes of the ACK stay in front and 36 bytes of padding follow.
                      EXPECT_TRUE(std::equal(in.begin(), in.end(), out.bytes.begin()));
                  }},
        ShapeCase{"long_ack_spares_naks", {"long-ack 40"}, Reply_kind::nak, kUnchanged},
        ShapeCase{"flood_replaces_the_reply",
                  {"flood 2000"},
                  Reply_kind::ack,
                  [](const Bytes&, const Transmission& out) {
                      // The size is that of the flood alone, with no room added for the four-byte
                      // ACK it replaces.
                      EXPECT_EQ(out.bytes.size(), 2000u);
                      EXPECT_TRUE(out.burst);
                      EXPECT_FALSE(has_ack_byte(out.bytes));
                  }},
        ShapeCase{"garbage_goes_first",
                  {"garbage 5"},
                  Reply_kind::ack,
                  [](const Bytes& in, const Transmission& out) {
                      ASSERT_EQ(out.bytes.size(), 9u);
                      EXPECT_TRUE(std::equal(in.begin(), in.end(), out.bytes.begin() + 5));
                      // Looks at the five garbage bytes alone, because the ACK behind them does
                      // contain 0x06.
                      EXPECT_FALSE(has_ack_byte(std::span(out.bytes).first(5)));
                  }},
        ShapeCase{"faults_combine",
                  {"short-status 50", "garbage 10"},
                  Reply_kind::status,
                  [](const Bytes& in, const Transmission& out) {
                      ASSERT_EQ(out.bytes.size(), 60u);
                      EXPECT_TRUE(std::equal(in.begin(), in.begin() + 50, out.bytes.begin() + 10));
                  }}),
    [](const auto& info) { return info.param.name; });

TEST(Shape, DropEveryKthReply) {
    Fault_injector f(1);
    ASSERT_TRUE(f.command("drop-every 3").ok);
    std::vector<bool> sent;
    // A dropped reply comes back as an empty transmission. With a period of 3, the third and sixth
    // of the seven calls are empty.
    for (int i = 0; i < 7; ++i) sent.push_back(!f.shape(kAckReply, Reply_kind::ack).bytes.empty());
    EXPECT_EQ(sent, (std::vector<bool>{true, true, false, true, true, false, true}));
    // Seven replies have been counted by now. Had the count run on, the next would be the eighth
    // and a period of 2 would drop it; starting afresh, it goes through and the one after is
    // dropped.
    ASSERT_TRUE(f.command("drop-every 2").ok);  // counts afresh
    EXPECT_FALSE(f.shape(kAckReply, Reply_kind::ack).bytes.empty());
    EXPECT_TRUE(f.shape(kAckReply, Reply_kind::ack).bytes.empty());
}

}  // namespace
}  // namespace sim
