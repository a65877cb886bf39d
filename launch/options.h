// SPDX-License-Identifier: MIT
// The program's own options, read from the command line's bytes as the system gives them. Plain
// C++, no toolkit: every build of the panel reads its command line with this.
#pragma once

#include <string>
#include <vector>

#include "core/publish_url.h"

namespace launch {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string
        port;  // --port: the device to use as port 2, as given; empty: LEDPANEL_COM2 or /dev/ttyS1
    std::string log;     // --log: the readings log, as given; empty: none
    bool trend = false;  // --trend: open the trend window at start as well
    std::string limits;  // --limits: the limits file, as given; empty: the user's own, if any
    std::string events;  // --events: the events file, as given; empty: none
    // --publish, --publish-ca, --publish-credentials, --rig, --publish-discovery
    core::PublishRequest publish;
    std::string message;  // the help or version text, or what is wrong with the command line
    std::string program;  // the program's name for messages: argv[0]'s last component
    // For the toolkit: argv[0], then Qt's own options with their values, in their order.
    std::vector<std::string> qt_arguments;
};

// The window the options are for: the Qt one takes Qt's own options too, the Win32 one only ours.
enum class Toolkit { kQt, kWin32 };

// Reads `arguments` (argv[0] first). Qt's own options (-platform NAME, -style=NAME, ...) are
// passed over to qt_arguments; everything else must be one of ours, each given once, a short
// option standing alone with its value in the next argument. `version` is what --version prints
// after the program's name.
CommandLine ParseOptions(const std::vector<std::string>& arguments, const std::string& version,
                         Toolkit toolkit = Toolkit::kQt);

// The publishing options' lines of --help, the same in both programs.
std::string PublishHelp();

// What the command line asks to print: help and version for standard output, a usage error for
// standard error, and the exit status: 0, or 2 for a usage error.
struct Reply {
    std::string text;
    bool error = false;  // for standard error
    int status = 0;
};
Reply ReplyTo(const CommandLine& line);

// Prints ReplyTo's text where it belongs and returns its exit status.
int Answer(const CommandLine& line);

}  // namespace launch
