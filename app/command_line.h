// SPDX-License-Identifier: MIT
// The program's command line: its own options, read after Qt has taken its own (-platform ...).
#pragma once

#include <QString>
#include <QStringList>

namespace app {

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    QString port;     // --port: the device to use as port 2; empty: LEDPANEL_COM2 or /dev/ttyS1
    QString log;      // --log: the readings log; empty: none
    QString message;  // the help or version text, or what is wrong with the command line
};

// Reads `arguments` (the program's name first, as QCoreApplication::arguments() gives them).
CommandLine ParseCommandLine(const QStringList& arguments);

// Prints what the command line asks to print (help and version on standard output, a usage
// error on standard error) and returns the exit status: 0, or 2 for a usage error.
int Answer(const CommandLine& line);

// True when the window has somewhere to open: a display named in the environment, or a Qt
// platform chosen with -platform or QT_QPA_PLATFORM (offscreen, for instance).
bool HasDisplay(int argc, char** argv);

// The one line said instead of opening a window when there is no display.
QString NoDisplayMessage();

}  // namespace app
