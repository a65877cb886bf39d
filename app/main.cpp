// The program: the panel window on serial port 2, until it is closed.
#include <QApplication>
#include <exception>

#include "app/application.h"
#include "panel/Unit1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    app::Initialize();
    try {
        TForm1 Form1;  // FormCreate opens the port
        QObject::connect(&Form1, &TForm1::HandlerFailed, &app::ShowException);
        Form1.show();  // FormShow
        QApplication::exec();
    } catch (...) {
        app::ShowException(std::current_exception());
    }
    return 0;
}
