// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <QMessageBox>
#include <utility>

#include "app/application.h"
#include "core/standard_lines.h"
#include "launch/setup.h"
#include "panel/message_box.h"

namespace app {

// Builds the panel from a parsed command line and shows it on request. SetUp makes the pieces or
// refuses, and a refusal becomes a null result. The library is stored before the form because the
// form's constructor takes a reference to it; members are destroyed in reverse order, so the form
// goes first, then the library, then the publisher.
std::unique_ptr<Program> Program::Open(const launch::CommandLine& line) {
    const launch::Telling tell{
        Title().toStdString(), [](const std::string& said) { core::StandardError().Write(said); },
        [](const std::string& title, const std::string& text) {
            panel::ShowPlainBox(nullptr, QMessageBox::Critical, QString::fromStdString(title),
                                QString::fromStdString(text));
        }};
    std::optional<launch::Pieces> pieces = launch::SetUp(line, tell);
    if (!pieces) return nullptr;
    auto program = std::unique_ptr<Program>(new Program);
    program->publisher_ = std::move(pieces->publisher);
    program->library_ = std::move(pieces->library);
    program->form_ =
        std::make_unique<TForm1>(*program->library_, std::move(pieces->consumers),
                                 std::move(pieces->watch));  // FormCreate opens the port
    // Connected only once the form exists: an exception from its constructor leaves Open instead
    // and reaches main's catch.
    QObject::connect(program->form_.get(), &TForm1::HandlerFailed, &ShowException);
    program->trend_ = line.trend;
    return program;
}

void Program::Show() {
    form_->show();
    if (trend_) form_->OpenTrend();
}

}  // namespace app
