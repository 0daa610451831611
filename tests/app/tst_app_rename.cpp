// The rename actions through the main window: its buttons, the output folder
// box and the preview window it opens.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "app/Form1.h"
#include "app/MainContext.h"
#include "platform/fake/FakePlatform.h"
#include "app/Form2.h"
#include "support/FakeTagReader.h"
#include "support/Modal.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

const QString kWill = QStringLiteral(" will be renamed to ");

// The main window on fakes, with a source and an output folder.
struct WindowFixture {
    WindowFixture()
    {
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("src")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
        context.outputFolder.setText(out());
    }
    QString src() const { return root.path() + QStringLiteral("/src/"); }
    QString out() const { return root.path() + QStringLiteral("/out/"); }
    QString addFile(const QString &name, const QByteArray &content,
                    const std::optional<QString> &tagDump)
    {
        const QString path = src() + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
        file.write(content);
        reader.tagDumps.insert(path, tagDump);
        context.fileList.append(path);
        return path;
    }
    // Files f0.jpg to f{count - 1}.jpg, each with a model of its own, "Model"
    // ticked.
    void addModels(int count)
    {
        context.selectedTags.setNames({QStringLiteral("Model")});
        for (int i = 0; i < count; ++i)
            addFile(QStringLiteral("f%1.jpg").arg(i), QByteArray::number(i),
                    Listing({{"Model", QByteArray::number(i).constData()}}));
    }

    QTemporaryDir root;
    fake::FakePlatform fake;
    FakeTagReader reader;
    MainContext context{fake.platform, reader};
};

} // namespace

class AppRenameTest : public QObject
{
    Q_OBJECT
private slots:
    void previewButtonShowsForm2();
    void eventsRunWhileThePreviewPlans();
    void eventsRunBeforeTheFirstFileIsRead_data();
    void eventsRunBeforeTheFirstFileIsRead();
    void browse();
    void escapeMidRunSaysStopped_data();
    void escapeMidRunSaysStopped();
};

void AppRenameTest::previewButtonShowsForm2()
{
    // Through the main window: the real Form2 opens modally with the lines.
    WindowFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString a = f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "X"}}));
    Form1 window(f.context);
    QStringList seen;
    QString title;
    QString summary;
    test::OnceModal<Form2>([&](Form2 *form) {
        title = form->windowTitle();
        summary = form->summaryLine()->isVisible() ? form->summaryLine()->text() : QString();
        const QAbstractItemModel *model = form->ListView1()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            seen << model->index(row, 0).data().toString();
        form->close();
    });
    QTest::mouseClick(window.button(2), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Preview"));
    QCOMPARE(seen, QStringList{a + kWill + f.out() + QStringLiteral("X.jpg")});
    QCOMPARE(summary, QStringLiteral("1 file: 1 copied"));
    QCOMPARE(f.context.fileList.count(), 1);
    QVERIFY(!f.context.gate.isRunning());
}

// The preview plans each file as it is read, the window's events running
// between files; the listings it reads stay with the reader, which the window
// asks again for its hover cards and the run (a job that may let them go
// tells the reader so).
void AppRenameTest::eventsRunWhileThePreviewPlans()
{
    WindowFixture f;
    const int files = 5;
    f.addModels(files);
    Form1 window(f.context);
    window.renameActions().setEventSliceMs(0);
    int yieldsOnceReading = 0;
    f.fake.events.onYield = [&] {
        if (!f.reader.reads.empty())
            ++yieldsOnceReading;
    };
    int lines = -1;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *form = qobject_cast<Form2 *>(QApplication::activeModalWidget())) {
            lines = form->ListView1()->model()->rowCount();
            form->close();
        }
    });
    closer.start();
    QTest::mouseClick(window.button(2), Qt::LeftButton);
    f.fake.events.onYield = {};

    QCOMPARE(lines, files);
    QVERIFY2(yieldsOnceReading > files, qPrintable(QString::number(yieldsOnceReading)));
    QVERIFY(f.fake.messageBox.shown.empty());
    QCOMPARE(f.reader.released, QStringList());
}

// Before the first file is read, a job looks at every listed file (its
// identity, so that no copy lands on a listed file) a few hundred at a time;
// the window's events run between those parts: at a million files this look
// takes seconds.
void AppRenameTest::eventsRunBeforeTheFirstFileIsRead_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("preview") << 2;
    QTest::newRow("run") << 8;
}

void AppRenameTest::eventsRunBeforeTheFirstFileIsRead()
{
    QFETCH(int, button);
    WindowFixture f;
    const int files = 600; // three parts, the events run after each
    f.addModels(files);
    Form1 window(f.context);
    window.renameActions().setEventSliceMs(0);
    int yieldsBeforeFirstRead = 0;
    f.fake.events.onYield = [&] {
        if (f.reader.reads.empty())
            ++yieldsBeforeFirstRead;
    };
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *form = qobject_cast<Form2 *>(QApplication::activeModalWidget()))
            form->close();
    });
    closer.start();
    QTest::mouseClick(window.button(button), Qt::LeftButton);
    f.fake.events.onYield = {};

    QCOMPARE(f.reader.reads.size(), size_t(files));
    QVERIFY2(yieldsBeforeFirstRead >= 3, qPrintable(QString::number(yieldsBeforeFirstRead)));
    QVERIFY(!f.context.gate.isRunning());
}

