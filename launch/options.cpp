// SPDX-License-Identifier: MIT
#include "launch/options.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/publish_url.h"
#include "text/error.h"

namespace launch {

// Turns the command line's words into a CommandLine and, when there is nothing to run, into the
// text and exit status to give back. ParseOptions walks the words once, offering each to our own
// table first and, for the Qt window, to Qt's names next; both readers share the loop index and
// move it past a value they take. Findings gather in a Read, indexed by an option's place in
// kOptions, and the walk stops at the first mistake. Decide ranks them only afterwards, so
// --version before --help still gives the help. ReplyTo and Answer need just the finished
// CommandLine.
std::string PublishHelp() {
    return "      --publish <url>  Publish the readings, events and status to the MQTT broker\n"
           "                       at <url>: mqtt://host[:port][/prefix], or mqtts://... for\n"
           "                       TLS. Topics: <prefix>/<rig>/status, /readings, /events\n"
           "                       (prefix: ledpanel).\n"
           "      --publish-ca <file>\n"
           "                       Verify an mqtts broker's certificate against the CA in\n"
           "                       <file> rather than the system's.\n"
           "      --publish-credentials <file>\n"
           "                       The broker's user name (first line) and password (second)\n"
           "                       from <file>, which only its owner may read; without it,\n"
           "                       from LEDPANEL_MQTT_USERNAME and LEDPANEL_MQTT_PASSWORD.\n"
           "      --rig <name>     The rig's name in the topics (default: the host name).\n"
           "      --publish-discovery\n"
           "                       Publish Home Assistant's discovery messages too.\n";
}

namespace {

// One row of the option table; a row's position is its identity everywhere else, since the index
// constants and the arrays in Read count by it.
struct Option {
    char short_name;
    std::string_view long_name;
    bool takes_value;
};
// No short name: '\0'.
constexpr Option kOptions[] = {
    {'h', "help", false},       {'v', "version", false},
    {'p', "port", true},        {'l', "log", true},
    {'t', "trend", false},      {'\0', "limits", true},
    {'\0', "events", true},     {'\0', "publish", true},
    {'\0', "publish-ca", true}, {'\0', "publish-credentials", true},
    {'\0', "rig", true},        {'\0', "publish-discovery", false},
};
// In kOptions.
constexpr std::size_t kHelp = 0, kVersion = 1, kPort = 2, kLog = 3, kTrend = 4, kLimits = 5,
                      kEvents = 6, kPublish = 7, kPublishCa = 8, kCredentials = 9, kRig = 10,
                      kDiscovery = 11;
// Doubles as the "no match" index in ReadOurs, and sizes the arrays in Read. A new row in kOptions
// needs its index constant at the same position, or values land under another option.
constexpr std::size_t kCount = std::size(kOptions);

// Qt's own options as QGuiApplication, QApplication and the X11 plugin take them, each with one
// dash or two. Qt reads the original argv by itself; they are passed over here so that their
// values are not mistaken for ours.
constexpr std::string_view kQtWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "session",         "style",
    "stylesheet",      "qmljsdebugger",
    "display",         "name",
    "visual",
};
// Compared as whole names: none of these takes a value, so the word after one is read as an option
// of its own.
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "testability", "nograb",
                                         "dograb"};
// Matched as prefixes, '=' included, so the value travels in the same word. style, stylesheet and
// qmljsdebugger are in kQtWithValue as well, so both -style=fusion and -style fusion pass;
// fontengine and dialogs pass in the joined form only.
constexpr std::string_view kQtJoined[] = {
    "style=", "stylesheet=", "qmljsdebugger=", "fontengine=", "dialogs=",
};

// Takes the bare name without dashes and without '=': "platform" matches, "platform=xcb" does not.
bool IsQtWithValue(std::string_view name) {
    return std::find(std::begin(kQtWithValue), std::end(kQtWithValue), name) !=
           std::end(kQtWithValue);
}

