// SPDX-License-Identifier: MIT
// The program's own options, read from the command line's bytes as the system gives them. Plain
// C++, no toolkit: every build of the panel reads its command line with this.
#pragma once

#include <string>
#include <vector>

namespace app {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string port;     // --port: the device to use as port 2, as given; empty: LEDPANEL_COM2 or /dev/ttyS1
    std::string log;      // --log: the readings log, as given; empty: none
    std::string message;  // the help or version text, or what is wrong with the command line
    std::string program;  // the program's name for messages: argv[0]'s last component
    // For the toolkit: argv[0], then Qt's own options with their values, in their order.
    std::vector<std::string> qt_arguments;
};

// Reads `arguments` (argv[0] first). Qt's own options (-platform NAME, -style=NAME, ...) are
// passed over to qt_arguments; everything else must be one of ours, each given once, a short
// option standing alone with its value in the next argument. `version` is what --version prints
// after the program's name.
CommandLine ParseOptions(const std::vector<std::string>& arguments, const std::string& version);

// Prints what the command line asks to print (help and version on standard output, a usage
// error on standard error) and returns the exit status: 0, or 2 for a usage error.
int Answer(const CommandLine& line);

}  // namespace app
