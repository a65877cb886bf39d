// The reference window: as many controls of the same kinds, texts and places as the panel's
// form (75 with the window), built in code with Qt's default look and nothing behind them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "bench/window_probe.h"

namespace {

void build(QWidget* window) {
    window->setWindowTitle(QStringLiteral("bare"));
    window->resize(523, 601);
    const char* headers[3] = {"Current[mA]", "Volt[V]", "Power[mW]"};
    for (int c = 0; c < 3; ++c) {
        (new QLabel(QString::fromLatin1(headers[c]), window))->setGeometry(195 + 104 * c, 122, 89, 23);
    }
    for (int row = 0; row < 12; ++row) {
        const int y = 150 + 32 * row;
        auto* check = new QCheckBox(QStringLiteral(" "), window);
        check->setGeometry(24, y + 2, 17, 17);
        auto* name = new QLabel(QStringLiteral("Channel #%1").arg(row + 1), window);
        name->setGeometry(64, y, 116, 27);
        name->setFrameShape(QFrame::Panel);
        name->setFrameShadow(QFrame::Raised);
        name->setAlignment(Qt::AlignCenter);
        for (int c = 0; c < 3; ++c) {
            auto* value = new QLabel(QStringLiteral("21.4"), window);
            value->setGeometry(188 + 101 * c, y, 99, 27);
            value->setAlignment(Qt::AlignCenter);
            value->setWordWrap(true);
            value->setAutoFillBackground(true);
        }
    }
    auto* fixture = new QComboBox(window);
    fixture->setEditable(true);
    fixture->addItems({QStringLiteral("Fixture #1"), QStringLiteral("Fixture #2"),
                       QStringLiteral("Fixture #3")});
    fixture->setGeometry(192, 8, 145, 28);
    auto* method = new QComboBox(window);
    method->setEditable(true);
    method->addItems({QStringLiteral("ACC"), QStringLiteral("APC")});
    method->setGeometry(192, 40, 145, 28);
    (new QLineEdit(QStringLiteral("100"), window))->setGeometry(192, 72, 143, 28);
    (new QLabel(QStringLiteral("Fixture"), window))->setGeometry(88, 8, 66, 24);
    (new QLabel(QStringLiteral("Meas.Method"), window))->setGeometry(56, 41, 127, 24);
    (new QLabel(QStringLiteral("Bias"), window))->setGeometry(96, 75, 40, 24);
    const char* buttons[4] = {"Setup", "Start", "Stop", "Close"};
    for (int b = 0; b < 4; ++b) {
        (new QPushButton(QString::fromLatin1(buttons[b]), window))->setGeometry(40 + 120 * b, 550, 100, 30);
    }
    (new QCheckBox(QStringLiteral("All"), window))->setGeometry(24, 122, 60, 17);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    build(&window);
    bench::run_probe(&window, bench::hold_seconds(argc, argv), nullptr);
    window.show();
    QApplication::exec();
    return 0;
}
