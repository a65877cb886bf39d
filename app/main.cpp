// SPDX-License-Identifier: MIT
// The program: the panel window on serial port 2, until it is closed.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/application.h"
#include "app/command_line.h"
#include "app/program.h"

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationVersion(QStringLiteral(LEDPANEL_VERSION));
    // A readings log on a pipe whose reader has gone ends the logging, not the panel.
    std::signal(SIGPIPE, SIG_IGN);

    if (!app::HasDisplay(argc, argv)) {
        // Help, version and usage errors need no display; the window does, and Qt would abort.
        QCoreApplication core(argc, argv);
        const app::CommandLine line = app::ParseCommandLine(QCoreApplication::arguments());
        if (line.action != app::CommandLine::Action::Run) return app::Answer(line);
        std::fprintf(stderr, "%s\n", qPrintable(app::NoDisplayMessage()));
        return 1;
    }

    QApplication application(argc, argv);
    app::Initialize();
    const app::CommandLine line = app::ParseCommandLine(QApplication::arguments());
    if (line.action != app::CommandLine::Action::Run) return app::Answer(line);
    try {
        const auto program = app::Program::Open(line);
        if (!program) return 2;
        program->Form().show();  // FormShow
        QApplication::exec();
    } catch (...) {
        app::ShowException(std::current_exception());
    }
    return 0;
}
