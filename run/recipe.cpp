// SPDX-License-Identifier: MIT
// The recipe read with toml11 as the limits file is, every mistake told at its line and column;
// its inline limits read by the limits file's own code.
#include "run/recipe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <toml.hpp>
#include <utility>

#include "core/publish_url.h"
#include "core/toml_read.h"
#include "run/duration.h"
#include "text/bias_text.h"
#include "text/number_text.h"

namespace run {

namespace {

using core::toml_read::At;
using core::toml_read::AtKey;
using core::toml_read::KindOf;
using core::toml_read::Mistake;
using Fault = std::optional<Mistake>;
using std::chrono::seconds;

// The recipe's own top-level keys; the limits file's (beep, device, all, channel) are read by
// its own code.
constexpr std::array<std::string_view, 14> kRecipeKeys = {
    "method", "bias", "channels", "duration",          "step",    "limits", "log", "events",
    "report", "port", "on_fail",  "device_lost_after", "publish", "rig"};
// ReadKey accepts these four without looking at their values; it just notes that they are there,
// and ParseRecipe later hands the whole text to core::ParseLimits, which checks what they hold.
constexpr std::array<std::string_view, 4> kLimitsKeys = {"beep", "device", "all", "channel"};

// Ends both of DurationOf's messages about a malformed value, the one for a value that is no
// string and the one for a string that is no time.
constexpr const char* kDurationExamples = "such as \"90s\", \"15m\", \"1h30m\" or \"48h\"";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Leaves `out` as it was when the value is no string. An empty string passes, so a caller for
// which empty means "not named" has to refuse it itself, as PathOf and the port key do.
Fault StringOf(const toml::value& value, const std::string& key, std::string& out) {
    if (!value.is_string()) {
        return At(value.location(), key + " must be a string, not " + KindOf(value));
    }
    out = value.as_string().str;
    return std::nullopt;
}

// One of two words: `second` tells which.
Fault OneOf(const toml::value& value, const std::string& key, const std::string& first,
            const std::string& other, bool& second) {
    // Ends in "not " so that either the value's kind or the word found can follow: on_fail =
    // "halt" gives: on_fail must be "continue" or "stop", not "halt".
    const std::string expected =
        key + " must be " + Quoted(first) + " or " + Quoted(other) + ", not ";
    if (!value.is_string()) return At(value.location(), expected + KindOf(value));
    const std::string& word = value.as_string().str;
    if (word != first && word != other) return At(value.location(), expected + Quoted(word));
    // Set once the word is known to be one of the two; a mistake leaves the caller's default in
    // place.
    second = word == other;
    return std::nullopt;
}

Fault MethodOf(const toml::value& value, const std::string& key, Method& out) {
    bool apc = false;
    if (auto mistake = OneOf(value, key, "ACC", "APC", apc)) return mistake;
    out = apc ? Method::kApc : Method::kAcc;
    return std::nullopt;
}

// "bias 350.5 is not a whole number", "bias must be a whole number, not a string".
Mistake NotWhole(const toml::value& value, const std::string& key) {
    if (value.is_floating()) {
        return At(value.location(),
                  key + " " + text::FloatToText(value.as_floating()) + " is not a whole number");
    }
    return At(value.location(), key + " must be a whole number, not " + KindOf(value));
}

// The order of the checks decides what is told: a float beyond the range is told as outside it,
// any other float as not whole, and an integer is then held to the range.
Fault BiasOf(const toml::value& value, const std::string& key, std::int32_t& out) {
    const std::string range =
        std::to_string(text::kBiasMin) + ".." + std::to_string(text::kBiasMax);
    if (value.is_floating()) {
        // Outside the range it is no bias whether whole or not; told without the hundreds of
        // digits a number such as 1e309 has written out.
        const double number = value.as_floating();
        if (std::isfinite(number) && (number < text::kBiasMin || number > text::kBiasMax)) {
            const std::string written = text::FloatToText(number);
            // A number whose text takes more than 16 characters is left out, and the message names
            // the key alone.
            const std::string named = written.size() <= 16 ? key + " " + written : key;
            return At(value.location(), named + " is outside " + range);
        }
    }
    // Floats inside the range arrive here too, and so do infinity and nan, which the isfinite test
    // above passes over.
    if (!value.is_integer()) return NotWhole(value, key);
    const toml::integer bias = value.as_integer();
    if (bias < text::kBiasMin || bias > text::kBiasMax) {
        // toml11 reads a number too large for its type as the largest there is, without a word.
        const bool too_large = bias == std::numeric_limits<toml::integer>::max() ||
                               bias == std::numeric_limits<toml::integer>::min();
        const std::string named = too_large ? key : key + " " + std::to_string(bias);
        return At(value.location(), named + " is outside " + range);
    }
    // The range was checked in toml11's wider integer type, so this narrowing cannot change the
    // value.
    out = static_cast<std::int32_t>(bias);
    return std::nullopt;
}

Fault DurationOf(const toml::value& value, const std::string& key, seconds& out) {
    if (!value.is_string()) {
        return At(value.location(),
                  key + " must be a string " + kDurationExamples + ", not " + KindOf(value));
    }
    const std::string named = key + " " + Quoted(value.as_string().str);
    switch (ReadDuration(value.as_string().str, out)) {
        case DurationFault::kNone:
            return std::nullopt;
        case DurationFault::kZero:
            // StepsOf counts on this refusal: a step whose duration is still 0 there is one that
            // gave none.
            return At(value.location(), named + " is zero");
        case DurationFault::kTooLong:
            return At(value.location(), named + " is longer than 10 years");
        case DurationFault::kNotDuration:
            break;
    }
    return At(value.location(), named + " is not a time " + kDurationExamples);
}

// A file the recipe names, taken from the recipe's folder when relative; the log, events file
// and report may carry {date} and {time}, kept as written for the run to fill in.
Fault PathOf(const toml::value& value, const std::string& key, const std::filesystem::path& folder,
             std::string& out) {
    std::string given;
    if (auto mistake = StringOf(value, key, given)) return mistake;
    // An empty path must stop here: joined to the folder it would name the folder itself, and an
    // empty log, events or report in the recipe means that the file was not named.
    if (given.empty()) return At(value.location(), key + " is empty");
    // The path of the limits file is exempt from the check: nothing is filled in there, so braces
    // in it are ordinary characters.
    for (std::size_t at = 0; key != "limits" && at < given.size(); ++at) {
        if (given[at] != '{' && given[at] != '}') continue;
        // For an opening brace this is the next closing one, or npos when there is none; a closing
        // brace met first stands for itself. So "run-{day}.csv" gives "{day}", "run-{date" gives
        // "{date" and "a}b" gives "}", and each of these is refused below.
        const std::size_t close = given[at] == '{' ? given.find('}', at) : at;
        const std::string braced =
            given.substr(at, close == std::string::npos ? std::string::npos : close - at + 1);
        if (braced != "{date}" && braced != "{time}") {
            return At(value.location(), key + " may carry {date} and {time} only, not " + braced);
        }
        // Goes to the closing brace, and the loop's ++at steps past it; otherwise the "}" of a
        // good {date} would be met next and refused as a stray one. `close` is not npos here,
        // since the text just matched ends in a brace.
        at = close;
    }
    // Through char8_t, so that the bytes are taken as UTF-8, as TOML text is, and not in the
    // system's narrow encoding; the joined path comes back the same way.
    const std::filesystem::path path(std::u8string(given.begin(), given.end()));
    const std::u8string joined = (folder / path).u8string();
    // With the recipe at lab/r.toml, "run.csv" becomes lab/run.csv on Linux. An absolute path, or
    // a recipe named without a folder, leaves the text just as it was given.
    out = path.is_absolute() || folder.empty() ? given : std::string(joined.begin(), joined.end());
    return std::nullopt;
}

Fault ChannelsOf(const toml::value& value, std::vector<int>& out) {
    if (!value.is_array()) {
        return At(value.location(),
                  std::string("channels must be an array such as [1, 2, 3], not ") + KindOf(value));
    }
    // Refused here, so that an empty recipe.channels in ReadRoot can mean one thing: the key was
    // left out.
    if (value.as_array().empty()) return At(value.location(), "channels is empty");
    for (const toml::value& channel : value.as_array()) {
        if (!channel.is_integer()) return NotWhole(channel, "channel");
        const toml::integer number = channel.as_integer();
        const std::string named = "channel " + std::to_string(number);
        // ChannelMask shifts by channel - 1 and relies on this range; a channel 0 would make it
        // shift by a negative count. The cast to int below relies on it as well.
        if (number < 1 || number > core::kChannels) {
            return At(channel.location(), named + " is outside 1-12");
        }
        // A repeat would not show in the mask, where it sets the same bit again, but the report
        // and the verdict go through this list and would name the channel twice.
        if (std::find(out.begin(), out.end(), number) != out.end()) {
            return At(channel.location(), named + " is named twice");
        }
        out.push_back(static_cast<int>(number));
    }
    return std::nullopt;
}

// The [[step]] tables in order; a step's method and bias stand as the recipe's own when left out.
Fault StepsOf(const toml::value& value, Method method, std::optional<std::int32_t> bias,
              std::vector<Step>& out) {
    if (!value.is_array()) {
        return At(value.location(),
                  std::string("step must be [[step]] tables, not ") + KindOf(value));
    }
    if (value.as_array().empty()) return At(value.location(), "step is empty");
    // The sum over the steps so far; each step is held to the limit by DurationOf, and this holds
    // them to it together.
    seconds total{0};
    for (const toml::value& table : value.as_array()) {
        if (!table.is_table()) {
            return At(table.location(),
                      std::string("a step must be a table, not ") + KindOf(table));
        }
        // The 0 for a missing bias is a placeholder. `has_bias` keeps it from being used: unless
        // the step names its own, the step is refused below.
        Step step{method, bias.value_or(0), seconds{0}};
        bool has_bias = bias.has_value();
        // Kept for its place in the text, where a total that is too long is told. It is set by the
        // time it is used, because a step without a duration returns before that.
        const toml::value* duration = nullptr;
        for (const auto& [key, entry] : table.as_table()) {
            Fault mistake;
            if (key == "method") {
                mistake = MethodOf(entry, key, step.method);
            } else if (key == "bias") {
                mistake = BiasOf(entry, key, step.bias);
                has_bias = true;
            } else if (key == "duration") {
                mistake = DurationOf(entry, key, step.duration);
                duration = &entry;
            } else {
                mistake = AtKey(entry, key,
                                "unknown key '" + key + "' (expected bias, duration or method)");
            }
            if (mistake) return mistake;
        }
        if (!has_bias) return At(table.location(), "this step names no bias, nor does the recipe");
        if (step.duration.count() == 0) return At(table.location(), "this step names no duration");
        total += step.duration;
        // Tested after each step, so the mistake points at the step that goes over: of two steps
        // of 2000 days each, the second is told, at 4000 days. A total of exactly the limit
        // passes.
        if (total > kLongestDuration) {
            return At(duration->location(), "the steps up to this one last longer than 10 years");
        }
        out.push_back(step);
    }
    return std::nullopt;
}

// What the recipe's keys said beyond what goes straight into the recipe.
struct Found {
    // This pointer, like `steps` and `limits` below, points into the parsed TOML tree. The tree is
    // local to the try block in ParseRecipe while Found outlives it, so the pointers must not be
    // followed after ReadRoot; what is needed later is copied, as limits_file is.
    const toml::value* duration = nullptr;
    seconds duration_read{0};
    const toml::value* steps = nullptr;
    const toml::value* limits = nullptr;
    // The path already joined to the recipe's folder. ParseRecipe reads the file after the recipe
    // itself has been found good.
    std::optional<std::string> limits_file;
    bool inline_limits = false;
    // Stays empty when the recipe gives no bias at its top level, which is allowed as long as each
    // [[step]] names its own.
    std::optional<std::int32_t> bias;
    Method method = Method::kAcc;
};

Fault ReadKey(const std::string& key, const toml::value& value, const std::filesystem::path& folder,
              Recipe& recipe, Found& found) {
    if (key == "method") return MethodOf(value, key, found.method);
    // emplace() fills the optional before the value is read, so after a mistake it holds a 0; that
    // does no harm, because the mistake ends the reading.
    if (key == "bias") return BiasOf(value, key, found.bias.emplace());
    if (key == "channels") return ChannelsOf(value, recipe.channels);
    if (key == "duration") {
        // Kept beside the value read, both as the sign that the key was there and as the place to
        // point at if there are [[step]] tables too.
        found.duration = &value;
        return DurationOf(value, key, found.duration_read);
    }
    if (key == "step") {
        found.steps = &value;
        return std::nullopt;  // read once the method and bias it defaults to are known
    }
    if (key == "limits") {
        found.limits = &value;
        return PathOf(value, key, folder, found.limits_file.emplace());
    }
    if (key == "log") return PathOf(value, key, folder, recipe.log);
    if (key == "events") return PathOf(value, key, folder, recipe.events);
    if (key == "report") return PathOf(value, key, folder, recipe.report);
    if (key == "port") {
        if (auto mistake = StringOf(value, key, recipe.port)) return mistake;
        // With the empty string refused, an empty recipe.port means the key was left out, and
        // RunProgram then falls back to the default device path.
        return recipe.port.empty() ? At(value.location(), "port is empty") : Fault{};
    }
    if (key == "publish") {
        if (auto mistake = StringOf(value, key, recipe.publish)) return mistake;
        // Parsed just to find a mistake while its line is known; the recipe keeps the URL as
        // written.
        const auto url = core::ParsePublishUrl(recipe.publish);
        if (const auto* wrong = std::get_if<std::string>(&url)) return At(value.location(), *wrong);
        return Fault{};
    }
    if (key == "rig") {
        if (auto mistake = StringOf(value, key, recipe.rig)) return mistake;
        const std::string wrong = core::RigNameError(recipe.rig);
        return wrong.empty() ? Fault{} : At(value.location(), wrong);
    }
    // "stop" is the second word, so it sets stop_on_fail to true and "continue" sets it to false.
    if (key == "on_fail") return OneOf(value, key, "continue", "stop", recipe.stop_on_fail);
    if (key == "device_lost_after") return DurationOf(value, key, recipe.device_lost_after);
    // Just noted, not checked: a wrong value under one of these keys is told later, by
    // core::ParseLimits.
    if (std::find(kLimitsKeys.begin(), kLimitsKeys.end(), key) != kLimitsKeys.end()) {
        found.inline_limits = true;
        return std::nullopt;
    }
    return AtKey(value, key,
                 "unknown key '" + key +
                     "' (expected method, bias, channels, duration, [[step]], limits, log, "
                     "events, report, port, on_fail, device_lost_after, publish, rig, or limits "
                     "as in the "
                     "limits file: beep, [device], [all], [channel.N])");
}

// Reads each key on its own first, then makes the checks that need several keys at once: duration
// against steps, what is missing, and two sources of limits. A mistake inside a key is therefore
// told before a conflict between keys.
Fault ReadRoot(const toml::value& root, const std::filesystem::path& folder, Recipe& recipe,
               Found& found) {
    // In the file's order, so that of two mistakes the first is told.
    std::vector<std::pair<const std::string*, const toml::value*>> keys;
    // Pointers into the table, so sorting moves no TOML values; the table is not changed while
    // they are in use.
    for (const auto& [key, value] : root.as_table()) keys.emplace_back(&key, &value);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return core::toml_read::OffsetOf(*a.second) < core::toml_read::OffsetOf(*b.second);
    });
    for (const auto& [key, value] : keys) {
        if (auto mistake = ReadKey(*key, *value, folder, recipe, found)) return mistake;
    }
    if (found.duration && found.steps) {
        return AtKey(*found.duration, "duration",
                     "duration and [[step]] tables together: give one or the other");
    }
    if (found.steps) {
        // Read after the loop over the keys, so that the defaults passed here are final.
        if (auto mistake = StepsOf(*found.steps, found.method, found.bias, recipe.steps)) {
            return mistake;
        }
    } else if (!found.duration) {
        return Mistake{0, 0, "names no duration and no [[step]] tables"};
    } else if (!found.bias) {
        return Mistake{0, 0, "names no bias"};
    } else {
        // A plain duration becomes a single step, so the rest of the run deals with steps alone.
        recipe.steps.push_back(Step{found.method, *found.bias, found.duration_read});
    }
    if (recipe.channels.empty()) return Mistake{0, 0, "names no channels"};
    if (found.limits && found.inline_limits) {
        return AtKey(*found.limits, "limits",
                     "limits names a file and the recipe has limits of its own (beep, [device], "
                     "[all] or [channel.N]): give one or the other");
    }
    return std::nullopt;
}

}  // namespace

