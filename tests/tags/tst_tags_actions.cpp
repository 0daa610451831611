// Tag extraction on its own inputs: the listed files, the reader, the tag lists,
// the progress sink, the pointer and the gate, with the platform fakes.

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeTagReader.h"
#include "support/FakeExifTool.h"
#include "tags/ExifToolReader.h"
#include "app/TagActions.h"
#include "tags/TagListModels.h"

using namespace velmora;
using velmora::test::FakeTagReader;

namespace
{

// Builds text laid out like ExifTool's output, with each name padded to 32 characters before its
// colon; a line with no colon is kept as it is. For example, "Make: A" becomes "Make", 28 spaces,
// then ": A" and a newline.
QString tagDump(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        text += colon < 0 ? line : line.left(colon).leftJustified(32) + line.mid(colon);
        text += QLatin1Char('\n');
    }
    return text;
}

struct Fixture {
    // When a real reader is passed, the actions use it and the fake reader goes unused. The
    // actions are declared last so that every member their TagInputs refer to is already
    // constructed when this initializer runs.
    explicit Fixture(ITagDumpReader *realReader = nullptr)
        : actions(TagInputs{fileList, realReader ? *realReader : reader, possibleTags, selectedTags,
                            selectedTagsSelection, pointer, progress, gate, fakes.messageBox},
                  &fakes.events)
    {
        // This lets the fake reader record the bar's text and value at each request, which the
        // tests read back through captions() and startValues().
        reader.bar = &progress;
    }
    // Returns the possible tag names in model order, which is the order the extraction cases
    // compare against.
    QStringList possible() const
    {
        QStringList names;
        for (int i = 0; i < possibleTags.count(); ++i)
            names << possibleTags.nameAt(i);
        return names;
    }
    // "Clear List" while an action runs: the busy pointer keeps the files, the
    // tag lists are emptied.
    void clearListWhileBusy()
    {
        possibleTags.clear();
        selectedTags.clear();
    }

    // This member must stay above the actions, which take its message box and event pump in their
    // constructor.
    fake::FakePlatform fakes;
    FakeTagReader reader;
    QStringList fileList;
    PossibleTagModel possibleTags;
    SelectedTagModel selectedTags;
    // Declared after selectedTags, which it watches, so that the model exists before the selection
    // is built on it.
    QItemSelectionModel selectedTagsSelection{&selectedTags};
    PointerState pointer;
    ProgressState progress;
    ActionGate gate;
    TagActions actions;
};

// A real reader's platform, with a stand-in ExifTool that `write` puts into a
// scratch folder, which is also the working folder.
struct StandIn {
    explicit StandIn(const std::function<QString(const QString &)> &write)
    {
        folders.env.insert(QStringLiteral("TEMP"), folder.path());
        program = write(folder.path());
        folders.executables.insert(QStringLiteral("exiftool"), program);
    }
    QTemporaryDir folder;
    fake::FakeFolders folders;
    fake::FakeEventPump events;
    QString program;
};

} // namespace

// QtTest runs these slots in the order they are declared, and each `_data` slot supplies the rows
// for the slot of the same name.
class TagActionsTest : public QObject
{
    Q_OBJECT
private slots:
    // Sets the title that noFilesKeepsTheListAndTells expects on its message through
    // ApplicationTitle().
    void initTestCase() { SetApplicationTitle(); }
    void extraction_data();
    void extraction();
    void extractionReadsInListOrderAndPassesTheBar();
    void eventsRunBetweenFilesAnsweredAtOnce();
    void extractionProgressEndsIdle_data();
    void extractionProgressEndsIdle();
    void slowReadCountsOnBehindTheReadingText();
    void slowReadCreepsWithinItsShareOfTheBar();
    void noFilesKeepsTheListAndTells();
    void clearListDuringRunKeepsSeenNamesOut();
    void refusedWhileAnotherActionRuns();
    void readerThatCannotRunIsReportedOnce();
    void exifToolThatCannotRunEndsTheWaitWithOneReport();
    void cancelDuringAWaitReturnsAtOnce();
};

