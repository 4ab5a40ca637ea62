// Starts the window program: creates the main window and runs the event loop.
#include <QApplication>

#include "form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvat Telemetry Decoder"));
    Form1 window;
    window.show();
    return QApplication::exec();
}
