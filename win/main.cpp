// SPDX-License-Identifier: MIT
// The program on Windows: the panel window on serial port 2, until it is closed.
#include <windows.h>

#include <exception>
#include <string>
#include <utility>

#include "app/options.h"
#include "win/command_line.h"
#include "win/console.h"
#include "win/dialogs.h"
#include "win/program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // Help, version and usage errors are answered before any window exists.
    app::CommandLine line =
        app::ParseOptions(win::Arguments(), LEDPANEL_VERSION, app::Toolkit::kWin32);
    if (line.action == app::CommandLine::Action::Run) {
        if (std::string error = win::PortError(line); !error.empty()) {
            line.action = app::CommandLine::Action::UsageError;
            line.message = std::move(error);
        }
    }
    if (line.action != app::CommandLine::Action::Run) {
        const app::Reply reply = app::ReplyTo(line);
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
