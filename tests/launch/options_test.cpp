// SPDX-License-Identifier: MIT
// The options as the Windows program reads them: ours alone, for no toolkit takes options of its
// own there. Run on Linux and under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/options.h"

namespace {

TEST(Options, TheWin32ProgramTakesOurOptionsAloneAndNamesAComPort) {
    using Action = launch::CommandLine::Action;
    const struct {
        std::vector<std::string> args;  // after the program's name
        Action action;
        std::string port;
        std::string message;  // a part of the message that must be there
    } cases[] = {
        {{"--port", "COM7"}, Action::Run, "COM7", ""},
        {{"-p", "\\\\.\\COM7"}, Action::Run, "\\\\.\\COM7", ""},
        {{"-platform", "offscreen"}, Action::UsageError, "", "Unknown option '-platform'"},
        {{"--style=fusion"}, Action::UsageError, "", "Unknown option 'style'."},
        {{"--help"}, Action::Help, "", "e.g. COM5"},
        {{"--version"}, Action::Version, "", "ledpanel 9.8.7\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"ledpanel"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1]);
        const launch::CommandLine line =
            launch::ParseOptions(args, "9.8.7", launch::Toolkit::kWin32);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.port, c.port);
        EXPECT_NE(line.message.find(c.message), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("Qt"), std::string::npos) << line.message;
    }
}

}  // namespace
