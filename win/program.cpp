// SPDX-License-Identifier: MIT
#include "win/program.h"

#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/readings_log.h"
#include "device/serial_port.h"
#include "text/error.h"
#include "win/Unit1.h"
#include "win/console.h"
#include "win/dialogs.h"

namespace win {
namespace {

void SayOnStandardError(const std::string& said) {
    WriteStandard(Stream::kError, std::string(kTitle) + ": " + said + "\n");
}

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

int RunPanel(HINSTANCE instance, int show, const app::CommandLine& line) {
    // The controls of common controls 6, which the manifest asks for: the system's visual style.
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    std::unique_ptr<ReadingsLog> log;
    if (!line.log.empty()) {
        std::string error;
        log = ReadingsLog::Open(line.log, &error);
        if (!log) {
            SayOnStandardError(error);
            error[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(error[0])));
            ShowBox(nullptr, Icon::kStop, kTitle, text::ErrorText(error));
            return 2;
        }
    }
    std::map<std::uint16_t, std::string> names;
    if (!line.port.empty()) names[TForm1::kPort] = line.port;
    // Each change of the port's state, once, where the operator's terminal is; never a box.
    const auto library = serial::make_system_library(std::move(names), &SayOnStandardError);
    TForm1 form(instance, *library, std::move(log));  // FormCreate opens the port
    form.Show(show);
    if (line.trend) form.OpenTrend();
    return RunLoop(form);
}

}  // namespace win
