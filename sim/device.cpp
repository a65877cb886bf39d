// SPDX-License-Identifier: MIT
#include "sim/device.h"

#include <cmath>
#include <cstdio>

namespace sim {
namespace {

// Answers one request at a time. handle() refuses a bad request before it touches the stored
// state, so a NAK leaves everything as it was; an accepted command is stored and acknowledged. A
// status request runs the LED model one step from that state, then packs settings and measurements
// into the reply. Each reply carries its kind beside the encoded bytes, which lets
// Fault_injector::shape treat ACK, NAK and status differently.
std::string hex(unsigned value, int digits) {
    char text[8];
    // Cutting to 16 bits keeps the text within "0xFFFF", seven bytes with its terminator.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value & 0xFFFF);
    return text;
}

const char* name(Method m) { return m == Method::acc ? "ACC" : "APC"; }

Reply ack(std::uint8_t code, std::string text) {
    return {encode_ack(code), Reply_kind::ack, std::move(text)};
}
Reply nak(std::uint8_t code, std::string text) {
    return {encode_nak(code), Reply_kind::nak, std::move(text)};
}

}  // namespace

Reply Device::handle(const Request& r, const Faults& faults) {
    if (faults.nak) {
        return nak(r.code, "code " + std::to_string(r.code) + " value " + std::to_string(r.value) +
                               " refused (nak fault)");
    }
    // The same 16 bits read as unsigned: a value of -1 becomes 0xFFFF, which is what kStatus
    // expects.
    const auto as_word = static_cast<std::uint16_t>(r.value);
    switch (r.code) {
        case kSetMethod:
            if (r.value != 0 && r.value != 1) {
                return nak(r.code, "method " + std::to_string(r.value) + " refused (0 ACC, 1 APC)");
            }
            state_.method = static_cast<Method>(r.value);
            return ack(r.code, std::string("method ") + name(state_.method));
        case kSetAccBias:
            // Stored as sent, even outside the range that can be driven: Led_model::step clamps
            // the current, while status() reports this number.
            state_.acc_bias = r.value;
            return ack(r.code, "bias ACC " + std::to_string(r.value));
        case kSetApcBias:
            state_.apc_bias = r.value;
            return ack(r.code, "bias APC " + std::to_string(r.value));
        case kSetMask:
            // A bit for a channel the device does not have is a sender's mistake, not a wish.
            if ((as_word & ~kAllChannels) != 0) {
                return nak(r.code, "mask " + hex(as_word, 4) + " refused (no channel above 12)");
            }
            state_.mask = as_word;
            return ack(r.code, "mask " + hex(as_word, 4));
        case kInit:
            if (r.value != 1) {
                return nak(r.code, "init " + std::to_string(r.value) + " refused (expects 1)");
            }
            state_.initialised = true;
            return ack(r.code, "init");
        case kStatus:
            if (as_word != 0xFFFF) {
                return nak(r.code, "status request with value " + hex(as_word, 4) + " refused");
            }
            return status(faults);
        default:
            return nak(r.code,
                       "unknown code " + hex(r.code, 2) + " value " + std::to_string(r.value));
    }
}

Reply Device::handle(const Malformed& frame) {
    return nak(frame.bytes[1], "malformed frame (no ETX)");
}

Reply Device::status(const Faults& faults) {
    const Drive drive{state_.method, state_.acc_bias, state_.apc_bias, state_.mask};
    // Model time moves only here, by one fixed step per status request; a device nobody polls
    // neither warms up nor cools down.
    const Led_model::Result measured = leds_.step(drive, faults.leds);
    Status s;
    s.initialised = state_.initialised;
    s.method = state_.method;
    s.bias = state_.method == Method::acc ? state_.acc_bias : state_.apc_bias;
    s.mask = state_.mask;
    s.compliance = measured.compliance;
    // Numbers the replies built, from 0 and wrapping after 65535, so a reply lost later on the
    // line shows as a gap.
    s.sequence = sequence_++;
    s.temperature_decidegrees = static_cast<std::int16_t>(std::lround(measured.hottest_c * 10));
    s.readings = measured.readings;
    // Forced readings replace only the reported numbers: compliance and temperature still come
    // from the model's step.
    for (int i = 0; i < kChannels; ++i) {
        if (faults.forced[i]) {
            s.readings[i] = *faults.forced[i];
        }
    }
    return {encode_status(s), Reply_kind::status, "status"};
}

std::string Device::describe() const {
    return std::string("method=") + name(state_.method) +
           " acc_bias=" + std::to_string(state_.acc_bias) +
           " apc_bias=" + std::to_string(state_.apc_bias) + " mask=" + hex(state_.mask, 4) +
           " init=" + (state_.initialised ? "1" : "0");
}

}  // namespace sim
