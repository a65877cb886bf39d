// SPDX-License-Identifier: MIT
// Tests of Qt widgets run with a QApplication, offscreen unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // tests close many panels
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
