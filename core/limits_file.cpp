// SPDX-License-Identifier: MIT
// The limits file read with toml11 (Debian's header-only TOML parser) from its text or its file,
// every mistake told at its line and column.
#include "core/limits_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <toml.hpp>
#include <tuple>

#include "core/toml_read.h"
#include "text/number_text.h"

namespace core {

namespace {

using toml_read::At;
using toml_read::AtKey;
using toml_read::KindOf;
using toml_read::Mistake;

// The device's silence when the file names none: 10 polls without an accepted reply.
constexpr std::chrono::milliseconds kDefaultSilence{5000};
// The longest delay or silence: a year, well inside the milliseconds' range.
constexpr double kMostSeconds = 366.0 * 24 * 3600;

// Takes a TOML integer or float alike, so 300 and 300.0 give the same limit. `out` is written
// before the last checks, so it counts only when no mistake comes back.
std::optional<Mistake> NumberOf(const toml::value& value, const std::string& key, double& out) {
    // toml11 reads a number too large for its type as the largest there is, without a word.
    bool too_large = false;
    if (value.is_integer()) {
        const toml::integer whole = value.as_integer();
        // A number exactly at either end of the type is refused too, since it can't be told from
        // one cut down to that end.
        too_large = whole == std::numeric_limits<toml::integer>::max() ||
                    whole == std::numeric_limits<toml::integer>::min();
        out = static_cast<double>(whole);
    } else if (value.is_floating()) {
        out = value.as_floating();
        too_large = std::fabs(out) == std::numeric_limits<double>::max();
    } else {
        return At(value.location(), key + " must be a number, not " + KindOf(value));
    }
    // TOML can write inf and nan as floats. A nan must stop here: comparisons with it are false,
    // so it would pass both range checks in SecondsOf.
    if (!std::isfinite(out)) return At(value.location(), key + " is not a finite number");
    if (too_large) return At(value.location(), key + " is too large a number");
    return std::nullopt;
}

// Only a TOML boolean will do, not 0, 1 or a quoted "true". On a mistake `out` keeps what it held.
std::optional<Mistake> BoolOf(const toml::value& value, const std::string& key, bool& out) {
    if (!value.is_boolean()) {
        return At(value.location(), key + " must be true or false, not " + KindOf(value));
    }
    out = value.as_boolean();
    return std::nullopt;
}

// Seconds, at least 0, as milliseconds.
std::optional<Mistake> SecondsOf(const toml::value& value, const std::string& key,
                                 std::chrono::milliseconds& out) {
    double seconds = 0;
    if (auto mistake = NumberOf(value, key, seconds)) return mistake;
    if (seconds < 0) return At(value.location(), key + " is negative");
    // Checked before the conversion, so that the rounded milliseconds fit their type.
    if (seconds > kMostSeconds) return At(value.location(), key + " is longer than a year");
    // Rounded to the nearest millisecond: 0.25 gives 250 ms, and 0.0004 gives 0, the same as
    // writing 0.
    out = std::chrono::milliseconds(std::llround(seconds * 1000));
    return std::nullopt;
}

// Called before as_table(), which throws on a value of another kind; the mistake told here names
// the key and shows what was expected.
std::optional<Mistake> MustBeTable(const toml::value& value, const std::string& key,
                                   const char* example) {
    if (value.is_table()) return std::nullopt;
    return At(value.location(),
              key + " must be a table such as " + example + ", not " + KindOf(value));
}

// A key not known ends the read rather than being skipped, so a misspelt limit is not quietly left
// unjudged.
std::optional<Mistake> Unknown(const toml::value& value, const std::string& key,
                               const char* expected) {
    return AtKey(value, key, "unknown key '" + key + "' (expected " + expected + ")");
}

std::string Amount(double value) { return text::FloatToText(value); }

// A value in alarm must come the hysteresis inside its band, from whichever side, to clear: a
// hysteresis of more than half a band's width leaves no value that clears it.
std::optional<Mistake> HysteresisMistake(const Limit& limit, const std::string& name,
                                         const std::optional<toml::source_location>& at) {
    for (const auto& [band, band_name] :
         {std::pair{&limit.fail, "fail"}, std::pair{&limit.warning, "warning"}}) {
        // `at` is empty when the table gives no hysteresis, which is then 0. A band with one side
        // has no width to use up: a value can always go further inside.
        if (!at || !band->low || !band->high) continue;
        // For 300..400, a hysteresis of 60 would ask for at least 360 and at most 340 at once,
        // which nothing meets. 50 is accepted, as 350 still clears.
        if (2 * limit.hysteresis > *band->high - *band->low) {
            return At(*at, name + ".hysteresis " + Amount(limit.hysteresis) +
                               " is more than half the " + band_name + " band " +
                               Amount(*band->low) + ".." + Amount(*band->high) +
                               ": its alarm could never clear");
        }
    }
    return std::nullopt;
}

// One quantity's table, e.g. { low = 300, high = 400, warn_low = 330, warn_high = 370 }.
std::optional<Mistake> ReadLimit(const toml::value& table, const std::string& name, Limit& limit) {
    if (auto mistake = MustBeTable(table, name, "{ low = 300, high = 400 }")) return mistake;
    // Back to the defaults, which stand for each key the table leaves out: no band, hysteresis 0,
    // a fail latched, a warning not.
    limit = Limit{};
    // Where each limit was given, to point at a band that is wrong.
    std::optional<toml::source_location> low_at, high_at, warn_low_at, warn_high_at, hysteresis_at;
    for (const auto& [key, value] : table.as_table()) {
        double number = 0;
        const std::string named = name + "." + key;
        // A band key only chooses where its number and position go; the reading itself is shared,
        // after the chain of keys.
        std::optional<double>* band_side = nullptr;
        std::optional<toml::source_location>* at = nullptr;
        if (key == "low") {
            band_side = &limit.fail.low, at = &low_at;
        } else if (key == "high") {
            band_side = &limit.fail.high, at = &high_at;
        } else if (key == "warn_low") {
            band_side = &limit.warning.low, at = &warn_low_at;
        } else if (key == "warn_high") {
            band_side = &limit.warning.high, at = &warn_high_at;
        } else if (key == "hysteresis") {
            if (auto mistake = NumberOf(value, named, number)) return mistake;
            if (number < 0) return At(value.location(), named + " is negative");
            limit.hysteresis = number;
            // Kept for later, because the hysteresis can be checked against the bands only once
            // the whole table is read, whatever the order of its keys.
            hysteresis_at = value.location();
            continue;
        } else if (key == "latch") {
            if (auto mistake = BoolOf(value, named, limit.latch_fail)) return mistake;
            continue;
        } else if (key == "latch_warning") {
            if (auto mistake = BoolOf(value, named, limit.latch_warning)) return mistake;
            continue;
        } else {
            return Unknown(value, key,
                           "low, high, warn_low, warn_high, hysteresis, latch or latch_warning");
        }
        // Only the four band keys come this far, each with both pointers set; the other branches
        // have continued or returned.
        if (auto mistake = NumberOf(value, named, number)) return mistake;
        *band_side = number;
        *at = value.location();
    }
    // The bands as the judge needs them: each low at most its high, the warning band inside the
    // fail band.
    const auto check = [&](const std::optional<double>& side, const char* side_name,
                           const std::optional<toml::source_location>& at, bool ok,
                           const std::string& why) -> std::optional<Mistake> {
        // A side left out has nothing to check. A side and its position are set together, so `at`
        // has a value whenever `side` does.
        if (!side || ok) return std::nullopt;
        return At(*at, name + "." + side_name + " " + Amount(*side) + " " + why);
    };
    const Band& fail = limit.fail;
    const Band& warning = limit.warning;
    // With no high given the check passes. The message is built before `check` is called, so
    // value_or(0) is there only to give it a number, and that 0 is never shown.
    if (auto m = check(fail.low, "low", low_at, !fail.high || *fail.low <= *fail.high,
                       "is above high " + Amount(fail.high.value_or(0)))) {
        return m;
    }
    if (auto m = check(warning.low, "warn_low", warn_low_at,
                       !warning.high || *warning.low <= *warning.high,
                       "is above warn_high " + Amount(warning.high.value_or(0)))) {
        return m;
    }
    // Each warning side is held against both fail sides, not just its own: with only high = 400
    // given, warn_low = 450 is refused. A warning side equal to a fail side counts as inside.
    for (const auto& [side, side_name, at] :
         {std::tuple{warning.low, "warn_low", warn_low_at},
          std::tuple{warning.high, "warn_high", warn_high_at}}) {
        const bool inside =
            !side || ((!fail.low || *side >= *fail.low) && (!fail.high || *side <= *fail.high));
        if (auto m = check(side, side_name, at, inside, "is outside the fail band")) {
            return m;
        }
    }
    // Left until last, when each low is known to be at most its high; a band the wrong way round
    // would otherwise be blamed on the hysteresis.
    return HysteresisMistake(limit, name, hysteresis_at);
}

// What [all] or [channel.N] says; each key only when given, so a channel's keys can replace
// those of [all] one by one.
struct ChannelKeys {
    // Held at the index of the quantity's key in kLimitsFileQuantityKeys. Combined copies by the
    // same index into an array ordered by Quantity, so the two orders must agree.
    std::array<std::optional<Limit>, 3> quantities;
    std::optional<std::chrono::milliseconds> delay;
    // Empty differs from false here: a channel can say switch_off = false against a true in [all].
    std::optional<bool> switch_off;
};

// Serves [all] and [channel.N] alike. `name` is used only when the table itself is of the wrong
// kind; mistakes inside it carry their own key.
std::optional<Mistake> ReadChannel(const toml::value& table, const std::string& name,
                                   ChannelKeys& keys) {
    if (auto mistake = MustBeTable(table, name, "{ delay_s = 1 }")) return mistake;
    for (const auto& [key, value] : table.as_table()) {
        const auto q =
            std::find(kLimitsFileQuantityKeys.begin(), kLimitsFileQuantityKeys.end(), key);
        if (q != kLimitsFileQuantityKeys.end()) {
            // A fresh Limit for each quantity, stored only once it has been read and checked
            // whole.
            Limit limit;
            if (auto mistake = ReadLimit(value, key, limit)) return mistake;
            keys.quantities[static_cast<std::size_t>(q - kLimitsFileQuantityKeys.begin())] = limit;
        } else if (key == "delay_s") {
            std::chrono::milliseconds delay{0};
            if (auto mistake = SecondsOf(value, key, delay)) return mistake;
            keys.delay = delay;
        } else if (key == "switch_off") {
            bool off = false;
            if (auto mistake = BoolOf(value, key, off)) return mistake;
            keys.switch_off = off;
        } else {
            return Unknown(value, key, "current_mA, voltage_V, power_mW, delay_s or switch_off");
        }
    }
    return std::nullopt;
}

// A channel's limits: [all]'s keys, each replaced by the channel's own when it gives it. The
// delay belongs to the channel, not to a quantity's table, so a table replaced keeps it.
ChannelLimits Combined(const ChannelKeys& all, const ChannelKeys& own) {
    ChannelLimits channel;
    for (std::size_t q = 0; q < channel.quantities.size(); ++q) {
        // A quantity's table is replaced whole, not key by key: with { low = 300, high = 400 } in
        // [all] and { low = 200 } in the channel, the channel has no high. Given by neither, the
        // quantity stays without bands and is not judged.
        if (const auto& limit = own.quantities[q] ? own.quantities[q] : all.quantities[q]) {
            channel.quantities[q] = *limit;
        }
    }
    // The channel's own delay comes first, then that of [all], then none. A 0 the channel gives
    // counts as given and overrides a longer delay in [all].
    const std::chrono::milliseconds delay =
        own.delay.value_or(all.delay.value_or(std::chrono::milliseconds{0}));
    for (Limit& limit : channel.quantities) limit.delay = delay;
    channel.switch_off = own.switch_off.value_or(all.switch_off.value_or(false));
    return channel;
}

// The channel a [channel.N] names, 1..12.
std::optional<Mistake> ChannelNumber(const toml::value& table, const std::string& key,
                                     int& channel) {
    int number = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    // from_chars stops at the first character that is no digit, so "5a" would pass as 5 without
    // the test on `end`. A number too large for an int fails by `error`.
    if (error != std::errc{} || end != key.data() + key.size()) {
        return AtKey(table, key, "'" + key + "' is not a channel number (1-12)");
    }
    // ReadRoot uses the number less one as an array index, so this range must hold before it does.
    if (number < 1 || number > kChannels) {
        return AtKey(table, key, "channel " + key + " is outside 1-12");
    }
    channel = number;
    return std::nullopt;
}

std::optional<Mistake> ReadRoot(const toml::value& root,
                                std::span<const std::string_view> ignored_keys,
                                LimitsSetting& setting) {
    // The tables are gathered first and combined after the loop, so a [channel.N] may be met
    // before [all] and still take its keys.
    ChannelKeys all;
    std::array<ChannelKeys, kChannels> channels;
    // Set before the keys are read, so it stands unless silent_s is given, even when there is a
    // [device] table without it.
    setting.config.silence = kDefaultSilence;
    for (const auto& [key, value] : root.as_table()) {
        // Tested ahead of the known keys and without a look at the value, so a key the caller
        // lists is passed over whatever it holds.
        if (std::find(ignored_keys.begin(), ignored_keys.end(), key) != ignored_keys.end()) {
            continue;
        } else if (key == "beep") {
            if (auto mistake = BoolOf(value, key, setting.beep)) return mistake;
        } else if (key == "device") {
            if (auto mistake = MustBeTable(value, key, "{ silent_s = 5 }")) return mistake;
            for (const auto& [device_key, device_value] : value.as_table()) {
                if (device_key != "silent_s") return Unknown(device_value, device_key, "silent_s");
                std::chrono::milliseconds silence{0};
                if (auto mistake = SecondsOf(device_value, "silent_s", silence)) return mistake;
                // 0: the device's silence is not judged.
                setting.config.silence =
                    silence.count() > 0 ? std::optional(silence) : std::nullopt;
            }
        } else if (key == "all") {
            if (auto mistake = ReadChannel(value, key, all)) return mistake;
        } else if (key == "channel") {
            if (auto mistake = MustBeTable(value, key, "[channel.5]")) return mistake;
            for (const auto& [number, table] : value.as_table()) {
                int channel = 0;
                if (auto mistake = ChannelNumber(table, number, channel)) return mistake;
                if (auto mistake = ReadChannel(table, "channel." + number,
                                               channels[static_cast<std::size_t>(channel - 1)])) {
                    return mistake;
                }
            }
        } else {
            return Unknown(value, key, "beep, [device], [all] or [channel.N]");
        }
    }
    // Goes through all the channels, not just those the file names, so a channel without a table
    // of its own gets the limits of [all].
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        setting.config.channels[channel] = Combined(all, channels[channel]);
    }
    return std::nullopt;
}

}  // namespace