// Each row gives one dump per listed file, where nullopt stands for a file that cannot be read,
// together with the possible tag names expected afterwards.
void TagActionsTest::extraction_data()
{
    QTest::addColumn<QList<std::optional<QString>>>("tagDumps");
    QTest::addColumn<QStringList>("expected");
    using Dumps = QList<std::optional<QString>>;

    QTest::newRow("names sorted, not in file and line order")
        << Dumps{tagDump({QStringLiteral("Model: B"), QStringLiteral("Make: A")}),
                 tagDump({QStringLiteral("Date/Time Original: 2021:08:31 10:00:00")})}
        << QStringList{QStringLiteral("Date/Time Original"), QStringLiteral("Make"),
                       QStringLiteral("Model")};
    QTest::newRow("a name in every file is listed once")
        << Dumps{tagDump({QStringLiteral("Make: A")}), tagDump({QStringLiteral("Make: B")}),
                 tagDump({QStringLiteral("Make: A")})}
        << QStringList{QStringLiteral("Make")};
    QTest::newRow("names differing in letter case are two items")
        << Dumps{tagDump({QStringLiteral("Make: A"), QStringLiteral("make: b")})}
        << QStringList{QStringLiteral("Make"), QStringLiteral("make")};
    // Of these four lines, only Make may reach the list, even though another line's value contains
    // "Directory".
    QTest::newRow("version and folder lines never become tags")
        << Dumps{tagDump({QStringLiteral("ExifTool Version Number: 12.57"),
                          QStringLiteral("Directory: /x"),
                          QStringLiteral("File Name: MyDirectory.jpg"), QStringLiteral("Make: A")})}
        << QStringList{QStringLiteral("Make")};
    // "empty file" has no colon, so it yields no name; the unreadable first file must not stop the
    // third from adding Make.
    QTest::newRow("unreadable and empty files add nothing, others still do")
        << Dumps{std::nullopt, QStringLiteral("empty file"), tagDump({QStringLiteral("Make: A")})}
        << QStringList{QStringLiteral("Make")};
    // "  : x" gives the empty name, which sorts before "Warning".
    QTest::newRow("empty name and colon-ended line are listed")
        << Dumps{tagDump({QStringLiteral("  : x"), QStringLiteral("Warning:")})}
        << QStringList{QString(), QStringLiteral("Warning")};
}

// The checked "Old" entry shows that a run replaces the list and leaves nothing checked. The
// onRead hook samples the pointer at every read, so each file must be read while the pointer is
// Busy.
void TagActionsTest::extraction()
{
    QFETCH(QList<std::optional<QString>>, tagDumps);
    QFETCH(QStringList, expected);
    Fixture f;
    f.possibleTags.add(QStringLiteral("Old"));
    f.possibleTags.setChecked(0, true);
    for (int i = 0; i < tagDumps.size(); ++i) {
        const QString path = QStringLiteral("/photos/%1.jpg").arg(i);
        f.fileList.append(path);
        f.reader.tagDumps.insert(path, tagDumps[i]);
    }
    QList<Pointer> pointerDuringReads;
    f.reader.onRead = [&](const QString &) { pointerDuringReads << f.pointer.value(); };

    f.actions.RunExtraction();

    QCOMPARE(f.possible(), expected);
    QVERIFY(f.possibleTags.checkedNames().isEmpty());
    QCOMPARE(pointerDuringReads, QList<Pointer>(tagDumps.size(), Pointer::Busy));
    QCOMPARE(f.pointer.value(), Pointer::Default);
    QVERIFY(f.fakes.messageBox.shown.empty());
}

// The duplicate path is read twice but sent in one prefetch of the whole list. The earlier "Done:
// 3" text is replaced, and the selected tags are left alone.
void TagActionsTest::extractionReadsInListOrderAndPassesTheBar()
{
    Fixture f;
    const QStringList paths{QStringLiteral("/b.jpg"), QStringLiteral("/a.jpg"),
                            QStringLiteral("/b.jpg")};
    f.fileList.append(paths);
    f.progress.setText(QStringLiteral("Done: 3"));
    f.selectedTags.setNames({QStringLiteral("Kept")});
    f.actions.RunExtraction();
    QCOMPARE(f.reader.prefetched, QList<QStringList>{paths});
    QCOMPARE(f.reader.readPaths(), paths);
    // Each wait builds on the overall progress: the share read so far and the
    // file being read.
    QCOMPARE(f.reader.captions(),
             (QStringList{QStringLiteral("Reading: b.jpg"), QStringLiteral("Reading: a.jpg"),
                          QStringLiteral("Reading: b.jpg")}));
    // With three files, file i starts at i*100/3 rounded down: 0, 33 and 66.
    QCOMPARE(f.reader.startValues(), (QList<int>{0, 33, 66}));
    // After the run, the bar is back to its idle text and zero.
    QCOMPARE(f.progress.text(), QStringLiteral("Progress Bar"));
    QCOMPARE(f.progress.value(), 0);
    QCOMPARE(f.selectedTags.names(), QStringList{QStringLiteral("Kept")});
}

