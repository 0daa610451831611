#include <QApplication>

#include "app/Form1.h"
#include "app/MainContext.h"
#include "platform/qt/QtPlatform.h"
#include "tags/ExifToolReader.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setQuitOnLastWindowClosed(false); // the main window's unload ends the program

    velmora::QtPlatform qt;
    velmora::ExifToolReaderOptions readerOptions;
    readerOptions.readTimeoutMs = velmora::ReadTimeoutSeconds(qt.settings) * 1000;
    velmora::ExifToolReader reader(qt.folders, qt.events, readerOptions);
    velmora::MainContext context(qt.platform, reader);
    velmora::Form1 window(context);
    qt.setDialogParent(&window);
    QObject::connect(&window, &velmora::Form1::unloaded, &app, &QApplication::quit);

    window.Form_Load();
    window.show();
    return app.exec();
}
