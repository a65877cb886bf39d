// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Operator panel for a 12-channel LED driver on serial port 2 (9600 baud, 8N1)."));
    // Our own help and version: Qt's would add --help-all, whose Qt options the panel's help
    // does not list.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Display this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Display the version and exit."));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Use <device> as serial port 2, e.g. /dev/ttyUSB0 "
                                                 "(wins over LEDPANEL_COM2)."),
                                  QStringLiteral("device"));
    const QCommandLineOption log({QStringLiteral("l"), QStringLiteral("log")},
                                 QStringLiteral("Append one CSV row of readings per accepted status "
                                                "reply to <file>."),
                                 QStringLiteral("file"));
    parser.addOptions({help, version, port, log});

    CommandLine line;
    if (!parser.parse(arguments)) {
        line.action = CommandLine::Action::UsageError;
        line.message = parser.errorText();
        return line;
    }
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Help;
        line.message = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Version;
        line.message = QCoreApplication::applicationName() + QLatin1Char(' ') +
                       QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
        line.action = CommandLine::Action::UsageError;
        line.message = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return line;
    }
    line.port = parser.value(port);
    line.log = parser.value(log);
    if ((parser.isSet(port) && line.port.isEmpty()) || (parser.isSet(log) && line.log.isEmpty())) {
        line.action = CommandLine::Action::UsageError;
        line.message = QStringLiteral("An empty value for '%1'.")
                           .arg(parser.isSet(port) && line.port.isEmpty() ? QStringLiteral("--port")
                                                                          : QStringLiteral("--log"));
    }
    return line;
}

int Answer(const CommandLine& line) {
    const QByteArray name = QCoreApplication::applicationName().toLocal8Bit();
    switch (line.action) {
        case CommandLine::Action::Help:
        case CommandLine::Action::Version:
            std::fputs(line.message.toLocal8Bit().constData(), stdout);
            return 0;
        case CommandLine::Action::UsageError:
            std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.constData(),
                         line.message.toLocal8Bit().constData(), name.constData());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return 0;
}

bool HasDisplay(int argc, char** argv) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    }
    return false;
}

QString NoDisplayMessage() {
    const QString name = QCoreApplication::applicationName();
    return QStringLiteral("%1: no graphical display to open the panel on (DISPLAY and WAYLAND_DISPLAY "
                          "are unset); on a machine without one, run it on a virtual display: "
                          "xvfb-run %1")
        .arg(name);
}

}  // namespace app