// Files whose TagDumps were kept are answered at once, with no wait that would
// run the window's events: the extraction runs them between files itself, so a
// second extraction of a long list does not hold the window still.
void TagActionsTest::eventsRunBetweenFilesAnsweredAtOnce()
{
    // Every dump is ready at once, so no wait runs events; only the action's own yields between
    // files can do so.
    Fixture f;
    for (const char *name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"}) {
        f.fileList << QString::fromLatin1(name);
        f.reader.tagDumps.insert(f.fileList.last(), tagDump({QStringLiteral("Make: A")}));
    }
    // A slice of 0 ms makes a yield due after every file. The recorded read counts of 1, 2 and 3
    // show there is a yield between files but none after the last one.
    f.actions.setEventSliceMs(0);
    QList<int> readAtYield;
    f.fakes.events.onYield = [&] { readAtYield << int(f.reader.reads.size()); };
    f.actions.RunExtraction();
    f.fakes.events.onYield = {};
    QCOMPARE(readAtYield, (QList<int>{1, 2, 3}));
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Make")});
}

// Covers the three ways a run ends: it finishes, the reader throws at b.jpg, or an abort is asked
// for during b.jpg. `reads` is how many files are asked for before it stops.
void TagActionsTest::extractionProgressEndsIdle_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("reads");
    QTest::newRow("every file read") << QStringLiteral("end") << 4;
    QTest::newRow("the reader raises at the second file") << QStringLiteral("error") << 2;
    QTest::newRow("aborted during the second file") << QStringLiteral("abort") << 2;
}

void TagActionsTest::extractionProgressEndsIdle()
{
    QFETCH(QString, ending);
    QFETCH(int, reads);
    Fixture f;
    f.fileList.append({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"),
                       QStringLiteral("/p/c.jpg"), QStringLiteral("/p/d.jpg")});
    QStringList texts;
    QList<int> values;
    // Records the bar as each read starts. The hook throws or aborts only at b.jpg, so only a and
    // b are read in those two cases.
    f.reader.onRead = [&](const QString &path) {
        texts << f.progress.text();
        values << f.progress.value();
        if (path != QStringLiteral("/p/b.jpg"))
            return;
        if (ending == QStringLiteral("error"))
            throw VelmoraError(QStringLiteral("ExifTool cannot be run"));
        if (ending == QStringLiteral("abort"))
            f.gate.requestAbort();
    };
    QStringList barWhenReported;
    // Records the bar's text at the moment a report is shown, to prove the bar is reset before the
    // error message appears.
    f.fakes.messageBox.onShow = [&](const fake::ShownMessage &) {
        barWhenReported << f.progress.text();
    };
    f.actions.RunExtraction();
    const QStringList allTexts{QStringLiteral("Reading: a.jpg"), QStringLiteral("Reading: b.jpg"),
                               QStringLiteral("Reading: c.jpg"), QStringLiteral("Reading: d.jpg")};
    QCOMPARE(texts, allTexts.mid(0, reads));
    // With four files, the start values step by 100/4 = 25.
    QCOMPARE(values, (QList<int>{0, 25, 50, 75}).mid(0, reads));
    QCOMPARE(f.progress.text(), QStringLiteral("Progress Bar"));
    QCOMPARE(f.progress.value(), 0);
    // Only the "error" case shows a report, and by then the bar already reads "Progress Bar".
    QCOMPARE(barWhenReported, ending == QStringLiteral("error")
                                  ? QStringList{QStringLiteral("Progress Bar")}
                                  : QStringList{});
}

// A single slow read still shows the wait, on top of the file's reading text.
void TagActionsTest::slowReadCountsOnBehindTheReadingText()
{
    StandIn standIn(test::WriteFakeExifTool);
    QVERIFY(!standIn.program.isEmpty());
    ExifToolReader reader(standIn.folders, standIn.events, {1, 8});
    Fixture f(&reader);
    f.actions.setWaitTickMs(2); // 0.6 s is about 300 ticks
    f.fileList.append({standIn.folder.filePath(QStringLiteral("quick.jpg")),
                       standIn.folder.filePath(QStringLiteral("slow.jpg"))});
    QStringList texts;
    // Collects every text the bar shows, including the wait counter's texts, in order.
    QObject::connect(&f.progress, &ProgressState::textChanged, &f.progress,
                     [&](const QString &text) { texts << text; });
    f.actions.RunExtraction();
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.possible(), (QStringList{QStringLiteral("File Name"), QStringLiteral("Make")}));
    QCOMPARE(texts.first(), QStringLiteral("Reading: quick.jpg"));
    const qsizetype slow = texts.indexOf(QStringLiteral("Reading: slow.jpg"));
    QVERIFY(slow > 0);
    // The first text after the reading text is the wait counter at 0, appended to the reading
    // text.
    QCOMPARE(texts.value(slow + 1), QStringLiteral("Reading: slow.jpg, Please wait.. 0"));
    // When the answer comes, the wait text gives way to the plain reading text, and then the bar
    // is reset.
    QCOMPARE(texts.value(texts.size() - 2), QStringLiteral("Reading: slow.jpg"));
    QCOMPARE(texts.last(), QStringLiteral("Progress Bar"));
}

