// SPDX-License-Identifier: MIT
// The panel as the program runs it (app/main.cpp), plus the probe: the first frame's time and
// memory, then with --hold SECONDS all 12 channels ticked, Start pressed and the panel left
// polling for that long; afterwards Stop and Setup on the runner's command. With --trend the
// trend window is open beside it from the start, following the newest reading.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <array>
#include <cstring>

#include "app/application.h"
#include "app/program.h"
#include "bench/window_probe.h"
#include "panel/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    app::Initialize();
    launch::CommandLine line;
    for (int i = 1; i < argc; ++i) line.trend = line.trend || std::strcmp(argv[i], "--trend") == 0;
    const auto program = app::Program::Open(line);
    TForm1& form = program->Form();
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
    bench::run_probe(&form, bench::hold_seconds(argc, argv), op);
    program->Show();  // and the trend window with --trend
    QApplication::exec();
    return 0;
}
