// SPDX-License-Identifier: MIT
// The panel as the program runs it without options (win/main.cpp: common controls, the serial
// library, the form, its loop), with the probe of bench/win/probe.h:
//   ledpanel-bench-win-panel.exe [--hold S]
#include <windows.h>

#include "bench/win/probe.h"
#include "launch/options.h"
#include "win/program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    bench::StartProbe(true);
    return win::RunPanel(instance, SW_SHOW, launch::CommandLine{});
}
