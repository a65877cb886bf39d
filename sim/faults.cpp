// SPDX-License-Identifier: MIT
#include "sim/faults.h"

#include <algorithm>
#include <charconv>
#include <span>

#include "sim/printable.h"

namespace sim {
namespace {

// Turns text commands into fault settings and applies the line faults to replies. command() splits
// a line into words and finds the name in a table or among the channel commands; a helper then
// stores the new value or returns a refusal that leaves the faults unchanged. shape() takes each
// reply through the settings in a fixed order: silence, drop, flood, then shortening, padding and
// leading garbage. The nak, LED and forced-reading faults are only stored here, and Device applies
// them. The drop counter and the junk generator carry over from reply to reply.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> words;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Pairs a command word with the Faults member it sets, so command() handles every on/off fault in
// one branch.
struct Switch {
    std::string_view name;
    bool Faults::*flag;
};
constexpr Switch kSwitches[] = {
    {"nak", &Faults::nak},
    {"silent", &Faults::silent},
    {"silent-status", &Faults::silent_status},
};

struct Count {
    std::string_view name;
    std::optional<std::size_t> Faults::*value;
    long long min;
};
constexpr long long kMaxCount = 65535;
// drop-every starts at 1 because shape() divides by it. The others take 0, which is not the same
// as off: "flood 0" still replaces each reply, with no bytes at all.
constexpr Count kCounts[] = {
    {"short-status", &Faults::short_status, 0}, {"flood", &Faults::flood, 0},
    {"long-ack", &Faults::long_ack, 0},         {"garbage", &Faults::garbage, 0},
    {"drop-every", &Faults::drop_every, 1},
};

// Why a known command was refused; nothing when it took effect.
using Refusal = std::optional<std::string>;
using Args = std::span<const std::string_view>;

// The array size is deduced, so one function serves both tables. Null means the name is not in
// this table, and command() goes on to the next choice.
template <class Entry, std::size_t N>
const Entry* by_name(const Entry (&table)[N], std::string_view name) {
    const auto* it = std::find_if(std::begin(table), std::end(table),
                                  [&](const Entry& e) { return e.name == name; });
    return it == std::end(table) ? nullptr : it;
}

// Channels count from 1 in commands and from 0 in the arrays: "12" gives 11, while "0" and "13"
// give nothing.
std::optional<int> channel_index(std::string_view token) {
    const auto n = parse_integer(token);
    if (!n || *n < 1 || *n > kChannels) return std::nullopt;
    return static_cast<int>(*n - 1);
}

Refusal set_switch(bool& flag, Args args) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
        return "expects on or off";
    }
    flag = args[0] == "on";
    return std::nullopt;
}

Refusal set_count(std::optional<std::size_t>& value, long long min, Args args) {
    if (args.size() == 1 && args[0] == "off") {
        value = std::nullopt;
        return std::nullopt;
    }
    // A missing or extra word counts as no number, so it gets the same refusal as a bad one and
    // the old value stays.
    const auto n = args.size() == 1 ? parse_integer(args[0]) : std::nullopt;
    if (!n || *n < min || *n > kMaxCount) {
        return "expects a number " + std::to_string(min) + ".." + std::to_string(kMaxCount) +
               " or off";
    }
    value = static_cast<std::size_t>(*n);
    return std::nullopt;
}

// open, short, heal, unset: one channel.
Refusal set_led(Faults& faults, std::string_view name, Args args) {
    const auto ch = args.size() == 1 ? channel_index(args[0]) : std::nullopt;
    if (!ch) {
        return "expects a channel 1..12";
    }
    if (name == "unset") {
        faults.forced[*ch].reset();
    } else {
        faults.leds[*ch] = name == "open"    ? Led_fault::open
                           : name == "short" ? Led_fault::shorted
                                             : Led_fault::none;
    }
    return std::nullopt;
}

// set CH MA MV MW
Refusal force_readings(Faults& faults, Args args) {
    const auto ch = args.size() == 4 ? channel_index(args[0]) : std::nullopt;
    std::array<std::int16_t, 3> v{};  // mA, mV, mW
    // With a bad channel the loop does not run, and the refusal below names the channel. With a
    // good one every number is checked before anything is stored, so a bad last value changes
    // nothing.
    for (std::size_t i = 0; ch && i < v.size(); ++i) {
        const auto n = parse_integer(args[i + 1]);
        if (!n || *n < -32768 || *n > 32767) {
            return "readings must be numbers -32768..32767";
        }
        v[i] = static_cast<std::int16_t>(*n);
    }
    if (!ch) {
        return "expects CH MA MV MW with a channel 1..12";
    }
    // The command gives mA first, Reading holds mV first: "set 3 350 3100 1085" stores mv 3100, ma
    // 350, mw 1085 at index 2.
    faults.forced[*ch] = Reading{.mv = v[1], .ma = v[0], .mw = v[2]};
    return std::nullopt;
}

