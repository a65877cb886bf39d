// SPDX-License-Identifier: MIT
// The device: keeps what the commands set, answers each request, and measures its LEDs
// when asked for its status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/frame_parser.h"
#include "sim/led_model.h"
#include "sim/protocol.h"

namespace sim {

struct Device_state {
    Method method = Method::acc;
    std::int16_t acc_bias = 0;  // mA
    std::int16_t apc_bias = 0;  // mW
    std::uint16_t mask = 0;
    bool initialised = false;
    friend bool operator==(const Device_state&, const Device_state&) = default;
};

struct Reply {
    std::vector<std::uint8_t> bytes;
    Reply_kind kind = Reply_kind::nak;
    std::string text;  // the request as the device understood it, for the log
};

class Device {
public:
    static constexpr std::uint16_t kAllChannels = (1u << kChannels) - 1;

    explicit Device(std::uint64_t seed) : leds_(seed) {}

    Reply handle(const Request& request, const Faults& faults);
    Reply handle(const Malformed& frame);

    const Device_state& state() const { return state_; }

    // One line: method=ACC acc_bias=250 apc_bias=0 mask=0x0805 init=1
    std::string describe() const;

private:
    Reply status(const Faults& faults);

    Device_state state_;
    Led_model leds_;
    std::uint16_t sequence_ = 0;
};

}  // namespace sim
