// SPDX-License-Identifier: MIT
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "sim/faults.h"
#include "sim/printable.h"

namespace sim {
namespace {

// Turns the argument list into an Options value or one error message, stopping at the first
// argument it refuses. Plain settings are stored as they are parsed, while a fault option is
// looked up in a table, rewritten as the live command it stands for and tried on a scratch
// Fault_injector, so both ways of setting a fault obey one grammar. Accepted commands are
// collected in argument order for the caller to run. The default latency depends on pacing, so it
// is settled only after the loop.
constexpr long long kMaxLatencyMs = 10'000;

// Options that set a fault at start-up, and the live command each stands for.
struct Fault_option {
    std::string_view option;
    std::string_view command;
    // False means the command is already complete; true means the value is appended to it after a
    // space.
    bool takes_value;
};
constexpr Fault_option kFaultOptions[] = {
    {"--nak", "nak on", false},
    {"--silent", "silent on", false},
    {"--silent-status", "silent-status on", false},
    {"--short-status", "short-status", true},
    {"--flood", "flood", true},
    {"--long-ack", "long-ack", true},
    {"--garbage", "garbage", true},
    {"--drop-every", "drop-every", true},
    {"--open-led", "open", true},
    {"--short-led", "short", true},
    {"--set", "set", true},
};

// Returns null for a name that is not in the table; otherwise the pointer stays good, since the
// table is static.
const Fault_option* fault_option(std::string_view name) {
    const auto* f = std::find_if(std::begin(kFaultOptions), std::end(kFaultOptions),
                                 [&](const Fault_option& o) { return o.option == name; });
    return f == std::end(kFaultOptions) ? nullptr : f;
}

std::string got(std::string_view value) { return ", got '" + printable(value, kEchoChars) + "'"; }

// The seed takes every unsigned 64-bit value.
std::optional<std::uint64_t> parse_seed(std::string_view text) {
    // from_chars takes no sign or leading space for an unsigned type and reports overflow, so "-1"
    // and 2^64 are refused. The check on ptr refuses trailing text such as "12x".
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

struct Refused {
    std::string why;
};

// The live command a fault option stands for, checked by the live-command grammar; a refusal
// is put in the option's own terms.
std::variant<std::string, Refused> fault_command(Fault_injector& scratch, const Fault_option& f,
                                                 std::string_view value) {
    std::string command(f.command);
    if (!f.takes_value) {
        return command;
    }
    if (f.option == "--set") {
        // CH=MA,MV,MW: exactly one '=' before two ','.
        std::string v(value);
        const auto form =
            "expects CH=MA,MV,MW with a channel 1..12 and readings -32768..32767" + got(value);
        // Checked before the separators become spaces, because afterwards "3,350,2900=1015" would
        // look the same as the proper "3=350,2900,1015".
        if (std::ranges::count(v, '=') != 1 || std::ranges::count(v, ',') != 2 ||
            v.find('=') > v.find(',')) {
            return Refused{form};
        }
        // "3=350,2900,1015" ends up as the command "set 3 350 2900 1015".
        std::ranges::replace(v, '=', ' ');
        std::ranges::replace(v, ',', ' ');
        command += " " + v;
        return scratch.command(command).ok ? std::variant<std::string, Refused>(command)
                                           : Refused{form};
    }
    command += " " + std::string(value);
    if (auto outcome = scratch.command(command); !outcome.ok) {
        // The grammar names the live command; the user typed the option.
        const auto colon = outcome.text.find(": ");
        // Keeps what follows the first ": ", so the command's name goes and fail can put the
        // option's name there instead; a text without ": " is kept whole.
        return Refused{colon == std::string::npos ? outcome.text : outcome.text.substr(colon + 2)};
    }
    return command;
}

}  // namespace

std::variant<Options, Option_error> parse_options(std::span<const std::string_view> args) {
    Options opt;
    bool latency_given = false;
    Fault_injector scratch(0);  // start-up faults are checked by the live-command grammar
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> value;  // given after '=', or the next argument
        // Splits at the first '=' only, so "--set=3=350,2900,1015" gives the name "--set" and the
        // value "3=350,2900,1015".
        if (const auto eq = name.find('=');
            name.starts_with("--") && eq != std::string_view::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Recorded now because take_value may fill value later, and the two cases must stay
        // distinct.
        const bool inline_value = value.has_value();
        const auto take_value = [&] {
            // The next argument is taken as it stands, even if it starts with a dash; advancing i
            // keeps the loop from reading it again as an option.
            if (!value && i + 1 < args.size()) value = args[++i];
            return value.has_value();
        };
        const auto fail = [&](const std::string& why) {
            return Option_error{std::string(name) + ": " + why};
        };
        const auto* fault = fault_option(name);

        if (name == "--help" || name == "-h") {
            // Parsing goes on, so a bad option after --help still gives an error and not the help
            // text.
            opt.help = true;
        } else if (name == "--no-pacing" && !inline_value) {
            opt.pacing = false;
        } else if (name == "--seed") {
            if (!take_value()) return fail("needs a value");
            const auto n = parse_seed(*value);
            if (!n) return fail("expects a number 0..18446744073709551615" + got(*value));
            opt.seed = *n;
        } else if (name == "--latency") {
            if (!take_value()) return fail("needs a value");
            const auto n = parse_integer(*value);
            // The upper limit is also spelled out in the message below and in usage(); change all
            // three together.
            if (!n || *n < 0 || *n > kMaxLatencyMs)
                return fail("expects milliseconds 0..10000" + got(*value));
            opt.latency = std::chrono::milliseconds(*n);
            latency_given = true;
        } else if (name == "--link") {
            // An empty path is refused because an empty Options::link means that no link is
            // wanted.
            if (!take_value() || value->empty()) return fail("needs a path");
            opt.link = *value;
        } else if (fault && (fault->takes_value || !inline_value)) {
            if (fault->takes_value && !take_value()) return fail("needs a value");
            auto command = fault_command(scratch, *fault, value.value_or(""));
            if (const auto* refused = std::get_if<Refused>(&command)) return fail(refused->why);
            // Order is kept and repeats are not merged, so several --set options each become a
            // command of their own.
            opt.faults.push_back(std::move(std::get<std::string>(command)));
        } else if (fault || name == "--no-pacing") {
            // Reached only when a value was attached to an option that takes none, as in "--nak=1"
            // or "--no-pacing=1".
            return Option_error{"unknown option '" + printable(args[i]) + "' (" +
                                std::string(name) + " takes no value)"};
        } else {
            return Option_error{"unknown option '" + printable(args[i]) + "' (try --help)"};
        }
    }
    // Decided after the loop so that the order of the options does not matter: "--latency 15
    // --no-pacing" and the reverse both keep 15 ms.
    if (!opt.pacing && !latency_given) {
        opt.latency = std::chrono::milliseconds(0);
    }
    return opt;
}

std::string usage() {
    // The defaults quoted here repeat the initialisers in Options, seed 1 and latency 15, and must
    // change with them.
    return std::string(
               "Usage: ledpanel-sim [options]\n"
               "Simulates the 12-channel LED driver on a pseudo-terminal. Prints the terminal's\n"
               "path as the first line on stdout, then serves until SIGINT, SIGTERM or SIGHUP.\n"
               "Logs every request and what it did to stderr.\n"
               "\n"
               "Options:\n"
               "  --link PATH           also make PATH a symlink to the terminal (a free name or "
               "an old link)\n"
               "  --seed N              seed of the LED parameters and the noise (default 1)\n"
               "  --latency MS          response latency, 0..10000 (default 15)\n"
               "  --no-pacing           whole replies at once, latency 0 unless --latency is "
               "given\n"
               "  --nak                 refuse every request\n"
               "  --silent              answer nothing\n"
               "  --silent-status       answer commands, not status requests\n"
               "  --short-status N      send only the first N bytes of each status reply\n"
               "  --flood N             send N junk bytes at once instead of each reply\n"
               "  --long-ack N          pad each ACK to N bytes\n"
               "  --garbage N           send N junk bytes before each reply\n"
               "  --drop-every K        lose every K-th reply\n"
               "  --open-led CH         LED on channel CH (1..12) open\n"
               "  --short-led CH        LED on channel CH shorted\n"
               "  --set CH=MA,MV,MW     force channel CH's readings (may repeat)\n"
               "  --help                this text\n"
               "\n") +
           Fault_injector::kHelp + "\nBad option values exit with status 2.\n";
}

}  // namespace sim
