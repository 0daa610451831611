// The message boxes as the Qt platform builds them: every box fits on the screen.

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

#include "platform/qt/QtPlatform.h"

using namespace velmora;

namespace
{

// Lines like those of a run in which thousands of files were not copied.
QString manyLines(int count)
{
    // Each line carries its index as five zero-padded digits, so i = 7 gives IMG_00007.JPG; with
    // 5000 lines the result is several hundred kilobytes of text.
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("/home/user/Pictures/2021 Summer holiday in the mountains/"
                                "IMG_%1.JPG: the copy failed (No space left on device)")
                     .arg(i, 5, 10, QLatin1Char('0'));
    // The lines are joined with single newlines and no trailing newline, so the expected details
    // in the rows below can be compared character for character.
    return lines.join(QLatin1Char('\n'));
}

// Returns the first button with the action role, which is where these tests look for the details
// toggle; it returns null when there is none, and each caller checks for that before clicking.
QAbstractButton *detailsButton(QMessageBox &box)
{
    for (QAbstractButton *button : box.buttons())
        if (box.buttonRole(button) == QMessageBox::ActionRole)
            return button;
    return nullptr;
}

// Where the box shows, its frame included, is inside the screen's free area.
QString outsideOfScreen(QMessageBox &box)
{
    // Pending events are processed first so that a resize caused by showing or opening the details
    // has been applied before the frame is read.
    QCoreApplication::processEvents();
    const QRect screen = box.screen()->availableGeometry();
    const QRect frame = box.frameGeometry();
    // The whole frame must lie inside the free area; an empty string means it fits, and anything
    // else is a message for QVERIFY2.
    if (screen.contains(frame))
        return {};
    return QStringLiteral("box %1,%2 %3x%4 on a screen of %5x%6")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen.width())
        .arg(screen.height());
}

} // namespace

class TestPlatformMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void boxFitsOnTheScreen_data();
    void boxFitsOnTheScreen();
    void shortNoticeIsUnchanged();
    void detailsOpenByThemselves_data();
    void detailsOpenByThemselves();
};

// Each row gives the text and details passed in, and the text and details the box is expected to
// show after a long notice has been split.
void TestPlatformMessageBox::boxFitsOnTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("shownDetails");

    const QString lines = manyLines(5000);
    QTest::newRow("thousands of detail lines") << "Done." << lines << "Done." << lines;
    const QString groups = QStringLiteral("5000 files were not copied:\n") + lines;
    // The notice's first paragraph, up to the blank line, stays as the text, and the rest moves
    // into the details: "Done.\n\n" plus the groups becomes "Done." plus the groups.
    QTest::newRow("a notice with thousands of lines keeps its first paragraph")
        << QStringLiteral("Done.\n\n") + groups << QString() << "Done." << groups;
    // When details are given as well, the moved part comes first, then a blank line, then the
    // given details.
    QTest::newRow("a long notice with details puts both in the details")
        << QStringLiteral("Done.\n\n") + groups << QStringLiteral("More.") << "Done."
        << groups + QStringLiteral("\n\nMore.");
}

void TestPlatformMessageBox::boxFitsOnTheScreen()
{
    QFETCH(QString, text);
    QFETCH(QString, details);
    QFETCH(QString, shownText);
    QFETCH(QString, shownDetails);

    // The box comes back in an owning pointer, so it is freed when the test ends.
    const auto box = BuildMessageBox(nullptr, QStringLiteral("Velmora"), text, MessageIcon::None,
                                     MessageButtons::Ok, details);
    QCOMPARE(box->text(), shownText);
    QCOMPARE(box->detailedText(), shownDetails);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));

    box->show();
    // Waiting until the window is exposed lets it be placed on a screen before its frame is
    // measured.
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QString fault = outsideOfScreen(*box);
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("details closed: ") + fault));

    QAbstractButton *toggle = detailsButton(*box);
    QVERIFY(toggle);
    // Clicking the toggle opens the details area, which is the case most likely to push the box
    // past the screen's edge.
    toggle->click();
    auto *area = box->findChild<QTextEdit *>();
    QVERIFY(area && area->isVisible());
    fault = outsideOfScreen(*box);
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("details open: ") + fault));
    // Every line is there to scroll to, and the OK button is on the screen.
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(area->toPlainText(), shownDetails);
    QAbstractButton *ok = box->button(QMessageBox::Ok);
    // The button's own rectangle is mapped to global coordinates so it can be compared with the
    // screen's free area.
    QVERIFY(box->screen()->availableGeometry().contains(
        QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
}

void TestPlatformMessageBox::shortNoticeIsUnchanged()
{
    // A short report with a blank line is not split; it keeps its text and gets no details.
    const QString report = QStringLiteral("Cannot create x\nin Velmorix2021/08/31.Form1.Form_Load "
                                          "at line 148\n\nPlease email screenshot");
    const auto box = BuildMessageBox(nullptr, QStringLiteral("Application Error"), report,
                                     MessageIcon::Exclamation, MessageButtons::Ok, QString());
    QCOMPARE(box->text(), report);
    QCOMPARE(box->detailedText(), QString());
    // Exclamation is shown with Qt's warning icon.
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->windowTitle(), QStringLiteral("Application Error"));

    const auto question =
        BuildMessageBox(nullptr, QStringLiteral("Velmora"), QStringLiteral("Open?"),
                        MessageIcon::Question, MessageButtons::YesNo, QString());
    // YesNo gives exactly the two standard buttons.
    QCOMPARE(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
}

void TestPlatformMessageBox::detailsOpenByThemselves_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("lines");
    QTest::newRow("folded") << int(DetailsView::Folded) << 3;
    QTest::newRow("open") << int(DetailsView::Open) << 3;
    QTest::newRow("open with thousands of lines, on the screen") << int(DetailsView::Open) << 5000;
}

// Asked to, the box opens its details as it appears, and still fits on the
// screen; otherwise they stay folded until the user opens them.
void TestPlatformMessageBox::detailsOpenByThemselves()
{
    QFETCH(int, view);
    QFETCH(int, lines);
    const auto box =
        BuildMessageBox(nullptr, QStringLiteral("Velmora"), QStringLiteral("Done.\n2 files"),
                        MessageIcon::None, MessageButtons::Ok, manyLines(lines), DetailsView(view));
    auto *area = box->findChild<QTextEdit *>();
    QVERIFY(area);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // An open view may take effect only after the box appears, so the check is retried; the folded
    // case waits 50 ms to give a late opening the chance to show.
    if (DetailsView(view) == DetailsView::Open) {
        QTRY_VERIFY(area->isVisible());
        const QString fault = outsideOfScreen(*box);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    } else {
        QTest::qWait(50);
        QVERIFY(!area->isVisible());
    }
    // The text stays the same whichever view is asked for.
    QCOMPARE(box->text(), QStringLiteral("Done.\n2 files"));
}

QTEST_MAIN(TestPlatformMessageBox)
#include "tst_platform_messagebox.moc"
