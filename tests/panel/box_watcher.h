// SPDX-License-Identifier: MIT
// Answers the modal message boxes the panel opens, the way an operator would: reads each box,
// then presses OK as soon as `until` holds. Lives on the event loop the box itself runs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

namespace paneltest {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QString detail;      // the informative line beneath the text
    bool plain = false;  // the text and the detail are shown as plain text, never as markup
};

class BoxWatcher {
public:
    explicit BoxWatcher(std::function<bool()> until = [] { return true; }) : until_(until) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
        poll_.start(5);
    }

    std::vector<SeenBox> boxes;
    bool gave_up = false;  // a box stayed open past the safety limit: `until` never held

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (box != current_) {
            current_ = box;
            opened_.start();
            const auto* detail =
                box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            const bool plain = box->textFormat() == Qt::PlainText &&
                               (detail == nullptr || detail->textFormat() == Qt::PlainText);
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                             box->informativeText(), plain});
        }
        // A guard against hanging the suite, not a timing check.
        constexpr qint64 kSafetyMs = 30000;
        const bool overdue = opened_.elapsed() > kSafetyMs;
        gave_up = gave_up || overdue;
        if (until_() || overdue) {
            box->button(QMessageBox::Ok)->click();
        }
    }

    std::function<bool()> until_;
    QTimer poll_;
    QPointer<QMessageBox> current_;
    QElapsedTimer opened_;
};

}  // namespace paneltest