// A read that takes long moves the bar on within its own file's share of the
// whole list: the step and the limit come from the number of files listed.
void TagActionsTest::slowReadCreepsWithinItsShareOfTheBar()
{
    // b.jpg is held, so its request gets no answer until the connection below sends one.
    Fixture f;
    f.actions.setWaitTickMs(1);
    f.fileList = {QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"),
                  QStringLiteral("/p/c.jpg")};
    for (const QString &path : std::as_const(f.fileList))
        f.reader.tagDumps.insert(path, tagDump({QStringLiteral("Make: M")}));
    f.reader.held << f.fileList[1];
    // The answer comes once the wait has counted 150 ticks, whatever the clock:
    // the bar's value at that tick is the first step of b.jpg's creep.
    // (Read once the tick has set both the text and the value.)
    bool answering = false;
    int valueAtStep = -1;
    QObject::connect(
        &f.progress, &ProgressState::textChanged, &f.progress, [&](const QString &text) {
            // The flag makes sure only one answer is sent, even if the counter text were shown
            // again.
            if (answering || text != QStringLiteral("Reading: b.jpg, Please wait.. 150"))
                return;
            answering = true;
            // Deferring to the event loop lets the current tick finish setting the value before it
            // is read, and the answer then ends b.jpg's wait.
            QTimer::singleShot(0, &f.reader, [&] {
                valueAtStep = f.progress.value();
                emit f.reader.tagDumpReady(f.fileList[1], tagDump({QStringLiteral("Make: M")}));
            });
        });
    f.actions.RunExtraction();
    QVERIFY(f.fakes.messageBox.shown.empty());
    // b.jpg starts at 33 of 100; a third of the bar is its share, so a step of 3.
    QCOMPARE(f.reader.startValues(), (QList<int>{0, 33, 66}));
    // This is 33 + 3: the first creep step above b.jpg's start.
    QCOMPARE(valueAtStep, 36);
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Make")});
}

// An empty file list gives exactly one plain OK message titled with the application title, and the
// checked Make item survives untouched.
void TagActionsTest::noFilesKeepsTheListAndTells()
{
    Fixture f;
    f.possibleTags.add(QStringLiteral("Make"));
    f.possibleTags.setChecked(0, true);
    f.actions.RunExtraction();
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const auto &shown = f.fakes.messageBox.shown.front();
    QCOMPARE(shown.text, QStringLiteral("No files added."));
    QCOMPARE(shown.title, ApplicationTitle());
    QCOMPARE(shown.icon, MessageIcon::None);
    QCOMPARE(shown.buttons, MessageButtons::Ok);
    QCOMPARE(f.possibleTags.checkedNames(), QStringList{QStringLiteral("Make")});
    QCOMPARE(f.pointer.value(), Pointer::Default);
}

// The lists are cleared as file 2's read starts. File 1 already added Make and Model, so file 2's
// Make is a name already seen and stays out, while Lens is new. The file list itself keeps both
// files.
void TagActionsTest::clearListDuringRunKeepsSeenNamesOut()
{
    Fixture f;
    f.fileList.append({QStringLiteral("/1.jpg"), QStringLiteral("/2.jpg")});
    f.reader.tagDumps.insert(QStringLiteral("/1.jpg"),
                             tagDump({QStringLiteral("Make: A"), QStringLiteral("Model: M")}));
    f.reader.tagDumps.insert(QStringLiteral("/2.jpg"),
                             tagDump({QStringLiteral("Make: B"), QStringLiteral("Lens: L")}));
    f.reader.onRead = [&](const QString &path) {
        if (path == QStringLiteral("/2.jpg"))
            f.clearListWhileBusy();
    };
    f.actions.RunExtraction();
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Lens")});
    QCOMPARE(f.fileList.count(), 2);
}

void TagActionsTest::refusedWhileAnotherActionRuns()
{
    Fixture f;
    f.fileList.append(QStringLiteral("/1.jpg"));
    f.possibleTags.add(QStringLiteral("Make"));
    // `other` holds the gate for the rest of the test, so the run must return without reading,
    // reporting or touching the list.
    auto other = f.gate.tryStart();
    f.actions.RunExtraction();
    QVERIFY(f.reader.reads.empty());
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Make")});
}

