// SPDX-License-Identifier: MIT
// Starts the panel the way the program does, presses Setup once, and reports through its exit
// status whether the window came up and the operator got the connection warning. With
// --unprivileged it first drops to an ordinary user, as an operator without rights would run it.
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "panel/Unit1.h"
#include "tests/panel/box_watcher.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--unprivileged") == 0 && ::getuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form;
    form.show();
    if (!form.isVisible()) return 2;
    paneltest::BoxWatcher watcher;
    form.Button1->click();
    // The exchanges and their answer; a device thread that never settles fails the probe.
    if (!QTest::qWaitFor([&] { return !form.Core().Busy(); }, 30000)) return 4;
    form.close();
    const bool warned = watcher.boxes.size() == 1 && watcher.boxes[0].title == "LED Driver Failed";
    std::printf("%s\n", warned ? "warned" : "no warning");
    return warned ? 0 : 1;
}
