// The application layer: the standard error display, the message box, and the guard every
// event handler runs in.
#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <utility>

#include "app/error.h"

namespace app {

// Settings the whole program shares; call once, right after QApplication is built.
void Initialize();

// The application's title: the program file's name, as Qt derives it ("ledpanel").
QString Title();

// The message as the error display shows it: a full stop is added when the message is not
// empty and its last character sorts above ".".
QString ErrorText(const QString& message);

// The standard error display: modal, the application's title as caption, stop icon, OK.
void ShowError(const Error& error);

// Any other exception becomes an error with an empty message, shown the same way.
void ShowException(std::exception_ptr escaped);

// The application's message box: modal, OK only.
void MessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon);

// Wraps an event handler so no exception ever unwinds into Qt's event loop, which does not
// support that: the error is shown where the handler was called, and the panel carries on.
// The guard sits on each connection rather than in QApplication::notify because a throw from
// a slot would otherwise unwind through Qt's own frames (button, timer, event dispatch) first.
template <class Handler>
auto guarded(Handler handler) {
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (const Error& error) {
            ShowError(error);
        } catch (...) {
            ShowException(std::current_exception());
        }
    };
}

}  // namespace app
