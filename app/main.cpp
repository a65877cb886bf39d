// SPDX-License-Identifier: MIT
// The program: the panel window on serial port 2, until it is closed.
#include <QApplication>
#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/program.h"
#include "core/standard_lines.h"
#include "launch/setup.h"

int main(int argc, char* argv[]) {
    // Before anything is opened: the display connection, the port or a log would otherwise take
    // the number of a stream the program was started without.
    core::OpenMissingStandardStreams();
    // A readings log on a pipe whose reader has gone, or past the file size limit, ends the
    // logging, not the panel.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationVersion(QStringLiteral(LEDPANEL_VERSION));

    // Help, version and usage errors need no display: they are answered before Qt is started.
    launch::CommandLine line = app::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (line.action != launch::CommandLine::Action::Run) return launch::Answer(line);
    core::NameStandardLines(line.program);

    // Qt gets its own options only, so a value of ours is never taken for one of them.
    std::vector<char*> qt_argv;
    for (std::string& argument : line.qt_arguments) qt_argv.push_back(argument.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_argv.size()) - 1;
    if (!app::HasDisplay(qt_argc, qt_argv.data())) {
        core::StandardError().Write(app::NoDisplayMessage(line.program) + '\n');
        return 1;
    }

    const auto application = app::StartApplication(qt_argc, qt_argv.data(), line.program);
    app::Initialize();
    try {
        const auto program = app::Program::Open(line);
        if (!program) return launch::kSetUpRefused;
        program->Show();  // FormShow, and the trend window with --trend
        QApplication::exec();
    } catch (...) {
        app::ShowException(std::current_exception());
    }
    return 0;
}