std::chrono::seconds Recipe::Duration() const {
    seconds total{0};
    for (const Step& step : steps) total += step.duration;
    return total;
}

std::uint16_t Recipe::ChannelMask() const {
    std::uint16_t mask = 0;
    // Channels 1, 3 and 12 give 1 + 4 + 2048 = 2053. The cast is needed because the "or" is worked
    // out in a type wider than 16 bits.
    for (int channel : channels) mask = static_cast<std::uint16_t>(mask | 1u << (channel - 1));
    return mask;
}

std::string RecipeError::Text() const {
    // Left to the limits file's own error type, so that a mistake there reads the same however the
    // file came to be read.
    if (in_limits_file) return core::LimitsFileError{path, line, column, what}.Text();
    const std::string file = "the recipe '" + path + "'";
    if (line <= 0) return file + " " + what;
    return file + ", line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
           what;
}

// Goes from text to recipe in two stages: inside the try the TOML is parsed and its keys read, and
// after it the limits are read, from their own file or from this same text. The first mistake met
// ends the work and is returned in place of a recipe.
RecipeRead ParseRecipe(std::string_view text, const std::string& path) {
    const auto refused = [&path](const Mistake& mistake) {
        return RecipeError{path, mistake.line, mistake.column, mistake.what};
    };
    Recipe recipe;
    recipe.path = path;
    recipe.text = std::string(text);
    Found found;
    try {
        if (auto mistake = core::toml_read::ShapeMistake(text)) return refused(*mistake);
        // Parsed from the copy kept for the report, so the report shows the very text that was
        // read. `path` is passed as the source's name.
        std::istringstream in{recipe.text};
        const toml::value root = toml::parse(in, path);
        const std::filesystem::path folder =
            std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path();
        if (auto mistake = ReadRoot(root, folder, recipe, found)) return refused(*mistake);
    } catch (const toml::exception& error) {
        // Has to stand before the handler below: toml::exception is itself a std::exception, and
        // the other order would lose the line and column.
        return refused(core::toml_read::SyntaxMistake(error));
    } catch (const std::exception& error) {
        return refused(Mistake{0, 0, std::string("cannot be read: ") + error.what()});
    }
    // ReadRoot has refused a recipe with both kinds of limits, so one branch at most applies. With
    // neither, recipe.limits stays empty and nothing is judged.
    if (found.limits_file) {
        core::LimitsRead limits = core::ReadLimitsFile(*found.limits_file);
        if (const auto* error = std::get_if<core::LimitsFileError>(&limits)) {
            // Not through `refused`, which would put the recipe's path beside a line and column
            // that belong to the limits file.
            return RecipeError{error->path, error->line, error->column, error->what, true};
        }
        recipe.limits = std::get<core::LimitsSetting>(std::move(limits));
    } else if (found.inline_limits) {
        // The whole recipe text goes in again, so the places told are the recipe's own.
        // kRecipeKeys tells the limits code which top-level keys are not its concern, so a key
        // added to ReadKey belongs in that list too.
        core::LimitsRead limits = core::ParseLimits(text, path, kRecipeKeys);
        if (const auto* error = std::get_if<core::LimitsFileError>(&limits)) {
            return refused(Mistake{error->line, error->column, error->what});
        }
        recipe.limits = std::get<core::LimitsSetting>(std::move(limits));
        // An empty path is the mark of inline limits, by which the report writes "inline" in place
        // of a file name.
        recipe.limits->path.clear();
    }
    return recipe;
}

RecipeRead ReadRecipe(const std::string& path) {
    std::string text;
    if (const auto why = core::toml_read::ReadWhole(path, text)) {
        return RecipeError{path, 0, 0, "cannot be read: " + *why};
    }
    return ParseRecipe(text, path);
}

}  // namespace run
