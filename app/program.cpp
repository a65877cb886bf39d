// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <utility>

#include "app/application.h"
#include "core/readings_log.h"

namespace app {

std::unique_ptr<Program> Program::Open(const CommandLine& line) {
    std::unique_ptr<ReadingsLog> log;
    if (!line.log.isEmpty()) {
        std::string error;
        log = ReadingsLog::Open(line.log.toStdString(), &error);
        if (!log) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(Title()), error.c_str());
            QString text = QString::fromStdString(error);
            text[0] = text[0].toUpper();
            QMessageBox box(QMessageBox::Critical, Title(), ErrorText(text), QMessageBox::Ok);
            box.exec();
            return nullptr;
        }
    }
    auto program = std::unique_ptr<Program>(new Program);
    if (!line.port.isEmpty()) {
        program->named_port_ = serial::make_system_library({{TForm1::kPort, line.port.toStdString()}});
    }
    serial::Library& port = program->named_port_ ? *program->named_port_ : serial::system_library();
    program->form_ = std::make_unique<TForm1>(port, std::move(log));  // FormCreate opens the port
    QObject::connect(program->form_.get(), &TForm1::HandlerFailed, &ShowException);
    return program;
}

}  // namespace app
