// The baseline of a window's start: a bare Qt Widgets window, shown and
// taking input, with nothing of the program in it. With --text it shows one
// line of text as well, so the font system starts as it must for any window
// with a caption or a label.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1064, 448);
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("One line of text"), &window));
    }
    window.show();
    return app.exec();
}