std::string join(std::span<const std::string_view> words) {
    std::string out;
    for (const auto w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

}  // namespace

const char* const Fault_injector::kHelp =
    "Live commands on stdin, one a line:\n"
    "  nak on|off            refuse every request (state unchanged)\n"
    "  silent on|off         answer nothing\n"
    "  silent-status on|off  answer commands, not status requests\n"
    "  short-status N|off    send only the first N bytes of each status reply\n"
    "  flood N|off           send N junk bytes at once instead of each reply\n"
    "  long-ack N|off        pad each ACK to N bytes\n"
    "  garbage N|off         send N junk bytes before each reply\n"
    "  drop-every K|off      lose every K-th reply\n"
    "  open CH               LED on channel CH (1..12) open\n"
    "  short CH              LED on channel CH shorted\n"
    "  heal CH               undo open/short on channel CH\n"
    "  set CH MA MV MW       force channel CH's readings (mA, mV, mW)\n"
    "  unset CH              back to measured readings on channel CH\n"
    "  normal                clear every fault\n"
    "  state                 print the device state as one line on stdout\n";

std::optional<long long> parse_integer(std::string_view token) {
    long long value = 0;
    const char* const end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    // The whole token must be used up: "-5" is read, but "+5", "12x" and a number too large for
    // long long give nothing.
    if (token.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

Fault_injector::Fault_injector(std::uint64_t seed) : junk_rng_(seed ^ 0x9E3779B97F4A7C15ull) {}

Fault_injector::Outcome Fault_injector::command(std::string_view line) {
    const auto words = split(line);
    if (words.empty()) {
        return {false, "empty command"};
    }
    const std::string_view name = words[0];
    const std::span<const std::string_view> args(words.begin() + 1, words.end());
    Refusal refusal;
    // With extra words "normal" does not match here and ends as an unknown command, clearing
    // nothing.
    if (name == "normal" && args.empty()) {
        faults_ = {};
        replies_ = 0;
        return {true, "normal", true};
    }
    if (const auto* s = by_name(kSwitches, name)) {
        refusal = set_switch(faults_.*s->flag, args);
    } else if (const auto* c = by_name(kCounts, name)) {
        refusal = set_count(faults_.*c->value, c->min, args);
        // Counting restarts only when the command was accepted: after "drop-every 3" the third
        // reply is lost, then the sixth.
        if (!refusal && c->value == &Faults::drop_every) replies_ = 0;
    } else if (name == "open" || name == "short" || name == "heal" || name == "unset") {
        refusal = set_led(faults_, name, args);
    } else if (name == "set") {
        refusal = force_readings(faults_, args);
    } else {
        return {false, "unknown command '" + printable(join(words), kEchoChars) + "'"};
    }
    if (refusal) {
        return {false, std::string(name) + ": " + *refusal + ", got '" +
                           printable(join(args), kEchoChars) + "'"};
    }
    return {true, printable(join(words), kEchoChars)};
}

Transmission Fault_injector::shape(std::vector<std::uint8_t> reply, Reply_kind kind) {
    const Faults& f = faults_;
    if (f.silent || (f.silent_status && kind == Reply_kind::status)) {
        return {{}, false, f.silent ? "not answered (silent)" : "not answered (silent-status)"};
    }
    // The counter moves only while drop-every is set and the reply was not already silenced; a K
    // of 1 loses every reply that gets this far.
    if (f.drop_every && ++replies_ % *f.drop_every == 0) {
        return {{}, false, "dropped reply (drop-every " + std::to_string(*f.drop_every) + ")"};
    }
    if (f.flood) {
        return {junk(*f.flood), true, std::to_string(*f.flood) + " bytes of flood"};
    }
    std::string summary = kind == Reply_kind::ack   ? "ACK"
                          : kind == Reply_kind::nak ? "NAK"
                                                    : std::to_string(reply.size()) + " bytes";
    // A length at or beyond the reply's size leaves it whole. NAKs are neither shortened nor
    // padded.
    if (kind == Reply_kind::status && f.short_status && *f.short_status < reply.size()) {
        summary = std::to_string(*f.short_status) + " of " + summary + " (short-status)";
        reply.resize(*f.short_status);
    }
    if (kind == Reply_kind::ack && f.long_ack && *f.long_ack > reply.size()) {
        reply.resize(*f.long_ack, 0x00);
        summary += " padded to " + std::to_string(reply.size()) + " bytes";
    }
    // Done last, so the garbage goes in front of the shortened or padded reply and does not count
    // towards those lengths.
    if (f.garbage && *f.garbage > 0) {
        auto noise = junk(*f.garbage);
        reply.insert(reply.begin(), noise.begin(), noise.end());
        summary += " after " + std::to_string(*f.garbage) + " garbage bytes";
    }
    return {std::move(reply), false, summary};
}

// Random bytes, but never ACK: junk must not pass for an acknowledgement by luck.
std::vector<std::uint8_t> Fault_injector::junk(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    for (auto& b : out) {
        do {
            // Takes the top byte of each 64-bit draw; drawing again on ACK keeps the other 255
            // values equally likely.
            b = static_cast<std::uint8_t>(junk_rng_() >> 56);
        } while (b == kAck);
    }
    return out;
}

}  // namespace sim
