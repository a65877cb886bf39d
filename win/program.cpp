// SPDX-License-Identifier: MIT
#include "win/program.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "launch/setup.h"
#include "win/Unit1.h"
#include "win/console.h"
#include "win/dialogs.h"

namespace win {
namespace {

// The panel's loop: the Tab key moves between the form's controls as in a dialog, and Ctrl+T
// opens the trend.
int RunLoop(TForm1& form) {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (form.PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int RunPanel(HINSTANCE instance, int show, const launch::CommandLine& line) {
    // The controls of common controls 6, which the manifest asks for: the system's visual style.
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    // Where the operator's terminal is, if anywhere; a box only for the log that cannot be opened.
    const launch::Telling tell{std::string(kTitle),
                               [](const std::string& said) { SayOnStandardError(said); },
                               [](const std::string& title, const std::string& text) {
                                   ShowBox(nullptr, Icon::kStop, title, text);
                               }};
    std::optional<launch::Pieces> pieces = launch::SetUp(line, tell);
    if (!pieces) return launch::kSetUpRefused;
    TForm1 form(instance, *pieces->library, std::move(pieces->consumers),
                std::move(pieces->watch));  // FormCreate opens the port
    form.Show(show);
    if (line.trend) form.OpenTrend();
    return RunLoop(form);
}

}  // namespace win
