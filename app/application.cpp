// SPDX-License-Identifier: MIT
#include "app/application.h"

#include <QCoreApplication>
#include <QFont>
#include <QMessageBox>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "core/operator_texts.h"
#include "core/standard_lines.h"
#include "panel/message_box.h"

namespace app {
namespace {

// A message Qt gave while the application was being built, kept to be passed on afterwards.
struct HeldMessage {
    QtMsgType type;
    std::optional<std::string> file, function, category;
    int line;
    QString text;
};

// What the handler below needs while QApplication is being built.
struct Startup {
    std::mutex mutex;
    bool holding = false;
    std::string program;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
};
Startup startup;

std::optional<std::string> Copy(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}
const char* Pointer(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// The text between the first pair of double quotes after `prefix`, when `text` begins with it.
std::optional<std::string> QuotedAfter(const QString& text, QLatin1StringView prefix) {
    if (!text.startsWith(prefix)) return std::nullopt;
    const qsizetype open = text.indexOf(QLatin1Char('"'), prefix.size());
    const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0) return std::nullopt;
    return text.mid(open + 1, close - open - 1).toStdString();
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Where a Wayland client looks for the compositor's socket.
std::string WaylandSocket() {
    std::string name = Environment("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    if (name.front() == '/') return name;
    const std::string directory = Environment("XDG_RUNTIME_DIR");
    if (directory.empty()) return name + " (XDG_RUNTIME_DIR is not set)";
    return directory + "/" + name;
}

// The one line a failed start says: for each platform plugin Qt tried, what it could not reach.
std::string StartFailure(const std::vector<HeldMessage>& held, const QString& fatal) {
    struct Tried {
        std::string plugin;
        bool found;
    };
    std::vector<Tried> tried;
    std::optional<std::string> x_display;
    const QLatin1StringView not_found("Could not find the Qt platform plugin ");
    const QLatin1StringView not_loaded("Could not load the Qt platform plugin ");
    const QLatin1StringView no_x_display("could not connect to display ");
    for (const HeldMessage& message : held) {
        if (auto missing = QuotedAfter(message.text, not_found)) {
            tried.push_back({*missing, false});
        } else if (auto found = QuotedAfter(message.text, not_loaded)) {
            tried.push_back({*found, true});
        } else if (message.text.startsWith(no_x_display)) {
            x_display = message.text.mid(no_x_display.size()).trimmed().toStdString();
        }
    }
    if (tried.empty()) {
        return "the window system could not start: " +
               fatal.section(QLatin1Char('\n'), 0, 0).toStdString();
    }

    std::string line;
    bool missing = false;
    for (const Tried& t : tried) {
        std::string what;  // the display the plugin was to open
        if (t.plugin.starts_with("xcb")) {
            const std::string name = x_display ? *x_display : Environment("DISPLAY");
            what = name.empty() ? "display (DISPLAY is not set)" : "display " + name;
        } else if (t.plugin.starts_with("wayland")) {
            what = "Wayland display " + WaylandSocket();
        }
        if (!line.empty()) line += "; ";
        if (t.found) {
            line += what.empty() ? "the Qt platform plugin \"" + t.plugin + "\" could not start"
                                 : "cannot open " + what;
        } else {
            line +=
                "no Qt platform plugin \"" + t.plugin + "\"" + (what.empty() ? "" : " for " + what);
            missing = true;
        }
    }
    const QLatin1StringView available("Available platform plugins are: ");
    const qsizetype at = fatal.indexOf(available);
    if (missing && at >= 0) {
        QString names = fatal.mid(at + available.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (names.endsWith(QLatin1Char('.'))) names.chop(1);
        line += " (available: " + names.toStdString() + ")";
    }
    return line;
}

// The start failed: the line, waited for a while at most, and the program ends at once.
[[noreturn]] void SayAndLeave(const std::string& line) {
    core::StandardError().Write(line);
    core::StandardError().Flush(core::LineWriter::kEndPatience);
    std::_Exit(1);
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::unique_lock lock(startup.mutex);
    if (!startup.holding) {
        const QtMessageHandler previous = startup.previous;
        lock.unlock();
        previous(type, context, text);
        return;
    }
    if (type == QtFatalMsg) {
        // Qt would abort; the start failed for want of a display, which is no crash.
        SayAndLeave(
            core::texts::StandardErrorLine(startup.program, StartFailure(startup.held, text)));
    }
    startup.held.push_back({type, Copy(context.file), Copy(context.function),
                            Copy(context.category), context.line, text});
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, const std::string& program) {
    {
        const std::lock_guard lock(startup.mutex);
        startup.holding = true;
        startup.program = program;
    }
    startup.previous = qInstallMessageHandler(&HoldStartupMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    std::vector<HeldMessage> held;
    {
        const std::lock_guard lock(startup.mutex);
        startup.holding = false;
        held.swap(startup.held);
    }
    qInstallMessageHandler(startup.previous);
    if (QGuiApplication::screens().isEmpty()) {
        // A plugin that started without a screen (linuxfb without a framebuffer) would abort at
        // the first window.
        SayAndLeave(core::texts::StandardErrorLine(
            program, "the Qt platform plugin \"" + QGuiApplication::platformName().toStdString() +
                         "\" found no screen"));
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(Pointer(message.file), message.line,
                                         Pointer(message.function), Pointer(message.category));
        startup.previous(message.type, context, message.text);
    }
    return application;
}

void Initialize() {
    // The form names the Windows UI font; where it is missing, take one of the same metrics
    // (Liberation Sans stands in for Arial) rather than fontconfig's wider default sans.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans")});
}

QString Title() { return QCoreApplication::applicationName(); }

void ShowException(std::exception_ptr escaped) {
    panel::ShowPlainBox(nullptr, QMessageBox::Critical, Title(),
                        QString::fromStdString(core::texts::ErrorDisplayText(escaped)));
}

}  // namespace app