// Every read throws, yet only one report is shown. It carries the message, then a location line,
// and the pointer and gate are both restored afterwards.
void TagActionsTest::readerThatCannotRunIsReportedOnce()
{
    Fixture f;
    f.fileList.append(
        {QStringLiteral("/1.jpg"), QStringLiteral("/2.jpg"), QStringLiteral("/3.jpg")});
    f.reader.onRead = [](const QString &) {
        throw VelmoraError(QStringLiteral("ExifTool is not installed"));
    };
    f.actions.RunExtraction();
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const auto &report = f.fakes.messageBox.shown.front();
    QCOMPARE(report.title, QStringLiteral("Application Error"));
    QVERIFY(report.text.startsWith(QStringLiteral("ExifTool is not installed\n")));
    QVERIFY(report.text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton9_Click at line 106")));
    QCOMPARE(f.pointer.value(), Pointer::Default);
    QVERIFY(!f.gate.isRunning());
}

// ExifTool is found but no way of starting it works: the reader finds out
// while the action waits for the first file, and the action reports it once.
void TagActionsTest::exifToolThatCannotRunEndsTheWaitWithOneReport()
{
    StandIn standIn(
        [](const QString &folder) { return test::WriteStandaloneFake(folder, /*withLib=*/false); });
    const QString found = standIn.program;
    QVERIFY(!found.isEmpty());
    ExifToolReader reader(standIn.folders, standIn.events);
    Fixture f(&reader);
    f.fileList.append({standIn.folder.filePath(QStringLiteral("a.jpg")),
                       standIn.folder.filePath(QStringLiteral("b.jpg"))});
    f.actions.RunExtraction();
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const QString text = f.fakes.messageBox.shown.front().text;
    QVERIFY2(text.startsWith(QStringLiteral("ExifTool was found at ") + found +
                             QStringLiteral(" but cannot be run")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("PushButton9_Click at line 106")));
    QVERIFY(f.possible().isEmpty());
    QCOMPARE(f.progress.text(), QStringLiteral("Progress Bar"));
    QCOMPARE(f.pointer.value(), Pointer::Default);
    // No child process is left behind after the failed start.
    QVERIFY(reader.childProcessIds().isEmpty());
}

// Escape while ExifTool hangs on a file: the action is back at once, the file
// unread and the files after it not asked for.
void TagActionsTest::cancelDuringAWaitReturnsAtOnce()
{
    StandIn standIn(test::WriteFakeExifTool);
    QVERIFY(!standIn.program.isEmpty());
    ExifToolReader reader(standIn.folders, standIn.events);
    Fixture f(&reader);
    f.fileList.append({standIn.folder.filePath(QStringLiteral("hang.jpg")),
                       standIn.folder.filePath(QStringLiteral("after.jpg"))});
    QStringList asked;
    // Records every answer the reader gives, so the test can check that only the first file ever
    // got one.
    connect(&reader, &ITagDumpReader::failed, this,
            [&](const QString &path) { asked << QStringLiteral("failed ") + path; });
    connect(&reader, &ITagDumpReader::tagDumpReady, this,
            [&](const QString &path) { asked << QStringLiteral("ready ") + path; });
    QElapsedTimer sinceCancel;
    // After 300 ms, an abort and a reader cancel are requested together, the way Escape would.
    QTimer::singleShot(300, this, [&] {
        sinceCancel.start();
        f.gate.requestAbort();
        reader.cancel();
    });
    // A cancel that ends no wait would leave the action waiting: end it here
    // after a long pause, which the timing below counts as a failure (the bound
    // is far below the pause and far above a busy machine's delays).
    QTimer::singleShot(10000, this, [&] { emit reader.failed(f.fileList.first(), QString()); });
    f.actions.RunExtraction();
    // The timer must have fired and the run must have ended well before the 10-second backstop.
    // Otherwise the cancel did not end the wait.
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 5000, qPrintable(QString::number(sinceCancel.elapsed())));
    // Exactly one answer comes back: the cancelled first file fails, and the second file is never
    // requested.
    QCOMPARE(asked, QStringList{QStringLiteral("failed ") + f.fileList.first()});
    QVERIFY(f.possible().isEmpty());
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.progress.text(), QStringLiteral("Progress Bar"));
    QVERIFY(!f.gate.isRunning());
}

// Runs the tests without widgets. The timers and waits above still need the event loop this
// provides.
QTEST_GUILESS_MAIN(TagActionsTest)
#include "tst_tags_actions.moc"