void AppRenameTest::browse()
{
    // Through the main window, so that the box's change action stores the text.
    WindowFixture f;
    Form1 window(f.context);
    auto &settings = f.fake.settings;
    auto &picker = f.fake.folderPicker;

    picker.answers.enqueue(QStringLiteral("/data/photos"));
    QTest::mouseClick(window.button(7), Qt::LeftButton);
    QCOMPARE(picker.asked.size(), size_t(1));
    QCOMPARE(picker.asked[0].title, QStringLiteral("Please select folder:"));
    QCOMPARE(picker.asked[0].initialFolder, QString());
    QCOMPARE(settings.values.value(QStringLiteral("LastFolderDot")),
             QStringLiteral("/data/photos"));
    QCOMPARE(window.Text1()->text(), QStringLiteral("/data/photos/"));
    QCOMPARE(settings.values.value(QStringLiteral("Text1")), QStringLiteral("/data/photos/"));

    picker.answers.enqueue(QStringLiteral("/"));
    QTest::mouseClick(window.button(7), Qt::LeftButton);
    QCOMPARE(picker.asked[1].initialFolder, QStringLiteral("/data/photos"));
    QCOMPARE(window.Text1()->text(), QStringLiteral("/"));
    QCOMPARE(settings.values.value(QStringLiteral("Text1")), QStringLiteral("/"));
    QCOMPARE(settings.values.value(QStringLiteral("LastFolderDot")), QStringLiteral("/"));

    settings.writes.clear();
    QTest::mouseClick(window.button(7), Qt::LeftButton); // cancelled
    QCOMPARE(picker.asked.size(), size_t(3));
    QCOMPARE(window.Text1()->text(), QStringLiteral("/"));
    QVERIFY(settings.writes.isEmpty());
    QVERIFY(f.fake.messageBox.shown.empty());
}

void AppRenameTest::escapeMidRunSaysStopped_data()
{
    QTest::addColumn<QString>("unread"); // a file without a TagDump, or ""
    QTest::addColumn<QString>("counts");
    QTest::addColumn<bool>("detailsOpen");
    QTest::newRow("four of six copied") << ""
                                        << "6 files: 4 copied, 2 not started" << false;
    QTest::newRow("a file not copied before the stop: details open")
        << "f1.jpg"
        << "6 files: 3 copied, 1 not copied, 2 not started" << true;
}

// Escape while the run copies: the file at hand and those before it end, no
// other starts, and a box says "Stopped." with the counts of what is in the
// folder and what was not started, the files not started in its details.
void AppRenameTest::escapeMidRunSaysStopped()
{
    QFETCH(QString, unread);
    QFETCH(QString, counts);
    QFETCH(bool, detailsOpen);
    WindowFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i);
        paths << f.addFile(name, name.toLatin1(),
                           name == unread ? std::nullopt
                                          : std::optional(Listing(
                                                {{"Model", QByteArray::number(i).constData()}})));
    }
    Form1 window(f.context);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The user presses Escape as the fourth file comes up.
    bool pressed = false;
    f.fake.events.onYield = [&] {
        if (!pressed && f.context.progress.text() == QStringLiteral("Processing: f3.jpg")) {
            pressed = true;
            QTest::keyClick(window.ListView2(), Qt::Key_Escape);
        }
    };
    QTest::mouseClick(window.button(8), Qt::LeftButton);
    QVERIFY(pressed);

    const QStringList copies = QDir(f.out()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(copies.size(), 4 - (unread.isEmpty() ? 0 : 1));
    QCOMPARE(f.fake.messageBox.shown.size(), size_t(1));
    const fake::ShownMessage &box = f.fake.messageBox.shown[0];
    QCOMPARE(box.text, QStringLiteral("Stopped.\n") + counts);
    QVERIFY2(box.details.endsWith(QStringLiteral("2 files were not started:\n") +
                                  paths.mid(4).join(QLatin1Char('\n'))),
             qPrintable(box.details));
    QCOMPARE(box.details.contains(QStringLiteral("1 file was not copied:\n") + f.src() + unread),
             !unread.isEmpty());
    QCOMPARE(box.detailsOpen, detailsOpen);
    QVERIFY(!f.context.gate.isRunning());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);

    // The next run goes to its end and says "Done.".
    f.fake.messageBox.shown.clear();
    f.fake.events.onYield = {};
    QTest::mouseClick(window.button(8), Qt::LeftButton);
    QCOMPARE(f.fake.messageBox.shown.size(), size_t(1));
    QVERIFY(f.fake.messageBox.shown[0].text.startsWith(QStringLiteral("Done.\n6 files: ")));
}

QTEST_MAIN(AppRenameTest)
#include "tst_app_rename.moc"
