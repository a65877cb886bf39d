#include "sim/options.h"

#include <algorithm>
#include <optional>

#include "sim/faults.h"

namespace sim {
namespace {

constexpr long long kMaxLatencyMs = 10'000;

// Options that set a fault at start-up, and the live command each stands for.
struct Fault_option {
    std::string_view option;
    std::string_view command;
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

}  // namespace

std::variant<Options, Option_error> parse_options(std::span<const std::string_view> args) {
    Options opt;
    bool latency_given = false;
    Fault_injector scratch(0);  // start-up faults are checked by the live-command grammar
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inline_value;
        if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const auto fail = [&](const std::string& why) {
            return Option_error{std::string(name) + ": " + why};
        };
        const auto flag = [&] { return !inline_value; };
        std::optional<std::string_view> value;
        const auto take_value = [&]() -> bool {
            if (inline_value) {
                value = inline_value;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            return value.has_value();
        };
        const auto number = [&](long long min, long long max) -> std::optional<long long> {
            const auto n = parse_integer(*value);
            return n && *n >= min && *n <= max ? n : std::nullopt;
        };

        if (name == "--help" || name == "-h") {
            opt.help = true;
        } else if (name == "--no-pacing" && flag()) {
            opt.pacing = false;
        } else if (name == "--seed") {
            if (!take_value()) return fail("needs a value");
            const auto n = parse_integer(*value);
            if (!n || *n < 0) return fail("expects a non-negative number, got '" + std::string(*value) + "'");
            opt.seed = static_cast<std::uint64_t>(*n);
        } else if (name == "--latency") {
            if (!take_value()) return fail("needs a value");
            const auto n = number(0, kMaxLatencyMs);
            if (!n) return fail("expects milliseconds 0..10000, got '" + std::string(*value) + "'");
            opt.latency = std::chrono::milliseconds(*n);
            latency_given = true;
        } else if (name == "--link") {
            if (!take_value() || value->empty()) return fail("needs a path");
            opt.link = *value;
        } else if (const auto* f = std::find_if(std::begin(kFaultOptions), std::end(kFaultOptions),
                                                [&](const auto& o) { return o.option == name; });
                   f != std::end(kFaultOptions) && (f->takes_value || flag())) {
            std::string command(f->command);
            if (f->takes_value) {
                if (!take_value()) return fail("needs a value");
                std::string v(*value);
                if (name == "--set") {
                    // CH=MA,MV,MW: exactly one '=' and two ','.
                    if (std::ranges::count(v, '=') != 1 || std::ranges::count(v, ',') != 2 ||
                        v.find('=') > v.find(',')) {
                        return fail("expects CH=MA,MV,MW, got '" + v + "'");
                    }
                    std::ranges::replace(v, '=', ' ');
                    std::ranges::replace(v, ',', ' ');
                } else if (!parse_integer(v)) {
                    return fail("expects a number, got '" + v + "'");
                }
                command += " " + v;
            }
            if (auto outcome = scratch.command(command); !outcome.ok) {
                // The grammar names the live command; the user typed the option.
                const auto colon = outcome.text.find(": ");
                return fail(colon == std::string::npos ? outcome.text : outcome.text.substr(colon + 2));
            }
            opt.faults.push_back(command);
        } else {
            return Option_error{"unknown option '" + std::string(args[i]) + "' (try --help)"};
        }
    }
    if (!opt.pacing && !latency_given) {
        opt.latency = std::chrono::milliseconds(0);
    }
    return opt;
}

std::string usage() {
    return std::string(
               "Usage: ledpanel-sim [options]\n"
               "Simulates the 12-channel LED driver on a pseudo-terminal. Prints the terminal's\n"
               "path as the first line on stdout, then serves until SIGINT or SIGTERM.\n"
               "Logs every request and what it did to stderr.\n"
               "\n"
               "Options:\n"
               "  --link PATH           also make PATH a symlink to the terminal (replaced if it exists)\n"
               "  --seed N              seed of the LED parameters and the noise (default 1)\n"
               "  --latency MS          response latency, 0..10000 (default 15)\n"
               "  --no-pacing           whole replies at once, latency 0 unless --latency is given\n"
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
           Fault_injector::kHelp +
           "\nBad option values exit with status 2.\n";
}

}  // namespace sim
