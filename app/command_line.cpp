// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

namespace app {

// Settles, before any QApplication exists, what the command line asks for and whether a window has
// anywhere to open. The version is read from QCoreApplication's static setting, so it must be set
// before this call; main does that first.
launch::CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    return launch::ParseOptions(arguments, QCoreApplication::applicationVersion().toStdString());
}

bool HasDisplay(int argc, char** argv) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as unset, so DISPLAY="" moves on to the next
        // name.
        if (value != nullptr && *value != '\0') return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

std::string NoDisplayMessage(const std::string& program) {
    return program +
           ": no graphical display to open the panel on (DISPLAY and WAYLAND_DISPLAY are unset); "
           "on a "
           "machine without one, run it on a virtual display: xvfb-run " +
           program;
}

}  // namespace app