// True for a Qt word complete in itself, a flag or a name joined to its value, so that the caller
// consumes nothing after it.
bool IsQtAlone(std::string_view name) {
    if (std::find(std::begin(kQtFlags), std::end(kQtFlags), name) != std::end(kQtFlags))
        return true;
    return std::any_of(std::begin(kQtJoined), std::end(kQtJoined),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// The option a mistyped word most likely meant, as it should have been typed; "" when none.
// `name` is the word without its dashes.
std::string Intended(std::string_view name, bool single_dash, bool qt) {
    // Without an '=' find gives npos, and the key is then the whole name.
    const std::string_view key = name.substr(0, name.find('='));
    // A Qt option that wants its value as a separate word but got it joined: "-platform=xcb" has
    // the key "platform", 8 characters, and the rest from position 9 gives "-platform xcb".
    if (qt && IsQtWithValue(key) && key.size() < name.size()) {
        return "-" + std::string(key) + " " + std::string(name.substr(key.size() + 1));
    }
    for (const Option& option : kOptions) {
        // Two letters at least, so "--p" brings no suggestion while "--li" gives --limits. The
        // other test works the opposite way, for a name with something extra behind it:
        // "--portable" gives --port. The first row of the table that fits wins.
        const bool abbreviated = key.size() >= 2 && option.long_name.starts_with(key);
        if (key.starts_with(option.long_name) || abbreviated)
            return "--" + std::string(option.long_name);
    }
    // Short options are only suggested for words typed with one dash.
    if (!single_dash) return "";
    // A word such as -p/dev/ttyUSB0: short options are neither bundled nor joined to a value.
    for (const Option& option : kOptions) {
        // front() needs a non-empty name; ParseOptions has already set aside "-" and "--", the
        // words that would leave none.
        if (name.front() != option.short_name) continue;
        // What was stuck to a flag is dropped from the suggestion: "-hv" gives "-h".
        if (!option.takes_value) return std::string("-") + option.short_name;
        return std::string("-") + option.short_name + " " + std::string(name.substr(1));
    }
    return "";
}

// Builds the whole sentence with its own end mark, a full stop or a question mark, because a parse
// error is passed on by Decide unaltered.
std::string Unknown(std::string_view shown, const std::string& intended) {
    std::string message = "Unknown option '" + std::string(shown) + "'";
    if (intended.empty()) return message + ".";
    return message + "; did you mean '" + intended + "'?";
}

// The usage line shows the program as it was invoked, path included, whereas the version text and
// error messages use the last component only.
std::string HelpText(const std::string& invoked, Toolkit toolkit) {
    const bool qt = toolkit == Toolkit::kQt;
    return "Usage: " + invoked +
           " [options]\n"
           "Operator panel for a 12-channel LED driver on serial port 2 (9600 baud, 8N1).\n"
           "\n"
           "Options:\n"
           "  -h, --help           Display this help and exit.\n"
           "  -v, --version        Display the version and exit.\n" +
           (qt ? "  -p, --port <device>  Use <device> as serial port 2, e.g. /dev/ttyUSB0 (wins\n"
                 "                       over LEDPANEL_COM2).\n"
               : "  -p, --port <device>  Use <device> as serial port 2, e.g. COM5 (wins over\n"
                 "                       LEDPANEL_COM2).\n") +
           "  -l, --log <file>     Append one CSV row of readings per accepted status reply\n"
           "                       to <file>.\n"
           "  -t, --trend          Open the trend window (readings over time) at start too.\n" +
           (qt ? "      --limits <file>  Judge the readings against the limits in <file> (TOML);\n"
                 "                       without it, those in ~/.config/ledpanel/limits.toml\n"
                 "                       ($XDG_CONFIG_HOME) when that file exists.\n"
               : "      --limits <file>  Judge the readings against the limits in <file> (TOML);\n"
                 "                       without it, those in %APPDATA%\\ledpanel\\limits.toml\n"
                 "                       when that file exists.\n") +
           "      --events <file>  Append one CSV row per alarm, Setup, Start, Stop and\n"
           "                       change of the port's state to <file>.\n" +
           PublishHelp() +
           (qt ? "\nQt's own options, such as -platform <name> or -style <style>, are passed on to "
                 "Qt.\n"
               : "");
}

// What the words said, before it is decided what the command line asks for.
struct Read {
    // Tells an option that was not given from one given an empty value; both leave an empty string
    // in values.
    bool seen[kCount] = {};
    std::string values[kCount];
    std::vector<std::string> positional;
    // Non-empty ends the walk in ParseOptions, so it holds the first mistake and is not
    // overwritten by a later one.
    std::string error;
};

// One of our options at arguments[i], its value from the same word or the next (i then moves
// past it). False when the word is none of ours.
bool ReadOurs(const std::vector<std::string>& arguments, std::size_t& i, Read& read) {
    // Bound to the element, not to the index, so it still names the option after i has moved on to
    // the value.
    const std::string& word = arguments[i];
    // Reading word[1] relies on the caller passing only words of two characters or more.
    const bool single_dash = word[1] != '-';
    const std::string_view name = std::string_view(word).substr(single_dash ? 1 : 2);
    const std::string_view key = name.substr(0, name.find('='));
    std::size_t which = kCount;
    for (std::size_t n = 0; n < kCount; ++n) {
        // A short option must be the entire word: "-p" matches, "-pCOM5" does not and ends up as
        // an unknown option with a suggestion. A long one is compared up to its '=', and must be
        // spelled in full.
        const bool match = single_dash ? name.size() == 1 && name[0] == kOptions[n].short_name
                                       : key == kOptions[n].long_name;
        if (match) which = n;
    }
    if (which == kCount) return false;
    const Option& option = kOptions[which];
    const std::string shown = single_dash ? word : "--" + std::string(key);
    // True when an '=' follows the key, even with nothing after it: "--log=" is joined with an
    // empty value, which Decide refuses later.
    const bool joined = key.size() < name.size();
    // Short and long forms share one slot, so "-p COM5 --port=COM6" counts as given twice.
    if (read.seen[which]) {
        read.error = "Option '--" + std::string(option.long_name) + "' given twice.";
    } else if (!option.takes_value && joined) {
        read.error = "Unexpected value after '" + shown + "'.";
    } else if (option.takes_value && joined) {
        read.values[which] = std::string(name.substr(key.size() + 1));
    } else if (option.takes_value && i + 1 < arguments.size()) {
        // The next word is taken whatever it looks like: in "--log --trend" the log's name is
        // "--trend", and the trend option is not set.
        read.values[which] = arguments[++i];
    } else if (option.takes_value) {
        read.error = "Missing value after '" + shown + "'.";
    }
    read.seen[which] = true;
    // True even when an error was set: the word was ours, and must not go on to Qt's names or be
    // reported as unknown.
    return true;
}

// Qt's own option at arguments[i], with its value (i then moves past it), passed over to
// qt_arguments. False when the word is none of Qt's.
bool ReadQts(const std::vector<std::string>& arguments, std::size_t& i, Read& read,
             CommandLine& line) {
    const std::string& word = arguments[i];
    const std::string_view name = std::string_view(word).substr(word[1] != '-' ? 1 : 2);
    if (IsQtWithValue(name)) {
        if (i + 1 == arguments.size()) {
            // Returning true with the error set keeps the caller from replacing this message with
            // "Unknown option".
            read.error = "Missing value after '" + word + "'.";
            return true;
        }
        // The word is passed on as typed, dashes included, directly followed by its value, so the
        // pair stays together for the toolkit.
        line.qt_arguments.push_back(word);
        line.qt_arguments.push_back(arguments[++i]);
        return true;
    }
    if (!IsQtAlone(name)) return false;
    line.qt_arguments.push_back(word);
    return true;
}

// What the command line asks for, from what its words said.
void Decide(const Read& read, const std::string& invoked, const std::string& version,
            Toolkit toolkit, CommandLine& line) {
    const auto usage_error = [&line](std::string message) {
        line.action = CommandLine::Action::UsageError;
        line.message = std::move(message);
    };
    // The first option given an empty value, if any.
    std::string_view empty_value;
    // Only options that take a value are listed, as a flag's value is empty by nature. The first
    // is found in this order, not the order typed: "--log= --port=" reports --port.
    for (std::size_t option :
         {kPort, kLog, kLimits, kEvents, kPublish, kPublishCa, kCredentials, kRig}) {
        if (empty_value.empty() && read.seen[option] && read.values[option].empty()) {
            empty_value = kOptions[option].long_name;
        }
    }
    // A mistake in the words outranks even --help, while --help and --version outrank stray
    // arguments and empty values: "--help foo" prints the help, "--help --bogus" is a usage error.
    if (!read.error.empty()) {
        usage_error(read.error);
    } else if (read.seen[kHelp]) {
        line.action = CommandLine::Action::Help;
        line.message = HelpText(invoked, toolkit);
    } else if (read.seen[kVersion]) {
        line.action = CommandLine::Action::Version;
        line.message = line.program + " " + version + "\n";
    } else if (!read.positional.empty()) {
        usage_error("Unexpected argument '" + read.positional.front() + "'.");
    } else if (!empty_value.empty()) {
        usage_error("An empty value for '--" + std::string(empty_value) + "'.");
    } else {
        // The action stays at its default, Run, unless the publishing request is refused below;
        // the fields are then already filled in, so a caller must go by the action.
        line.port = read.values[kPort];
        line.log = read.values[kLog];
        line.trend = read.seen[kTrend];
        line.limits = read.values[kLimits];
        line.events = read.values[kEvents];
        line.publish = {read.values[kPublish], read.values[kPublishCa], read.values[kCredentials],
                        read.values[kRig], read.seen[kDiscovery]};
        if (std::string wrong = core::PublishRequestError(line.publish); !wrong.empty()) {
            usage_error(text::Capitalized(wrong) + ".");
        }
    }
}

}  // namespace

CommandLine ParseOptions(const std::vector<std::string>& arguments, const std::string& version,
                         Toolkit toolkit) {
    const bool qt = toolkit == Toolkit::kQt;
    CommandLine line;
    const std::string invoked =
        arguments.empty() || arguments[0].empty() ? "ledpanel" : arguments[0];
    // Without a '/', rfind gives npos and adding 1 wraps to 0, which keeps the whole name;
    // "/usr/bin/ledpanel" gives "ledpanel".
    line.program = invoked.substr(invoked.rfind('/') + 1);
    // Goes in before the walk, so that it stands ahead of the Qt options appended there.
    line.qt_arguments.push_back(invoked);

    Read read;
    for (std::size_t i = 1; i < arguments.size() && read.error.empty(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            // After "--" nothing is read as an option. Since positional arguments are refused, "--
            // -h" reports '-h' as unexpected, while a "--" with nothing behind it changes nothing.
            read.positional.insert(read.positional.end(),
                                   arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   arguments.end());
            break;
        }
        // An empty word and a lone "-" count as arguments, not options; this also guarantees the
        // word[1] that both readers look at.
        if (word.size() < 2 || word[0] != '-') {
            read.positional.push_back(word);
            continue;
        }
        // Ours come first, and a reader that returns false has not moved i, so the next one sees
        // the same word.
        if (ReadOurs(arguments, i, read) || (qt && ReadQts(arguments, i, read, line))) continue;
        // The name as Qt's parser quoted it for a long option; a single-dash word whole, since
        // without its dash it would not show what went wrong.
        const bool single_dash = word[1] != '-';
        const std::string_view name = std::string_view(word).substr(single_dash ? 1 : 2);
        const std::string_view key = name.substr(0, name.find('='));
        read.error =
            Unknown(single_dash ? std::string_view(word) : key, Intended(name, single_dash, qt));
    }
    Decide(read, invoked, version, toolkit, line);
    return line;
}

// For Run the reply is empty with status 0, the same status as help and version, so the action and
// not the status tells whether to open the window.
Reply ReplyTo(const CommandLine& line) {
    switch (line.action) {
        case CommandLine::Action::Help:
        case CommandLine::Action::Version:
            return {line.message, false, 0};
        case CommandLine::Action::UsageError:
            return {line.program + ": " + line.message + "\nTry '" + line.program +
                        " --help' for more information.\n",
                    true, 2};
        case CommandLine::Action::Run:
            break;
    }
    return {};
}

int Answer(const CommandLine& line) {
    const Reply reply = ReplyTo(line);
    // fputs adds no line end; the help, version and usage texts each bring their own.
    std::fputs(reply.text.c_str(), reply.error ? stderr : stdout);
    return reply.status;
}

}  // namespace launch
