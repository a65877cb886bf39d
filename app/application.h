// SPDX-License-Identifier: MIT
// The application layer: settings the whole program shares and the standard error display.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <memory>
#include <string>

namespace app {

// The QApplication on the display the environment and Qt's options choose (argc and argv must
// outlive it). When no platform plugin can open that display, one line on standard error names
// what could not be reached and the program ends with status 1 where Qt would abort; Qt's own
// messages of that failed start are not shown. Those of a start that succeeds are passed on
// once it has.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, const std::string& program);

// Settings the whole program shares; call once, right after QApplication is built.
void Initialize();

// The application's title: the program file's name, as Qt derives it ("ledpanel").
QString Title();

// The standard error display for whatever escaped a handler (modal, the application's title as
// caption, stop icon, OK): the program's own errors with their message, anything else with an
// empty one (core::texts::ErrorDisplayText).
void ShowException(std::exception_ptr escaped);

}  // namespace app
