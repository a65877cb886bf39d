// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

namespace app {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    return ParseOptions(arguments, QCoreApplication::applicationVersion().toStdString());
}

bool HasDisplay(int argc, char** argv) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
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

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    // Two device nodes with the same numbers reach the same device, whatever their inodes.
    const bool devices = (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) ||
                         (S_ISBLK(first.st_mode) && S_ISBLK(second.st_mode));
    if (devices && first.st_rdev == second.st_rdev) return true;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string LogOnPortError(const std::string& log, const std::string& port) {
    if (!SameFile(log, port)) return "";
    return "cannot open the readings log '" + log + "': it is serial port 2 ('" + port + "')";
}

}  // namespace app
