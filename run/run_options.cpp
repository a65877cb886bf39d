// SPDX-License-Identifier: MIT
#include "run/run_options.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "launch/options.h"

namespace run {
namespace {

// Reads the command line into a RunLine and answers a line that asks for no run. ParseRunLine
// walks the words and hands those that begin with a dash to ReadOption, which finds them in
// kOptions and stores a value through the entry's member pointer; other words are kept as
// positional. Read gathers the options seen, the positional words and the first error, which ends
// the walk. Only then is the action chosen, and AnswerRunLine prints the message that goes with
// it.
struct Option {
    char short_name;
    std::string_view long_name;
    std::string RunLine::*value;  // null: a flag
};
// The order counts: ParseRunLine reads help, version and quiet at indexes 0, 1 and 2, and
// kDiscovery points at the last entry. An entry put in before any of these means changing those
// indexes too. '\0' stands for no short form.
constexpr std::array<Option, 12> kOptions = {{
    {'h', "help", nullptr},
    {'v', "version", nullptr},
    {'q', "quiet", nullptr},
    {'p', "port", &RunLine::port},
    {'l', "log", &RunLine::log},
    {'\0', "events", &RunLine::events},
    {'\0', "report", &RunLine::report},
    {'\0', "publish", &RunLine::publish},
    {'\0', "publish-ca", &RunLine::publish_ca},
    {'\0', "publish-credentials", &RunLine::publish_credentials},
    {'\0', "rig", &RunLine::rig},
    {'\0', "publish-discovery", nullptr},
}};
constexpr std::size_t kDiscovery = 11;

std::string HelpText(const std::string& program) {
    return "Usage: " + program +
           " [options] RECIPE\n"
           "Runs the recipe (TOML) on the 12-channel LED driver on serial port 2 without a\n"
           "window: Setup, Start, polling every 500 ms with the limits judged, then Stop, which\n"
           "is also sent on Ctrl-C, SIGTERM, SIGHUP or an error.\n"
           "\n"
           "Options (each wins over the recipe):\n"
           "  -h, --help           Display this help and exit.\n"
           "  -v, --version        Display the version and exit.\n"
           "  -p, --port <device>  Use <device> as serial port 2 (wins over LEDPANEL_COM2).\n"
           "  -l, --log <file>     The readings log; {date} and {time} are filled in, and with\n"
           "                       {date} a new file begins each day.\n"
           "      --events <file>  Append one CSV row per alarm, Setup, Start, Stop and change\n"
           "                       of the port's state to <file>.\n"
           "      --report <file>  Write a JSON report of the run to <file> at its end.\n"
           "  -q, --quiet          Say only the verdict.\n" +
           launch::PublishHelp() +
           "\n"
           "Exit status: 0 every channel passed, 1 a channel failed, 2 a usage or recipe\n"
           "error, 3 the device could not be reached or was lost, 4 an error of the program's\n"
           "own, 130 interrupted (Stop sent).\n";
}

}  // namespace

namespace {

// "ledpanel-run" from argv[0]: its last component; on Windows without ".exe", as the panel says
// "ledpanel".
std::string ProgramName(const std::vector<std::string>& arguments) {
    const std::string invoked = arguments.empty() ? "" : arguments[0];
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is kept
    // whole.
    std::string program = invoked.substr(invoked.find_last_of("/\\") + 1);
    // Only a name longer than the ending is cut, so a program called just ".exe" keeps its name.
    // The lowered copy serves the comparison alone: "Run.EXE" becomes "Run".
    if (program.size() > 4) {
        std::string ending = program.substr(program.size() - 4);
        for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ending == ".exe") program.resize(program.size() - 4);
    }
    return program.empty() ? "ledpanel-run" : program;
}

// What the words said, before it is decided what the line asks for.
struct Read {
    std::array<bool, kOptions.size()> seen{};
    std::vector<std::string> positional;
    std::string error;
};

// The option at arguments[i], its value from the same word or the next (i then moves past it).
void ReadOption(const std::vector<std::string>& arguments, std::size_t& i, Read& read,
                RunLine& line) {
    const std::string& word = arguments[i];
    // Reading word[1] needs a word of at least two characters; ParseRunLine keeps shorter ones as
    // positional.
    const bool single_dash = word[1] != '-';
    const std::string_view name = std::string_view(word).substr(single_dash ? 1 : 2);
    // Cut at the first '=': "--log=a=b" has the key "log" and the value "a=b". Without a '=' the
    // key is the whole name.
    const std::string_view key = name.substr(0, name.find('='));
    std::size_t which = kOptions.size();
    for (std::size_t n = 0; n < kOptions.size(); ++n) {
        // A short option must be the single character after the dash, so "-qv" and "-p=x" both end
        // as unknown options.
        if (single_dash ? name.size() == 1 && name[0] == kOptions[n].short_name
                        : key == kOptions[n].long_name) {
            which = n;
        }
    }
    if (which == kOptions.size()) {
        read.error = "Unknown option '" + std::string(single_dash ? word : key) + "'.";
        return;
    }
    const Option& option = kOptions[which];
    const std::string shown = single_dash ? word : "--" + std::string(key);
    const bool joined = key.size() < name.size();
    if (read.seen[which]) {
        read.error = "Option '--" + std::string(option.long_name) + "' given twice.";
    } else if (!option.value && joined) {
        read.error = "Unexpected value after '" + shown + "'.";
    } else if (option.value && joined) {
        line.*option.value = std::string(name.substr(key.size() + 1));
    } else if (option.value && i + 1 < arguments.size()) {
        // Moves the caller's index past the value. The next word is taken whatever it looks like:
        // "--log --quiet" names a log file "--quiet".
        line.*option.value = arguments[++i];
    } else if (option.value) {
        read.error = "Missing value after '" + shown + "'.";
    }
    // Catches both "--log=" and an empty next word. An empty field means that the option was not
    // given, so the recipe's value would silently be used instead.
    if (read.error.empty() && option.value && (line.*option.value).empty()) {
        read.error = "An empty value for '" + shown + "'.";
    }
    read.seen[which] = true;
}

}  // namespace

