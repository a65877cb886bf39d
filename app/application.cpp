// SPDX-License-Identifier: MIT
#include "app/application.h"

#include <QCoreApplication>
#include <QFont>
#include <QMessageBox>

#include "panel/message_box.h"

namespace app {

void Initialize() {
    // The form names the Windows UI font; where it is missing, take one of the same metrics
    // (Liberation Sans stands in for Arial) rather than fontconfig's wider default sans.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans")});
}

QString Title() { return QCoreApplication::applicationName(); }

QString ErrorText(const QString& message) {
    return QString::fromStdString(text::ErrorText(message.toStdString()));
}

void ShowError(const text::Error& error) {
    panel::ShowPlainBox(nullptr, QMessageBox::Critical, Title(),
                        QString::fromStdString(text::ErrorText(error.what())));
}

void ShowException(std::exception_ptr escaped) {
    try {
        std::rethrow_exception(escaped);
    } catch (const text::Error& error) {
        ShowError(error);
    } catch (...) {
        ShowError(text::Error(""));
    }
}

}  // namespace app
