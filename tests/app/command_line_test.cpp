// SPDX-License-Identifier: MIT
// The program's own options, as the command line gives them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include "app/command_line.h"

namespace {

using Action = app::CommandLine::Action;

TEST(CommandLine, ReadsTheOptionsInEveryForm) {
    const struct {
        QStringList args;  // after the program's name
        Action action;
        QString port;
        QString log;
        QString message;  // a part of the message that must be there
    } cases[] = {
        {{}, Action::Run, "", "", ""},
        {{"-p", "/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", "", ""},
        {{"--port", "/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", "", ""},
        {{"--port=/dev/ttyUSB0"}, Action::Run, "/dev/ttyUSB0", "", ""},
        {{"-l", "run.csv"}, Action::Run, "", "run.csv", ""},
        {{"--log=/tmp/a b.csv", "-p", "/dev/ttyACM0"}, Action::Run, "/dev/ttyACM0", "/tmp/a b.csv", ""},
        {{"-h"}, Action::Help, "", "", "--port <device>"},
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
    };
    QCoreApplication::setApplicationVersion("9.8.7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const app::CommandLine line = app::ParseCommandLine(QStringList{"ledpanel"} + c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.port, c.port);
        EXPECT_EQ(line.log, c.log);
        EXPECT_TRUE(line.message.contains(c.message)) << line.message.toStdString();
    }
}

TEST(CommandLine, UsageErrorsExitWithTwoAndTheRestWithZero) {
    EXPECT_EQ(app::Answer(app::ParseCommandLine({"ledpanel", "--bogus"})), 2);
    EXPECT_EQ(app::Answer(app::ParseCommandLine({"ledpanel", "--version"})), 0);
}

}  // namespace
