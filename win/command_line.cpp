// SPDX-License-Identifier: MIT
#include "win/command_line.h"

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <cctype>

#include "win/wide.h"

namespace win {
namespace {

// A device name as the system reads it: no \\.\ in front, no colon behind, any case.
std::string DeviceName(std::string name) {
    for (const char* prefix : {"\\\\.\\", "\\\\?\\"}) {
        if (name.starts_with(prefix)) name.erase(0, 4);
    }
    if (name.ends_with(':')) name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return name;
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
    if (program.size() > 4 && DeviceName(program.substr(program.size() - 4)) == ".EXE")
        program.resize(program.size() - 4);
    if (program.empty()) program = "ledpanel";
    return arguments;
}

std::string LogOnPortError(const std::string& log, const std::string& port) {
    if (DeviceName(log) != DeviceName(port)) return "";
    return "cannot open the readings log '" + log + "': it is serial port 2 ('" + port + "')";
}

}  // namespace win
