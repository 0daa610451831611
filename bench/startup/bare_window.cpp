// The baseline of a window's start: a bare Qt Widgets window, shown and
// taking input, with nothing of the program in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1064, 448);
    window.show();
    return app.exec();
}
