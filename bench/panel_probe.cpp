// SPDX-License-Identifier: MIT
// The panel as the program runs it (app/main.cpp), plus the probe: the first frame's time and
// memory, then with --hold SECONDS all 12 channels ticked, Start pressed and the panel left
// polling for that long; afterwards Stop and Setup on the runner's command. Every other argument
// is the program's own and goes through its parser and set-up as the program's do: with --trend
// the trend window is open beside it from the start, following the newest reading; --limits and
// --events give it limits and an events file. With --watch-alarm N it also tells when channel N's
// panel is painted with a new verdict, and how long after the reading that brought it.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/program.h"
#include "bench/alarm_probe.h"
#include "bench/window_probe.h"
#include "launch/setup.h"
#include "panel/Unit1.h"

int main(int argc, char* argv[]) {
    // The probe's own options out; the rest is the program's command line.
    std::vector<std::string> arguments{argv[0]};
    int watched_channel = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--hold" || a == "--watch-alarm") && i + 1 < argc) {
            if (a == "--watch-alarm") watched_channel = std::atoi(argv[i + 1]);
            ++i;
        } else {
            arguments.push_back(a);
        }
    }
    launch::CommandLine line = app::ParseCommandLine(arguments);
    if (line.action != launch::CommandLine::Action::Run) return launch::Answer(line);
    std::vector<char*> qt_argv;
    for (std::string& argument : line.qt_arguments) qt_argv.push_back(argument.data());
    qt_argv.push_back(nullptr);
    int qt_argc = static_cast<int>(qt_argv.size()) - 1;
    QApplication application(qt_argc, qt_argv.data());
    app::Initialize();
    const auto program = app::Program::Open(line);
    if (!program) return launch::kLogRefused;  // a log, limits or events file refused
    TForm1& form = program->Form();
    if (watched_channel >= 1 && watched_channel <= 12) {
        new bench::AlarmProbe(form, watched_channel);
    }
    bench::Operator op;
    op.start_polling = [&form] {
        const std::array<QCheckBox*, 12> channels = {
            form.Select1, form.Select2, form.Select3, form.Select4,  form.Select5,  form.Select6,
            form.Select7, form.Select8, form.Select9, form.Select10, form.Select11, form.Select12};
        for (QCheckBox* box : channels) {
            box->click();
        }
        form.Button2->click();  // Start: sends the channel mask, then the poll runs
        bench::report("polling");
    };
    op.stop_polling = [&form] { form.Button3->click(); };
    op.setup = [&form] { form.Button1->click(); };
    op.close = [&form] { form.close(); };  // FormClose: the consumers finish their files
    bench::run_probe(&form, bench::hold_seconds(argc, argv), op);
    program->Show();  // and the trend window with --trend
    QApplication::exec();
    return 0;
}
