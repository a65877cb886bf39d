// SPDX-License-Identifier: MIT
// Faults injected on demand: in the device (refusals, broken LEDs, forced readings) and on
// the line (lost, short, long, noisy or flooding replies). Set by start-up options and by
// live commands on stdin, one command a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/led_model.h"
#include "sim/protocol.h"

namespace sim {

struct Faults {
    bool nak = false;                         // refuse every request
    bool silent = false;                      // answer nothing
    bool silent_status = false;               // answer commands, not status requests
    std::optional<std::size_t> short_status;  // bytes of a status reply that get out
    std::optional<std::size_t> flood;         // junk bytes sent instead of any reply
    std::optional<std::size_t> long_ack;      // length ACKs are padded to
    std::optional<std::size_t> garbage;       // junk bytes sent before each reply
    std::optional<std::size_t> drop_every;    // every K-th reply is lost
    Led_faults leds{};
    std::array<std::optional<Reading>, kChannels> forced{};
    friend bool operator==(const Faults&, const Faults&) = default;
};

// The integer a whole token spells, if it does.
std::optional<long long> parse_integer(std::string_view token);

enum class Reply_kind { ack, nak, status };

// Bytes for the line and a note for the log.
struct Transmission {
    std::vector<std::uint8_t> bytes;
    bool burst = false;  // too much to pace: goes out at once
    std::string summary;
};

class Fault_injector {
public:
    explicit Fault_injector(std::uint64_t seed);

    struct Outcome {
        bool ok = false;
        std::string text;          // the change, or why the command was refused
        bool clears_line = false;  // also drop the replies and junk still queued for the line
    };
    // One live command, e.g. "nak on", "short-status 87", "set 3 350 3100 1085". `normal`
    // clears every fault and the line: a fault must not outlive it in replies already queued.
    Outcome command(std::string_view line);

    // What actually goes on the wire for a reply the device made.
    Transmission shape(std::vector<std::uint8_t> reply, Reply_kind kind);

    const Faults& faults() const { return faults_; }

    static const char* const kHelp;

private:
    std::vector<std::uint8_t> junk(std::size_t count);

    Faults faults_;
    std::mt19937_64 junk_rng_;
    std::size_t replies_ = 0;  // counted for drop-every since it was set
};

}  // namespace sim
