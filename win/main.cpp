// SPDX-License-Identifier: MIT
// The program on Windows: the panel window on serial port 2, until it is closed.
#include <windows.h>

#include <exception>
#include <string>
#include <utility>

#include "launch/options.h"
#include "win/command_line.h"
#include "win/console.h"
#include "win/dialogs.h"
#include "win/program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // Help, version and usage errors are answered before any window exists.
    launch::CommandLine line =
        launch::ParseOptions(win::Arguments(), LEDPANEL_VERSION, launch::Toolkit::kWin32);
    if (line.action == launch::CommandLine::Action::Run) {
        if (std::string error = win::PortError(line); !error.empty()) {
            line.action = launch::CommandLine::Action::UsageError;
            line.message = std::move(error);
        }
    }
    if (line.action != launch::CommandLine::Action::Run) {
        const launch::Reply reply = launch::ReplyTo(line);
        win::Tell(reply.error ? win::Stream::kError : win::Stream::kOutput, reply.text);
        return reply.status;
    }
    try {
        return win::RunPanel(instance, show, line);
    } catch (...) {
        win::ShowException(nullptr, std::current_exception());
    }
    return 0;
}
