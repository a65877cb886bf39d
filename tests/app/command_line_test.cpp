// SPDX-License-Identifier: MIT
// The program's own options, as the command line gives them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using Action = launch::CommandLine::Action;
using Args = std::vector<std::string>;

// Feeds argument lists to ParseCommandLine() and compares the resulting action, port, log, trend
// flag, message and the arguments left for Qt. A table holds one row per spelling or mistake, and
// a single loop prepends the program's name, parses and checks each row. The second test carries
// parsed lines on to launch::Answer() for the exit status. The application version has to be set
// before the loop, because the version rows look for it in the message.
TEST(CommandLine, ReadsTheOptionsInEveryForm) {
    // The rows with \xe9 hold a byte that is not valid UTF-8 where it stands, so a path decoded
    // and encoded again on the way would not compare equal. In such a literal the character after
    // the escape must not be a hex digit, or the compiler takes it into the escape; 'i' and '.'
    // are not.
    const struct {
        Args args;  // after the program's name
        Action action;
        // Port and log are compared in every row, whatever the action. Help and usage errors
        // therefore have to leave them empty, even when a good value came first, as in "--port
        // /dev/x --help" or a port given twice.
        std::string port;
        std::string log;
        // Looked up with find(), so the wording around it may change without breaking the row.
        std::string message;  // a part of the message that must be there
        // An option that takes a value takes the next argument whatever it looks like: after
        // "-qwindowtitle" the word "--port" is a title and goes to Qt, and after "--log" the word
        // "-reverse" is a file name and does not. The order of the remaining arguments must be
        // kept.
        Args qt = {};         // passed over to Qt, after the program's name (for Run)
        // Has a default, like qt before it, so a row can end at the message; a row that sets trend
        // has to spell out qt as {} first.
        bool trend = false;
    } cases[] = {
        {{}, Action::Run, "", "", ""},
        {{"-p", "/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", "", ""},
        {{"--port", "/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", "", ""},
        {{"--port=/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", "", ""},
        {{"-l", "run.csv"}, Action::Run, "", "run.csv", ""},
        {{"--log=/tmp/a b.csv", "-p", "/dev/ttyACM0"},
         Action::Run,
         "/dev/ttyACM0",
         "/tmp/a b.csv",
         ""},
        {{"--port", "/dev/lat\xe9in1", "-l", "r\xe9.csv"},
         Action::Run,
         "/dev/lat\xe9in1",
         "r\xe9.csv",
         ""},
        {{"--trend"}, Action::Run, "", "", "", {}, true},
        {{"-l", "a.csv", "-t"}, Action::Run, "", "a.csv", "", {}, true},
        {{"--trend=yes"}, Action::UsageError, "", "", "Unexpected value after '--trend'"},
        {{"-t", "--trend"}, Action::UsageError, "", "", "'--trend' given twice"},
        {{"--tre"}, Action::UsageError, "", "", "did you mean '--trend'?"},
        {{"-h"}, Action::Help, "", "", "--port <device>"},
        {{"--help"}, Action::Help, "", "", "--trend"},
        {{"--help"}, Action::Help, "", "", "--log <file>"},
        {{"--port", "/dev/x", "--help"}, Action::Help, "", "", "Usage:"},
        {{"-v"}, Action::Version, "", "", "9.8.7"},
        {{"--version"}, Action::Version, "", "", "9.8.7"},
        {{"--bogus"}, Action::UsageError, "", "", "Unknown option 'bogus'"},
        {{"--help-all"}, Action::UsageError, "", "", "Unknown option 'help-all'"},
        {{"--port"}, Action::UsageError, "", "", "Missing value after '--port'"},
        {{"-l"}, Action::UsageError, "", "", "Missing value after '-l'"},
        {{"--port", ""}, Action::UsageError, "", "", "'--port'"},
        {{"--log="}, Action::UsageError, "", "", "'--log'"},
        {{"/dev/ttyUSB0"}, Action::UsageError, "", "", "Unexpected argument '/dev/ttyUSB0'"},
        // One dash before a word is no bundle of short options.
        {{"-port=/dev/ttyUSB0"},
         Action::UsageError,
         "",
         "",
         "Unknown option '-port=/dev/ttyUSB0'; did you mean '--port'?"},
        {{"-logfile.csv"}, Action::UsageError, "", "", "did you mean '--log'?"},
        {{"-p/dev/ttyUSB0"}, Action::UsageError, "", "", "did you mean '-p /dev/ttyUSB0'?"},
        {{"--port", "/dev/a", "--port", "/dev/b"},
         Action::UsageError,
         "",
         "",
         "'--port' given twice"},
        {{"-l", "a.csv", "--log=b.csv"}, Action::UsageError, "", "", "'--log' given twice"},
        // Qt's own options and their values are Qt's, and ours are never Qt's.
        {{"-platform", "offscreen", "-p", "/dev/ttyUSB0"},
         Action::Run,
         "/dev/ttyUSB0",
         "",
         "",
         {"-platform", "offscreen"}},
        {{"--style=Fusion", "-reverse", "--display", ":1", "--log", "a.csv", "-qwindowtitle",
          "--port"},
         Action::Run,
         "",
         "a.csv",
         "",
         {"--style=Fusion", "-reverse", "--display", ":1", "-qwindowtitle", "--port"}},
        {{"--log", "-reverse"}, Action::Run, "", "-reverse", ""},
        {{"-platformpluginpath",
          "/p",
          "-platformtheme",
          "gtk3",
          "-plugin",
          "tslib",
          "-qwindowgeometry",
          "9x9",
          "-geometry",
          "9x9",
          "-qwindowicon",
          "i.png",
          "-icon",
          "i.png",
          "-title",
          "t",
          "-session",
          "s",
          "-style",
          "Fusion",
          "-stylesheet",
          "s.qss",
          "--stylesheet=s.qss",
          "-qmljsdebugger=port:1",
          "-qmljsdebugger",
          "port:1",
          "-name",
          "n",
          "-visual",
          "33",
          "-widgetcount",
          "-testability",
          "-nograb",
          "-dograb",
          "-fontengine=freetype",
          "-dialogs=none"},
         Action::Run,
         "",
         "",
         "",
         {"-platformpluginpath",
          "/p",
          "-platformtheme",
          "gtk3",
          "-plugin",
          "tslib",
          "-qwindowgeometry",
          "9x9",
          "-geometry",
          "9x9",
          "-qwindowicon",
          "i.png",
          "-icon",
          "i.png",
          "-title",
          "t",
          "-session",
          "s",
          "-style",
          "Fusion",
          "-stylesheet",
          "s.qss",
          "--stylesheet=s.qss",
          "-qmljsdebugger=port:1",
          "-qmljsdebugger",
          "port:1",
          "-name",
          "n",
          "-visual",
          "33",
          "-widgetcount",
          "-testability",
          "-nograb",
          "-dograb",
          "-fontengine=freetype",
          "-dialogs=none"}},
        {{"-platform"}, Action::UsageError, "", "", "Missing value after '-platform'"},
        {{"--platform=xcb"}, Action::UsageError, "", "", "did you mean '-platform xcb'?"},
    };
    // Set by the test, so that the version rows do not depend on the version being built.
    QCoreApplication::setApplicationVersion("9.8.7");
    for (const auto& c : cases) {
        // The joined arguments name the failing row, as the rows have no names of their own.
        std::string trace;
        for (const auto& arg : c.args) trace += arg + " ";
        SCOPED_TRACE(trace);
        // Parsing starts after the first element, as with argv, so without this name the first
        // option of a row would be taken for it.
        Args arguments{"ledpanel"};
        arguments.insert(arguments.end(), c.args.begin(), c.args.end());
        const launch::CommandLine line = app::ParseCommandLine(arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.log, c.log);
        EXPECT_EQ(line.trend, c.trend);
        EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
        // For help, version and usage errors Qt is not going to be started, so what is left for it
        // is not compared.
        if (c.action == Action::Run) {
            // Qt also expects the program's name first: for "-platform offscreen -p /dev/ttyUSB0"
            // the list is the name, "-platform" and "offscreen".
            Args qt{"ledpanel"};
            qt.insert(qt.end(), c.qt.begin(), c.qt.end());
            EXPECT_EQ(line.qt_arguments, qt);
        }
    }
}

// Status 2 lets a calling script tell a mistyped option from an answered request, which ends with
// 0.
TEST(CommandLine, UsageErrorsExitWithTwoAndTheRestWithZero) {
    EXPECT_EQ(launch::Answer(app::ParseCommandLine({"ledpanel", "--bogus"})), 2);
    EXPECT_EQ(launch::Answer(app::ParseCommandLine({"ledpanel", "--version"})), 0);
}

}  // namespace
