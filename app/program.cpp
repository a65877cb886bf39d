// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "app/application.h"
#include "core/readings_log.h"
#include "panel/message_box.h"

namespace app {

std::unique_ptr<Program> Program::Open(const CommandLine& line) {
    std::unique_ptr<ReadingsLog> log;
    if (!line.log.empty()) {
        std::string error =
            LogOnPortError(line.log, line.port.empty() ? serial::device_path(2) : line.port);
        if (error.empty()) log = ReadingsLog::Open(line.log, &error);
        if (!log) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(Title()), error.c_str());
            QString text = QString::fromStdString(error);
            text[0] = text[0].toUpper();
            panel::ShowPlainBox(nullptr, QMessageBox::Critical, Title(), ErrorText(text));
            return nullptr;
        }
    }
    auto program = std::unique_ptr<Program>(new Program);
    std::map<std::uint16_t, std::string> names;
    if (!line.port.empty()) {
        names[TForm1::kPort] = line.port;
    }
    // Each change of the port's state, once, on standard error.
    program->line_ = serial::make_system_library(std::move(names), [](const std::string& said) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Title()), said.c_str());
    });
    program->form_ =
        std::make_unique<TForm1>(*program->line_, std::move(log));  // FormCreate opens the port
    QObject::connect(program->form_.get(), &TForm1::HandlerFailed, &ShowException);
    program->trend_ = line.trend;
    return program;
}

void Program::Show() {
    form_->show();
    if (trend_) form_->OpenTrend();
}

}  // namespace app
