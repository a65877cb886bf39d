// SPDX-License-Identifier: MIT
#include "sim/device.h"

#include <gtest/gtest.h>

#include <functional>

namespace sim {
namespace {

// Reads two bytes, low byte first: 0x05 then 0x08 gives 0x0805. The result is unsigned, so
// negative readings appear as their two's complement.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A device that has been talked to already, so a change and its absence both show.
Device configured(const Faults& faults = {}) {
    Device d(1);
    // The two biases differ, 100 for ACC and 200 for APC, so a status reply shows which one it
    // took. Mask 1 drives channel 1 alone, and the device is left uninitialised so that the init
    // row has something to change.
    for (const Request r : {Request{1, 0}, Request{3, 100}, Request{5, 200}, Request{6, 1}}) {
        EXPECT_EQ(d.handle(r, faults).kind, Reply_kind::ack);
    }
    return d;
}

struct Case {
    std::string name;
    Request request;
    Reply_kind reply;
    // Left empty when the state must stay as it was, as for a refused request or one that sets the
    // value already held.
    std::function<void(Device_state&)> change;  // what the request does to the state
};

class DeviceTest : public testing::TestWithParam<Case> {};

TEST_P(DeviceTest, AnswersAndKeepsState) {
    const Case& c = GetParam();
    Device d = configured();
    // Copied before the request is handled, then altered by the row's change, so it is worked out
    // independently of the device.
    Device_state expected = d.state();
    if (c.change) c.change(expected);

    const Reply r = d.handle(c.request, {});

    EXPECT_EQ(r.kind, c.reply);
    // Acks and naks share a four-byte form that echoes the request code: {1, 1} gives 02 06 01 03
    // and {1, 2} gives 02 15 01 03. A status reply is longer and has its own tests below.
    if (c.reply != Reply_kind::status) {
        const std::uint8_t verdict = c.reply == Reply_kind::ack ? 0x06 : 0x15;
        EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{0x02, verdict, c.request.code, 0x03}));
    }
    // Comparing the whole state also catches side effects, such as an ACC bias request that
    // touches the APC bias.
    EXPECT_EQ(d.state(), expected);
}

// The rows sit on both sides of each limit: mask 0x0FFF sets bits 0 to 11, while 0x1000 sets bit
// 12, a thirteenth channel. A value of -1 is 0xFFFF on the wire, which status requires and the
// mask refuses.
INSTANTIATE_TEST_SUITE_P(
    Requests, DeviceTest,
    testing::Values(
        Case{"method_apc", {1, 1}, Reply_kind::ack, [](auto& s) { s.method = Method::apc; }},
        Case{"method_acc", {1, 0}, Reply_kind::ack, {}},
        Case{"method_2_refused", {1, 2}, Reply_kind::nak, {}},
        Case{"method_minus_1_refused", {1, -1}, Reply_kind::nak, {}},
        Case{"acc_bias_leaves_apc_bias",
             {3, 250},
             Reply_kind::ack,
             [](auto& s) { s.acc_bias = 250; }},
        Case{"apc_bias_leaves_acc_bias",
             {5, 1000},
             Reply_kind::ack,
             [](auto& s) { s.apc_bias = 1000; }},
        Case{"negative_bias_kept_as_sent",
             {3, -5},
             Reply_kind::ack,
             [](auto& s) { s.acc_bias = -5; }},
        Case{"mask_all_twelve", {6, 0x0FFF}, Reply_kind::ack, [](auto& s) { s.mask = 0x0FFF; }},
        Case{"mask_off", {6, 0}, Reply_kind::ack, [](auto& s) { s.mask = 0; }},
        Case{"mask_channel_13_refused", {6, 0x1000}, Reply_kind::nak, {}},
        Case{"mask_minus_1_refused", {6, -1}, Reply_kind::nak, {}},
        Case{"init", {7, 1}, Reply_kind::ack, [](auto& s) { s.initialised = true; }},
        Case{"init_0_refused", {7, 0}, Reply_kind::nak, {}},
        Case{"unknown_code", {9, 0}, Reply_kind::nak, {}},
        Case{"code_between_known_ones", {4, 1}, Reply_kind::nak, {}},
        Case{"code_0", {0, 0}, Reply_kind::nak, {}},
        Case{"status_needs_ffff", {0x10, 0}, Reply_kind::nak, {}},
        Case{"status", {0x10, -1}, Reply_kind::status, {}}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceFaults, NakFaultRefusesEverythingAndChangesNothing) {
    Faults nak;
    nak.nak = true;
    Device d = configured();
    const Device_state before = d.state();
    // The first four would be acknowledged without the fault and the last would bring a status
    // reply, so each refusal here comes from the fault.
    for (const Request r :
         {Request{1, 1}, Request{3, 7}, Request{6, 0}, Request{7, 1}, Request{0x10, -1}}) {
        EXPECT_EQ(d.handle(r, nak).bytes, (std::vector<std::uint8_t>{0x02, 0x15, r.code, 0x03}));
    }
    EXPECT_EQ(d.state(), before);
}

TEST(DeviceFaults, MalformedFrameIsRefusedWithItsCode) {
    Device d(1);
    Malformed m;
    // The last byte is 4 where 3 is due. The code is still taken from the second byte, 5, and
    // echoed in the NAK.
    m.bytes = {2, 5, 1, 0, 4};
    EXPECT_EQ(d.handle(m).bytes, (std::vector<std::uint8_t>{0x02, 0x15, 0x05, 0x03}));
}

TEST(DeviceStatus, ReportsTheMethodAndBiasInForce) {
    Device d = configured();
    d.handle({7, 1}, {});
    // 0x0805 has bits 0, 2 and 11 set: channels 1, 3 and 12.
    d.handle({6, 0x0805}, {});
    d.handle({1, 1}, {});
    auto b = d.handle({0x10, -1}, {}).bytes;
    EXPECT_EQ(word(b, 6), 1);
    EXPECT_EQ(word(b, 8), 200);  // APC bias
    EXPECT_EQ(word(b, 10), 0x0805);
    EXPECT_EQ(b[4] & 1, 1);

    d.handle({1, 0}, {});
    b = d.handle({0x10, -1}, {}).bytes;
    EXPECT_EQ(word(b, 6), 0);
    EXPECT_EQ(word(b, 8), 100);  // ACC bias
    // The count starts at 0, so the second reply carries 1.
    EXPECT_EQ(word(b, 14), 1);   // second status reply
}

TEST(DeviceStatus, ForcedReadingsReplaceTheMeasuredOnes) {
    Faults f;
    // Voltages start at byte 18, currents at 42 and powers at 66, each block being twelve two-byte
    // words. Channel 5 has index 4 and so lies 8 bytes into each block.
    f.forced[0] = Reading{.mv = 3100, .ma = 350, .mw = 1085};  // channel 1, driven
    f.forced[4] = Reading{.mv = -7, .ma = 12, .mw = 32767};    // channel 5, not driven
    Device d = configured();
    const auto b = d.handle({0x10, -1}, f).bytes;
    EXPECT_EQ(word(b, 18), 3100);
    EXPECT_EQ(word(b, 42), 350);
    EXPECT_EQ(word(b, 66), 1085);
    // -7 read as unsigned is 65536 - 7 = 65529, or 0xFFF9.
    EXPECT_EQ(word(b, 18 + 8), 0xFFF9);
    EXPECT_EQ(word(b, 42 + 8), 12);
    EXPECT_EQ(word(b, 66 + 8), 32767);
    EXPECT_EQ(word(b, 18 + 2), 0);  // channel 2: neither driven nor forced
}

}  // namespace
}  // namespace sim
