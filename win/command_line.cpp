// SPDX-License-Identifier: MIT
#include "win/command_line.h"

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "device/names_win32.h"
#include "win/wide.h"

namespace win {
namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words != nullptr && i < count; ++i) arguments.push_back(Narrow(words[i]));
    LocalFree(words);
    if (arguments.empty()) arguments.emplace_back();
    std::string& program = arguments.front();
    program.erase(0, program.find_last_of("\\/") + 1);
    if (program.size() > 4 && Upper(program.substr(program.size() - 4)) == ".EXE")
        program.resize(program.size() - 4);
    if (program.empty()) program = "ledpanel";
    return arguments;
}

std::string PortError(const launch::CommandLine& line) {
    // Only these reach a port for certain: the system makes "COM2:", "COM2." or "COM2.txt" the
    // same port, which would slip past the claim that keeps two panels off one line, and a
    // device that is no port would be reopened at every exchange.
    const auto error = [](const std::string& name, const std::string& where) {
        return "'" + name + "'" + where +
               " is not a serial port: give COMn or \\\\.\\COMn, n from 1 to 255.";
    };
    if (!line.port.empty()) {
        return serial::names::ComPort(line.port) != 0 ? "" : error(line.port, "");
    }
    const char* variable = std::getenv("LEDPANEL_COM2");
    if (variable == nullptr || *variable == '\0' || serial::names::ComPort(variable) != 0)
        return "";
    return error(variable, " in LEDPANEL_COM2");
}

}  // namespace win