// Watching for silence is enough by itself, so a file that leaves silent_s out gives true through
// the default. A delay or switch_off without a band does not count.
bool LimitsSetting::Any() const {
    if (config.silence) return true;
    for (const ChannelLimits& channel : config.channels) {
        for (const Limit& limit : channel.quantities) {
            if (limit.Set()) return true;
        }
    }
    return false;
}

std::string LimitsFileError::Text() const {
    const std::string file = "the limits file '" + path + "'";
    if (line <= 0) return file + " " + what;
    return file + ", line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           what;
}

// With no keys to ignore, a root key that ReadRoot does not know is a mistake.
LimitsRead ParseLimits(std::string_view text, const std::string& path) {
    return ParseLimits(text, path, {});
}

// Nothing is opened here: `path` only names the text, in the setting and in messages. What the
// parser throws is caught and returned as a LimitsFileError, the same as a mistake found by the
// checks.
LimitsRead ParseLimits(std::string_view text, const std::string& path,
                       std::span<const std::string_view> ignored_root_keys) {
    LimitsSetting setting;
    setting.path = path;
    std::optional<Mistake> mistake;
    try {
        // The text must pass this check before toml11 is given it.
        mistake = toml_read::ShapeMistake(text);
        if (!mistake) {
            std::istringstream in{std::string(text)};
            const toml::value root = toml::parse(in, path);
            mistake = ReadRoot(root, ignored_root_keys, setting);
        }
    } catch (const toml::exception& error) {
        // toml::exception is itself a std::exception, so its handler has to come first, or a
        // syntax mistake would lose its line and column.
        mistake = toml_read::SyntaxMistake(error);
    } catch (const std::exception& error) {
        mistake = Mistake{0, 0, std::string("cannot be read: ") + error.what()};
    }
    if (!mistake) {
        // Whatever the checks above let through is still no file to judge by.
        const std::vector<std::string> problems = LimitsProblems(setting.config);
        if (problems.empty()) return setting;
        // Only the first problem is told, and without a position, since the finished configuration
        // no longer knows where its values stood.
        mistake = Mistake{0, 0, "cannot be used: " + problems.front()};
    }
    return LimitsFileError{path, mistake->line, mistake->column, mistake->what};
}

// A file that can't be read gives the same kind of error as one with a mistake in it, so a caller
// has one result to look at.
LimitsRead ReadLimitsFile(const std::string& path) {
    std::string text;
    if (const auto why = toml_read::ReadWhole(path, text)) {
        return LimitsFileError{path, 0, 0, "cannot be read: " + *why};
    }
    return ParseLimits(text, path);
}

}  // namespace core
