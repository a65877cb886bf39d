// SPDX-License-Identifier: MIT
// The program: the panel window on serial port 2, until it is closed.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/program.h"
#include "launch/setup.h"

namespace {

// A standard stream the program was started without is opened on /dev/null: otherwise the next
// file opened (the display connection, the port, the log) takes its number and receives
// whatever is written to that stream.
void OpenMissingStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    OpenMissingStandardStreams();
    // A readings log on a pipe whose reader has gone, or past the file size limit, ends the
    // logging, not the panel.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationVersion(QStringLiteral(LEDPANEL_VERSION));

    // Help, version and usage errors need no display: they are answered before Qt is started.
    launch::CommandLine line = app::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (line.action != launch::CommandLine::Action::Run) return launch::Answer(line);

    // Qt gets its own options only, so a value of ours is never taken for one of them.
    std::vector<char*> qt_argv;
    for (std::string& argument : line.qt_arguments) qt_argv.push_back(argument.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_argv.size()) - 1;
    if (!app::HasDisplay(qt_argc, qt_argv.data())) {
        std::fprintf(stderr, "%s\n", app::NoDisplayMessage(line.program).c_str());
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
