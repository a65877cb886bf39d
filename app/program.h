// SPDX-License-Identifier: MIT
// The program's pieces as the command line asks for them: the serial library that reaches
// port 2, the readings log, and the window that uses both.
#pragma once

#include <memory>

#include "core/publisher.h"
#include "device/serial_port.h"
#include "launch/options.h"
#include "panel/Unit1.h"

namespace app {

class Program {
public:
    // The panel on port 2 (the --port device, if given), logging to --log, its errors going to
    // the standard error display. nullptr when the readings log cannot be opened: that is said
    // on standard error and in a box, and the port has not been opened.
    static std::unique_ptr<Program> Open(const launch::CommandLine& line);

    TForm1& Form() { return *form_; }
    // Shows the panel (FormShow), and the trend window beside it when --trend asked for it.
    void Show();

private:
    bool trend_ = false;                          // --trend
    std::shared_ptr<core::Publisher> publisher_;  // --publish: closed after the window and port
    std::unique_ptr<serial::Library> library_;    // port 2 as --port names it, telling its changes
    std::unique_ptr<TForm1> form_;
};

}  // namespace app
