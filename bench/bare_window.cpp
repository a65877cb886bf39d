// SPDX-License-Identifier: MIT
// The reference window: as many controls of the same kinds, texts and places as the panel's
// form (75 with the window), built in code with Qt's default look and nothing behind them.
// With --styled it also carries the form's style sheets and the program's font substitutions,
// to tell how much of the panel's start-up is its look.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cstring>

#include "bench/window_probe.h"

namespace {

// The form's style sheets, by the kind of control that carries them.
const QString kWindowStyle = QStringLiteral("QWidget { font: 11px \"MS Sans Serif\"; }");
// Indexed by the column number in build: 0 is current in lime, 1 volt in aqua, 2 power in red.
const QString kValueStyle[3] = {
    QStringLiteral(
        "font: bold 19px \"MS Sans Serif\"; color: lime; background-color: palette(button-text);"),
    QStringLiteral(
        "font: bold 19px \"MS Sans Serif\"; color: aqua; background-color: palette(button-text);"),
    QStringLiteral(
        "font: bold 19px \"MS Sans Serif\"; color: red; background-color: palette(button-text);")};
const QString kHeaderStyle = QStringLiteral("font: bold 16px \"Times New Roman\";");
const QString kInputStyle =
    QStringLiteral("font: bold 16px \"MS Sans Serif\";");  // combos, edit, buttons
const QString kTitleStyle =
    QStringLiteral("font: bold 19px \"MS Sans Serif\";");  // form labels, check boxes

// Must be set before build runs, because styled reads it at each call and a later change would not
// restyle controls already made.
bool g_styled = false;

// Hands back the same pointer with its own type, so a call can go straight on to setGeometry and a
// caller can still reach members such as setWordWrap. Without the flag the sheet is ignored and
// the control keeps Qt's default look.
template <class W>
W* styled(W* w, const QString& sheet) {
    if (g_styled) w->setStyleSheet(sheet);
    return w;
}

// Each control is a child of the window, which deletes it, so the bare new calls do not leak. The
// count is 3 headers, 12 rows of 5, 2 combos, 1 edit, 3 labels, 4 buttons and the All box: 74, or
// 75 with the window.
void build(QWidget* window) {
    styled(window, kWindowStyle);
    window->setWindowTitle(QStringLiteral("bare"));
    window->resize(523, 601);
    const char* headers[3] = {"Current[mA]", "Volt[V]", "Power[mW]"};
    for (int c = 0; c < 3; ++c) {
        styled(new QLabel(QString::fromLatin1(headers[c]), window), kHeaderStyle)
            ->setGeometry(195 + 104 * c, 122, 89, 23);
    }
    for (int row = 0; row < 12; ++row) {
        // Rows are 32 pixels apart: the first is at 150 and the twelfth at 150 + 32 * 11 = 502,
        // ending at 529, clear of the buttons at 550.
        const int y = 150 + 32 * row;
        auto* check = styled(new QCheckBox(QStringLiteral(" "), window), kTitleStyle);
        check->setGeometry(24, y + 2, 17, 17);
        // Not passed through styled, so with the flag on it takes its font from the window's
        // sheet, which reaches child widgets that set none of their own.
        auto* name = new QLabel(QStringLiteral("Channel #%1").arg(row + 1), window);
        name->setGeometry(64, y, 116, 27);
        name->setFrameShape(QFrame::Panel);
        name->setFrameShadow(QFrame::Raised);
        name->setAlignment(Qt::AlignCenter);
        for (int c = 0; c < 3; ++c) {
            auto* value = styled(new QLabel(QStringLiteral("21.4"), window), kValueStyle[c]);
            value->setGeometry(188 + 101 * c, y, 99, 27);
            value->setAlignment(Qt::AlignCenter);
            value->setWordWrap(true);
            value->setAutoFillBackground(true);
        }
    }
    auto* fixture = styled(new QComboBox(window), kInputStyle);
    fixture->setEditable(true);
    fixture->addItems(
        {QStringLiteral("Fixture #1"), QStringLiteral("Fixture #2"), QStringLiteral("Fixture #3")});
    fixture->setGeometry(192, 8, 145, 28);
    auto* method = styled(new QComboBox(window), kInputStyle);
    method->setEditable(true);
    method->addItems({QStringLiteral("ACC"), QStringLiteral("APC")});
    method->setGeometry(192, 40, 145, 28);
    styled(new QLineEdit(QStringLiteral("100"), window), kInputStyle)
        ->setGeometry(192, 72, 143, 28);
    styled(new QLabel(QStringLiteral("Fixture"), window), kTitleStyle)->setGeometry(88, 8, 66, 24);
    styled(new QLabel(QStringLiteral("Meas.Method"), window), kTitleStyle)
        ->setGeometry(56, 41, 127, 24);
    styled(new QLabel(QStringLiteral("Bias"), window), kTitleStyle)->setGeometry(96, 75, 40, 24);
    const char* buttons[4] = {"Setup", "Start", "Stop", "Close"};
    for (int b = 0; b < 4; ++b) {
        // The left edges are 40, 160, 280 and 400, so the last button ends at 500, inside the
        // window's width of 523.
        styled(new QPushButton(QString::fromLatin1(buttons[b]), window), kInputStyle)
            ->setGeometry(40 + 120 * b, 550, 100, 30);
    }
    styled(new QCheckBox(QStringLiteral("All"), window), kTitleStyle)->setGeometry(24, 122, 60, 17);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // QApplication has already removed the options it recognises from argc and argv. The flag may
    // stand anywhere among the rest, and once found it stays set.
    for (int i = 1; i < argc; ++i) g_styled = g_styled || std::strcmp(argv[i], "--styled") == 0;
    if (g_styled) {
        // Registered before any control is built, so the family named in the sheets already has
        // its fallbacks when fonts are first looked up.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                    QStringLiteral("Liberation Sans")});
    }
    // Declared after the application so that it is destroyed before it; a QWidget needs a live
    // QApplication.
    QWidget window;
    build(&window);
    bench::run_probe(&window, bench::hold_seconds(argc, argv), {});
    window.show();
    QApplication::exec();
    return 0;
}