RunLine ParseRunLine(const std::vector<std::string>& arguments, const std::string& version) {
    RunLine line;
    line.program = ProgramName(arguments);
    Read read;
    for (std::size_t i = 1; i < arguments.size() && read.error.empty(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            // Everything after "--" is positional, which lets a recipe's name begin with a dash.
            read.positional.insert(read.positional.end(),
                                   arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            break;
        }
        // A lone "-" and an empty word count as positional, not as options.
        if (word.size() < 2 || word[0] != '-') {
            read.positional.push_back(word);
            continue;
        }
        ReadOption(arguments, i, read, line);
    }
    line.quiet = read.seen[2];
    line.publish_discovery = read.seen[kDiscovery];
    // The order ranks the answers: an error wins over help, help over version, and both over the
    // count of recipes, so "--help" needs no recipe. If none applies, the action stays at its
    // default, kRun.
    if (!read.error.empty()) {
        line.action = RunLine::Action::kUsageError;
        line.message = read.error;
    } else if (read.seen[0]) {
        line.action = RunLine::Action::kHelp;
        line.message = HelpText(line.program);
    } else if (read.seen[1]) {
        line.action = RunLine::Action::kVersion;
        line.message = line.program + " " + version + "\n";
    } else if (read.positional.size() != 1) {
        line.action = RunLine::Action::kUsageError;
        line.message = read.positional.empty() ? std::string("No recipe named.")
                                               : "Unexpected argument '" + read.positional[1] +
                                                     "': one recipe at a time.";
    } else {
        line.recipe = read.positional.front();
    }
    return line;
}

int AnswerRunLine(const RunLine& line) {
    if (line.action == RunLine::Action::kUsageError) {
        const std::string text = line.program + ": " + line.message + "\nTry '" + line.program +
                                 " --help' for more information.\n";
        std::fputs(text.c_str(), stderr);
        return 2;
    }
    // The help and version texts carry their own final newline, so none is added here.
    std::fputs(line.message.c_str(), stdout);
    return 0;
}

}  // namespace run
