/*
 * Qt Test cases that drive the rename run end to end and check what it leaves behind. Most cases
 * build a RenameFixture, add source files with canned tag listings, call actions.RunRename or
 * RunPreview, and then inspect the output folder, a snapshot of the sources, the fake message box,
 * the progress state, the pointer and the action gate. The fixture's reader records each read and
 * lets a case hold an answer back, inject a listing or run a hook per path, so timing, aborts and
 * failures can be staged without real metadata. A few cases go below the actions layer: one builds
 * a RenameReport by hand, one drives RenameJob's plan, carryOut and flush with an injected copier,
 * and one wires a real ExifToolReader to a scripted executable. Every case builds its own fixture,
 * so cases share no state.
 */
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "RenameFixture.h"
#include "base/FileRoutines.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "support/FakeExifTool.h"
#include "support/TestMounts.h"
#include "tags/ExifToolReader.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// Returns the permission bits of a path; the 07777 mask keeps rwx plus setuid, setgid and sticky
// bits and drops the file-type bits. A failed stat gives 0, so a missing copy fails a mode
// comparison instead of reading uninitialised data.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Each slot is a test case found through moc. A slot ending in _data fills the rows for the slot
// of the same name, which reads them with QFETCH.
class RunTest : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
    void progressAndPointer();
    void slowReadCreepsWithinItsShareOfTheBar();
    void copiesKeepContentTimeAndPermissions();
    void replacesReadOnlyDestination();
    void laterFileOfTheSameNameWins();
    void unsafeNamesAreNotCopied_data();
    void unsafeNamesAreNotCopied();
    void listedSourcesAreNeverReplaced_data();
    void listedSourcesAreNeverReplaced();
    void failedCopyKeepsExistingFile();
    void fullDiskLeavesNoPartialFile();
    void flushBeforeDone_data();
    void flushBeforeDone();
    void specialFilesAreNotCopied();
    void refusedWhileAnotherActionRuns();
    void closingTheWindowStopsAtTheNextFile();
    void closingTheWindowLetsRunningCopiesFinish();
    void readerThatCannotRunIsReportedOnce();
    void noListingSaysWhyWhereTheReaderSays_data();
    void noListingSaysWhyWhereTheReaderSays();
    void reportListsThirtyOfEachGroup_data();
    void reportListsThirtyOfEachGroup();
    void companionsOfAFailedCopy_data();
    void companionsOfAFailedCopy();
    void finalBoxCountsAndOpensDetails_data();
    void finalBoxCountsAndOpensDetails();
};

// Three refused runs. In the first row the file is not listed, so the empty-list check must win
// even though the folder is missing too. The last row points the output at a regular file that
// does exist, and this must still count as a missing folder.
void RunTest::refusals_data()
{
    QTest::addColumn<bool>("listFile");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty list first") << false << "missing"
                                      << "No files added.";
    QTest::newRow("missing folder") << true << "missing"
                                    << "Folder does not exist. Please select another folder.";
    QTest::newRow("folder naming a file") << true << "src/a.jpg"
                                          << "Folder does not exist. Please select another folder.";
}

// A refused run shows exactly one plain message titled with the application title, reads nothing,
// leaves the pointer at Default and changes nothing on disk.
void RunTest::refusals()
{
    QFETCH(bool, listFile);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    RenameFixture f;
    // The file is written in every row but goes into context.files only when listFile is set, so
    // "No files added." depends on the list and not on what the folder holds.
    RenameFixture::writeFile(f.src() + QStringLiteral("a.jpg"), "A");
    if (listFile)
        f.list(f.src() + QStringLiteral("a.jpg"), Listing({{"Model", "X"}}));
    // The folder is resolved under the fixture root, so the "src/a.jpg" row names the source file
    // written above.
    f.context.outputFolder.setText(f.root.path() + QLatin1Char('/') + folder);
    const auto before = RenameFixture::snapshot(f.root.path());

    f.actions.RunRename();

    QCOMPARE(f.fake.messageBox.texts(), QStringList{message});
    QCOMPARE(f.fake.messageBox.shown.back().title, ApplicationTitle());
    QCOMPARE(f.fake.messageBox.shown.back().icon, MessageIcon::None);
    QVERIFY(f.reader.reads.empty());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    // The snapshot covers the whole root, source and output alike, so any file written or touched
    // by a refused run shows up here.
    QCOMPARE(RenameFixture::snapshot(f.root.path()), before);
}

// A file whose TagDump takes long moves the bar on within its own share of the
// whole list: the step and the limit come from the number of files listed.
void RunTest::slowReadCreepsWithinItsShareOfTheBar()
{
    RenameFixture f;
    // One-millisecond ticks let the wait count to 150 quickly, while the answer below is tied to
    // the tick count and not to elapsed time.
    f.actions.setWaitTickMs(1);
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "One"}}));
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Model", "Two"}}));
    f.addFile(QStringLiteral("c.jpg"), "C", Listing({{"Model", "Three"}}));
    // context.files keeps the order of addFile, so index 1 is b.jpg. Putting it in reader.held
    // keeps its read unanswered until tagDumpReady is emitted by hand.
    const QString slow = f.context.files[1];
    f.reader.held << slow;
    // The answer comes once the wait has counted 150 ticks, whatever the clock;
    // the value is read once the tick has set both the text and the value.
    bool answering = false;
    int valueAtStep = -1;
    // The progress object serves as the connection context, so the handler lives as long as the
    // object it watches. The answering flag makes sure the reply is scheduled once, even if the
    // same text is emitted again before it runs.
    QObject::connect(&f.context.progress, &ProgressState::textChanged, &f.context.progress,
                     [&](const QString &text) {
                         if (answering ||
                             text != QStringLiteral("Processing: b.jpg, Please wait.. 150"))
                             return;
                         answering = true;
                         // A zero-delay single shot runs after the current tick returns. Emitting
                         // tagDumpReady inside the textChanged handler would answer before that
                         // tick had set the value.
                         QTimer::singleShot(0, &f.reader, [&] {
                             valueAtStep = f.context.progress.value();
                             emit f.reader.tagDumpReady(slow, Listing({{"Model", "Two"}}));
                         });
                     });
    f.actions.RunRename();
    // b.jpg's wait starts at 66 of 100; a third of the bar is its share, so a
    // step of 3.
    QCOMPARE(f.reader.startValues(), (QList<int>{33, 66, 100}));
    // Three files give start values of 100 × k / 3 truncated, that is 33, 66 and 100. b.jpg waits
    // from 66 and, with a third of the bar as its share, steps by 3, so 69 is one step in and
    // still below 100, where c.jpg begins.
    QCOMPARE(valueAtStep, 69);
    // Only the heading is compared; a run that creeps and then gets its answer still ends
    // normally.
    QCOMPARE(BoxHeadings(f.fake.messageBox), QStringList{QStringLiteral("Done.")});
}

// Checks the order of progress values and texts, the pointer during reads and when the final box
// appears, and the names produced.
void RunTest::progressAndPointer()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "One"}}));
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Model", "Two"}}));
    f.addFile(QStringLiteral("c.jpg"), "C", Listing({{"Model", "Three"}}));
    // Each spy records every emission, so the lists below show the full sequence: one value per
    // file, and then the reset.
    QSignalSpy values(&f.context.progress, &ProgressState::valueChanged);
    QSignalSpy textsSpy(&f.context.progress, &ProgressState::textChanged);
    std::vector<Pointer> pointerWhileReading;
    f.reader.onRead = [&](const QString &) {
        // Called inside each read, so it shows the pointer as it is while the reader works.
        pointerWhileReading.push_back(f.context.pointer.value());
    };
    bool busyAtDone = false;
    f.fake.messageBox.onShow = [&](const fake::ShownMessage &) {
        // Captures the pointer while the final box is up; it has to be back from Busy before the
        // box is shown, not only after it is dismissed.
        busyAtDone = f.context.pointer.isBusy();
    };

    f.actions.RunRename();

    QList<int> seenValues;
    for (const auto &args : values)
        seenValues << args.at(0).toInt();
    // The values rise 33, 66, 100, and the trailing 0 shows the bar reset after the last file.
    QCOMPARE(seenValues, (QList<int>{33, 66, 100, 0}));
    QStringList seenTexts;
    for (const auto &args : textsSpy)
        seenTexts << args.at(0).toString();
    // One caption per file, then the idle caption "Progress Bar" restored at the end.
    QCOMPARE(seenTexts, (QStringList{"Processing: a.jpg", "Processing: b.jpg", "Processing: c.jpg",
                                     "Progress Bar"}));
    // Each wait builds on the file's own progress text and value.
    QCOMPARE(f.reader.reads.size(), size_t(3));
    QCOMPARE(f.reader.reads[1].caption, QStringLiteral("Processing: b.jpg"));
    QCOMPARE(f.reader.reads[1].startValue, 66);
    // The reader got a single prefetch request holding the whole list, in list order, before the
    // reads for each file.
    QCOMPARE(f.reader.prefetched, QList<QStringList>{f.context.files});
    QCOMPARE(pointerWhileReading, (std::vector<Pointer>(3, Pointer::Busy)));
    QVERIFY(!busyAtDone);
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QCOMPARE(BoxHeadings(f.fake.messageBox), QStringList{QStringLiteral("Done.")});
    QCOMPARE(f.fake.messageBox.shown.back().icon, MessageIcon::None);
    // outputNames sorts by name, so Three.jpg comes before Two.jpg whatever the copy order.
    QCOMPARE(f.outputNames(), (QStringList{"One.jpg", "Three.jpg", "Two.jpg"}));
}

// A copy must keep the bytes, the modification time and the mode of its source, and a file without
// a listing is left out and reported.
void RunTest::copiesKeepContentTimeAndPermissions()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Create Date"), QStringLiteral("Model")});
    // The bytes follow i × 7 wrapped into a char, so the content is not uniform and a dropped,
    // repeated or reordered block would change it.
    QByteArray content(300000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    // Two tags are selected. The colons of the Create Date value become dashes, the two values are
    // joined by a space, and the source's ".JPG" keeps its case.
    const QString a =
        f.addFile(QStringLiteral("IMG_0001.JPG"), content,
                  Listing({{"Create Date", "2021:08:31 10:15:42"}, {"Model", "Canon EOS 80D"}}));
    QVERIFY(::chmod(QFile::encodeName(a).constData(), 0640) == 0);
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1300000000);
    {
        // The scope closes the file before the run, so the time set here is what the copy has to
        // reproduce.
        QFile file(a);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // No listing at all for b.jpg, so it gets the plain "could not read the EXIF tags" reason.
    const QString noDump = f.addFile(QStringLiteral("b.jpg"), "B", std::nullopt);
    const auto sources = RenameFixture::snapshot(f.src());

    f.actions.RunRename();

    const QString copy = f.out() + QStringLiteral("2021-08-31 10-15-42 Canon EOS 80D.JPG");
    QCOMPARE(f.outputNames(), QStringList{QFileInfo(copy).fileName()});
    QCOMPARE(RenameFixture::readFile(copy), content);
    QCOMPARE(QFileInfo(copy).lastModified(), old);
    QCOMPARE(modeOf(copy), mode_t(0640));
    // The sources are unchanged, which shows the run copies and does not move or touch its inputs.
    QCOMPARE(RenameFixture::snapshot(f.src()), sources);
    QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done.\n\n1 file was not copied:\n") +
                                                  noDump +
                                                  QStringLiteral(": could not read the EXIF tags"));
}

// A read-only file under the new name is still replaced. Two runs show that the second replaces
// the first run's copy in the same way.
void RunTest::replacesReadOnlyDestination()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    f.addFile(QStringLiteral("a.jpg"), "fresh", Listing({{"Model", "X"}}));
    const QString existing = f.out() + QStringLiteral("X.jpg");
    RenameFixture::writeFile(existing, "stale");
    // Mode 0444 removes write permission from the file, while the output folder itself stays
    // writable.
    QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0444) == 0);

    f.actions.RunRename();
    f.actions.RunRename(); // a second run replaces its own copy again

    QCOMPARE(RenameFixture::readFile(existing), QByteArray("fresh"));
    QCOMPARE(f.outputNames(), QStringList{"X.jpg"});
    // Only headings are compared, so any replacement the details mention does not matter here.
    QCOMPARE(BoxHeadings(f.fake.messageBox), (QStringList{"Done.", "Done."}));
}

// a and b both compose "Same.jpg", and b, listed later, ends as its content. c and d have no
// Model, so the stem is empty and both compose the hidden name ".jpg", which d keeps.
void RunTest::laterFileOfTheSameNameWins()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString first = f.addFile(QStringLiteral("a.jpg"), "first", Listing({{"Model", "Same"}}));
    const QString second =
        f.addFile(QStringLiteral("b.jpg"), "second", Listing({{"Model", "Same"}}));
    const QString third = f.addFile(QStringLiteral("c.jpg"), "third", Listing({{"Make", "none"}}));
    const QString fourth =
        f.addFile(QStringLiteral("d.jpg"), "fourth", Listing({{"Make", "none"}}));

    f.actions.RunRename();

    // outputNames includes hidden entries, and ".jpg" sorts before "Same.jpg".
    QCOMPARE(f.outputNames(), (QStringList{".jpg", "Same.jpg"}));
    QCOMPARE(RenameFixture::readFile(f.out() + QStringLiteral("Same.jpg")), QByteArray("second"));
    QCOMPARE(RenameFixture::readFile(f.out() + QStringLiteral(".jpg")), QByteArray("fourth"));
    // Replaced copies are grouped with the path that beat them and the shared name. The hidden
    // group lists only fourth, whose copy survived, and not third, whose copy was replaced.
    QCOMPARE(
        FinalBoxText(f.fake.messageBox),
        QStringLiteral("Done.\n\n2 copies were replaced by later files with the same new name:\n") +
            first + QStringLiteral(": replaced by the copy of ") + second +
            QStringLiteral(" (\"Same.jpg\")\n") + third +
            QStringLiteral(": replaced by the copy of ") + fourth +
            QStringLiteral(
                " (\".jpg\")\n\n1 copy is a hidden file (its name starts with \".\"):\n") +
            fourth + QStringLiteral(": copied as \".jpg\""));
}

// Rows give one Title value and say whether a copy may appear; newName is read only for the copied
// row.
void RunTest::unsafeNamesAreNotCopied_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("value"); // the one selected tag's value; "-" for none
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("copied");
    // Values containing "/" would put the copy into another folder, so they are refused and not
    // resolved.
    QTest::newRow("value climbing out of the folder") << "a.jpg"
                                                      << "../../escaped"
                                                      << "" << false;
    QTest::newRow("value naming a subfolder") << "a.jpg"
                                              << "sub/x"
                                              << "" << false;
    // Without the Title tag and without an extension the new name is just ".", and a Title of "."
    // gives "..". Both name directories and are refused.
    QTest::newRow("no tags and no extension gives a lone dot") << "noext"
                                                               << "-"
                                                               << "" << false;
    QTest::newRow("dot value and no extension gives two dots") << "noext"
                                                               << "."
                                                               << "" << false;
    // "*" and "?" are kept as literal characters: the copy is named "*?.jpg" and keep.jpg beside
    // it is left alone.
    QTest::newRow("wildcards are plain characters") << "a.jpg"
                                                    << "*?"
                                                    << "*?.jpg" << true;
}

void RunTest::unsafeNamesAreNotCopied()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, value);
    QFETCH(QString, newName);
    QFETCH(bool, copied);
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // The sub folder and the files written next would be overwritten if a name were treated as a
    // path or a pattern, and the root snapshot would then differ.
    QVERIFY(QDir(f.out()).mkpath(QStringLiteral("sub")));
    // Files a pattern or a climb could reach, inside and outside the output folder.
    RenameFixture::writeFile(f.out() + QStringLiteral("keep.jpg"), "keep");
    RenameFixture::writeFile(f.out() + QStringLiteral("sub/x.jpg"), "sub");
    RenameFixture::writeFile(f.root.path() + QStringLiteral("/escaped.jpg"), "outside");
    // The "-" row uses a listing that has no Title line, so the selected tag yields an empty
    // value.
    const QString tagDump = value == QLatin1String("-")
                                ? QStringLiteral("Other : 1\n")
                                : Listing({{"Title", value.toUtf8().constData()}});
    const QString source = f.addFile(sourceName, "payload", tagDump);
    auto before = RenameFixture::snapshot(f.root.path());

    f.actions.RunRename();

    auto after = RenameFixture::snapshot(f.root.path());
    // For the copied row the new file and the out folder's own entry, whose time changes when an
    // entry is added, are taken out of both snapshots, so every other file must match exactly.
    if (copied) {
        QCOMPARE(RenameFixture::readFile(f.out() + newName), QByteArray("payload"));
        QVERIFY(after.remove(QStringLiteral("out/") + newName) == 1);
        before.remove(QStringLiteral("out")); // the folder's own time moves with the new entry
        after.remove(QStringLiteral("out"));
        QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done."));
    } else {
        // Refused rows check only the shared reason prefix, since the wording after it differs by
        // row. QVERIFY2 prints the whole box text when it fails.
        QVERIFY2(FinalBoxText(f.fake.messageBox)
                     .startsWith(QStringLiteral("Done.\n\n1 file was not copied:\n") + source +
                                 QStringLiteral(": the new name")),
                 qPrintable(FinalBoxText(f.fake.messageBox)));
    }
    QCOMPARE(after, before);
}

// Five ways for a copy's new name to reach a listed source. In each of them a is refused while b
// is still copied.
void RunTest::listedSourcesAreNeverReplaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("name of the file itself") << "self";
    QTest::newRow("name of another listed file") << "other";
    QTest::newRow("other file through a linked folder") << "linkedFolder";
    QTest::newRow("hard link to a listed file") << "hardLink";
    QTest::newRow("symbolic link to a listed file") << "symLink";
}

// a composes "b.jpg" and b composes "c.jpg". Each row arranges for a's "b.jpg", or a's own name,
// to land on a listed file.
void RunTest::listedSourcesAreNeverReplaced()
{
    QFETCH(QString, how);
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    // Two listed files in the source folder; "a" composes "b.jpg", "b" composes "c.jpg".
    const QString a = f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Title", "b"}}));
    const QString b = f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Title", "c"}}));
    QString blocked = a; // the file whose copy must be refused
    if (how == QLatin1String("self")) {
        // In the self row a's listing is replaced so that it composes "a.jpg", and with the output
        // set to the source folder that is a itself.
        f.reader.tagDumps[a] = Listing({{"Title", "a"}});
        f.context.outputFolder.setText(f.src());
    } else if (how == QLatin1String("other")) {
        f.context.outputFolder.setText(f.src());
    } else if (how == QLatin1String("linkedFolder")) {
        // The output is reached through a symbolic link to the source folder, so a plain string
        // comparison of folders would not find that b.jpg is listed.
        const QString link = f.root.path() + QStringLiteral("/link");
        QVERIFY(QFile::link(f.src(), link));
        f.context.outputFolder.setText(link);
    } else if (how == QLatin1String("hardLink")) {
        // A POSIX hard link shares b's inode, so writing through out/b.jpg in place would change
        // b's content.
        QVERIFY(::link(QFile::encodeName(b).constData(),
                       QFile::encodeName(f.out() + QStringLiteral("b.jpg")).constData()) == 0);
    } else if (how == QLatin1String("symLink")) {
        QVERIFY(QFile::link(b, f.out() + QStringLiteral("b.jpg")));
    }
    const auto sources = RenameFixture::snapshot(f.src());
    const auto outBefore = RenameFixture::snapshot(f.out());

    f.actions.RunRename();

    const QString text = FinalBoxText(f.fake.messageBox);
    QVERIFY2(text.startsWith(QStringLiteral("Done.\n\n1 file was not copied:\n") + blocked +
                             QStringLiteral(": its new name names a listed file")),
             qPrintable(text));
    // Both sources keep their bytes, which catches a write that went through a link.
    QCOMPARE(RenameFixture::readFile(a), QByteArray("A"));
    QCOMPARE(RenameFixture::readFile(b), QByteArray("B"));
    // Only b's copy "c.jpg" is new, in whichever folder the output is.
    auto outAfter = RenameFixture::snapshot(f.out());
    auto sourcesAfter = RenameFixture::snapshot(f.src());
    // For the first three rows the output folder is the source folder, so c.jpg appears among the
    // sources. Removing it from the folder that grew must leave both snapshots equal to their
    // state before the run.
    const bool intoSources = how == QLatin1String("self") || how == QLatin1String("other") ||
                             how == QLatin1String("linkedFolder");
    auto &grown = intoSources ? sourcesAfter : outAfter;
    QVERIFY(grown.remove(QStringLiteral("c.jpg")) == 1);
    QCOMPARE(RenameFixture::readFile((intoSources ? f.src() : f.out()) + QStringLiteral("c.jpg")),
             QByteArray("B"));
    QCOMPARE(sourcesAfter, sources);
    QCOMPARE(outAfter, outBefore);
}

// The file is removed inside onRead, after its listing is taken but before its copy starts.
void RunTest::failedCopyKeepsExistingFile()
{
    // The source vanished after its tags were read: the old copy stays, no
    // temporary file is left, and the box says so.
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString gone = f.addFile(QStringLiteral("gone.jpg"), "new", Listing({{"Model", "X"}}));
    f.addFile(QStringLiteral("fine.jpg"), "fine", Listing({{"Model", "Y"}}));
    RenameFixture::writeFile(f.out() + QStringLiteral("X.jpg"), "old copy");
    f.reader.onRead = [&](const QString &path) {
        if (path == gone)
            QFile::remove(gone);
    };

    // The old X.jpg stays, and the output lists exactly X.jpg and Y.jpg. outputNames includes
    // hidden names, so a leftover temporary file would show up there.
    f.actions.RunRename();

    QCOMPARE(f.outputNames(), (QStringList{"X.jpg", "Y.jpg"}));
    QCOMPARE(RenameFixture::readFile(f.out() + QStringLiteral("X.jpg")), QByteArray("old copy"));
    const QString text = FinalBoxText(f.fake.messageBox);
    QVERIFY2(text.startsWith(QStringLiteral("Done.\n\n1 file was not copied:\n") + gone +
                             QStringLiteral(": the source cannot be read")),
             qPrintable(text));
}

// Needs a mountable tmpfs and is skipped where TestMount cannot make one.
void RunTest::fullDiskLeavesNoPartialFile()
{
    // Copies into a 1 MiB tmpfs: what fits is copied, what does not is reported,
    // and neither a partial nor a temporary file stays; the earlier copy survives.
    auto mount = TestMount::tmpfs(QStringLiteral("size=1m"));
    if (!mount->ok())
        QSKIP(qPrintable(mount->skipReason()));
    const QString small = mount->path();
    RenameFixture f;
    f.context.outputFolder.setText(small);
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    // In list order: big, at 2 MiB, fails on its own. half1 at 600 KiB fits. half2 would bring the
    // total to 1200 KiB, over 1024, so it fails. tiny still fits after that.
    const QString big = f.addFile(QStringLiteral("big.jpg"), QByteArray(2 * 1024 * 1024, 'x'),
                                  Listing({{"Model", "Big"}}));
    const QByteArray half(600 * 1024, 'h');
    f.addFile(QStringLiteral("half1.jpg"), half, Listing({{"Model", "Half1"}}));
    const QString half2 =
        f.addFile(QStringLiteral("half2.jpg"), half, Listing({{"Model", "Half2"}}));
    f.addFile(QStringLiteral("tiny.jpg"), "tiny", Listing({{"Model", "Tiny"}}));
    // A file already named Big.jpg must survive big.jpg's failed replacement with its old content.
    RenameFixture::writeFile(small + QStringLiteral("/Big.jpg"), "earlier copy");
    const auto sources = RenameFixture::snapshot(f.src());

    f.actions.RunRename();

    // Listing hidden files as well catches any temporary file the failed copies could leave.
    QCOMPARE(QDir(small).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"Big.jpg", "Half1.jpg", "Tiny.jpg"}));
    QCOMPARE(RenameFixture::readFile(small + QStringLiteral("/Big.jpg")),
             QByteArray("earlier copy"));
    QCOMPARE(RenameFixture::readFile(small + QStringLiteral("/Half1.jpg")), half);
    QCOMPARE(RenameFixture::readFile(small + QStringLiteral("/Tiny.jpg")), QByteArray("tiny"));
    QCOMPARE(RenameFixture::snapshot(f.src()), sources);
    // Each failure carries the system error text, and files are reported in list order.
    QCOMPARE(FinalBoxText(f.fake.messageBox),
             QStringLiteral("Done.\n\n2 files were not copied:\n") + big +
                 QStringLiteral(": the copy failed (No space left on device)\n") + half2 +
                 QStringLiteral(": the copy failed (No space left on device)"));
}

// The failure column is what the injected sync returns in place of the real result.
void RunTest::flushBeforeDone_data()
{
    QTest::addColumn<bool>("anyCopy");
    QTest::addColumn<QString>("failure"); // what the flush returns; "" when it works
    QTest::addColumn<QString>("box");
    QTest::newRow("copies are flushed once, before the box") << true << ""
                                                             << "Done.";
    QTest::newRow("a failed flush is reported")
        << true << "Input/output error"
        << "Done.\n\nThe copies may not all be on the disk yet: flushing the output folder "
           "failed (Input/output error).";
    QTest::newRow("nothing copied, nothing to flush") << false << ""
                                                      << "<no flush>";
}

// Checks that the output folder is flushed once, after every copy and before the final box, and
// that a failing flush is reported.
void RunTest::flushBeforeDone()
{
    QFETCH(bool, anyCopy);
    QFETCH(QString, failure);
    QFETCH(QString, box);
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    // In the nothing-copied row a has no listing and b's Model "a/b" gives a name with a slash, so
    // neither file is copied.
    f.addFile(QStringLiteral("a.jpg"), "A",
              anyCopy ? std::optional(Listing({{"Model", "A"}})) : std::nullopt);
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Model", anyCopy ? "B" : "a/b"}}));
    int flushes = 0;
    QStringList copiesAtFlush;
    size_t boxesAtFlush = 0;
    // The injected sync still calls the real folder.sync(), then returns either its result or the
    // forced failure. It also records what exists, and how many boxes have been shown, at the
    // moment it runs.
    f.actions.setFolderSync([&](const OutputFolder &folder) {
        ++flushes;
        copiesAtFlush = f.outputNames();
        boxesAtFlush = f.fake.messageBox.shown.size();
        const QString real = folder.sync();
        return failure.isEmpty() ? real : failure;
    });

    f.actions.RunRename();

    // With no copy made the sync is never called; that row checks only that the output stays
    // empty.
    QCOMPARE(flushes, anyCopy ? 1 : 0);
    if (anyCopy) {
        QCOMPARE(copiesAtFlush, (QStringList{"A.jpg", "B.jpg"}));
        // Zero boxes at flush time shows the flush ran before the final box appeared.
        QCOMPARE(boxesAtFlush, size_t(0));
        QCOMPARE(FinalBoxText(f.fake.messageBox), box);
    } else {
        QVERIFY(f.outputNames().isEmpty());
    }
}

// A FIFO with no writer would block any read of it, so the run has to reject it before opening it.
void RunTest::specialFilesAreNotCopied()
{
    // A named pipe in the list must neither hang the run nor be read from.
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString pipe = f.src() + QStringLiteral("pipe.jpg");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // list() adds the path with a listing without writing content, so the reader answers for the
    // pipe and it is the copy step that must refuse it.
    f.list(pipe, Listing({{"Model", "Pipe"}}));
    f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "A"}}));

    f.actions.RunRename();

    QCOMPARE(f.outputNames(), QStringList{"A.jpg"});
    QCOMPARE(FinalBoxText(f.fake.messageBox),
             QStringLiteral("Done.\n\n1 file was not copied:\n") + pipe +
                 QStringLiteral(": the source is not a regular file"));
}

// While the gate is taken, RunRename gives up silently: no box, no read, nothing written and the
// pointer untouched.
void RunTest::refusedWhileAnotherActionRuns()
{
    RenameFixture f;
    f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "X"}}));
    // The ticket is kept in a local so the gate stays taken through the call.
    auto ticket = f.context.gate.tryStart();
    f.actions.RunRename();
    QVERIFY(f.fake.messageBox.shown.empty());
    QVERIFY(f.reader.reads.empty());
    QVERIFY(f.outputNames().isEmpty());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
}

// Abort is requested while a.jpg is being read. a's copy still completes, b is never read, and the
// run ends with no box and the progress, pointer and gate reset.
void RunTest::closingTheWindowStopsAtTheNextFile()
{
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString a = f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "A"}}));
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Model", "B"}}));
    f.reader.onRead = [&](const QString &path) {
        if (path == a)
            f.context.gate.requestAbort();
    };

    f.actions.RunRename();

    QCOMPARE(f.outputNames(), QStringList{"A.jpg"});
    QCOMPARE(f.reader.reads.size(), size_t(1));
    QVERIFY(f.fake.messageBox.shown.empty());
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QCOMPARE(f.context.progress.text(), QStringLiteral("Progress Bar"));
    QVERIFY(!f.context.gate.isRunning());
}

// Five files of 16 << 20 bytes, 16 MiB each, each filled with its digit character. Abort is
// requested during f2's read, so reads stop at three.
void RunTest::closingTheWindowLetsRunningCopiesFinish()
{
    // Copies big enough to still run when the window closes: those started end
    // whole, no later one starts, and no temporary file stays.
    RenameFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    QStringList paths;
    for (const char *name : {"f0", "f1", "f2", "f3", "f4"}) {
        const QByteArray tag(name);
        paths << f.addFile(QString::fromLatin1(tag + ".jpg"), QByteArray(16 << 20, tag[1]),
                           Listing({{"Model", tag.toUpper().constData()}}));
    }
    f.reader.onRead = [&](const QString &path) {
        if (path == paths[2])
            f.context.gate.requestAbort();
    };

    f.actions.RunRename();

    QCOMPARE(f.reader.reads.size(), size_t(3));
    // AllEntries with Hidden lists dot files and folders too, so a temporary copy left by the
    // abort would appear here.
    QCOMPARE(
        QDir(f.out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{"F0.jpg", "F1.jpg", "F2.jpg"}));
    for (int i = 0; i < 3; ++i)
        QVERIFY(RenameFixture::readFile(f.out() + QStringLiteral("F%1.jpg").arg(i)) ==
                RenameFixture::readFile(paths[i]));
    QVERIFY(f.fake.messageBox.shown.empty());
    QCOMPARE(f.context.progress.text(), QStringLiteral("Progress Bar"));
    QVERIFY(!f.context.gate.isRunning());
}

// A reader that throws is tried once and not again for each file. The error is reported in its own
// box, and all files then count as not copied.
void RunTest::readerThatCannotRunIsReportedOnce()
{
    RenameFixture f;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        f.addFile(QString::fromUtf8(name), "x", Listing({{"Model", "X"}}));
    f.reader.onRead = [](const QString &) {
        // The throw happens on the first read, so the first box holds the error report and the
        // second the final summary.
        throw VelmoraError(QStringLiteral("ExifTool is not installed"));
    };

    f.actions.RunRename();

    QCOMPARE(f.reader.reads.size(), size_t(1));
    const QStringList texts = f.fake.messageBox.texts();
    QCOMPARE(texts.size(), 2);
    // The first box must carry the fixed location text shown here.
    QVERIFY(texts[0].contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton8_Click at line 116")));
    QVERIFY2(FinalBoxText(f.fake.messageBox)
                 .startsWith(QStringLiteral("Done.\n\n3 files were not copied:")),
             qPrintable(FinalBoxText(f.fake.messageBox)));
    QVERIFY(QDir(f.out()).isEmpty());

    // The preview likewise: one report, and a line for every file.
    f.fake.messageBox.shown.clear();
    f.reader.reads.clear();
    f.actions.RunPreview();
    QCOMPARE(f.reader.reads.size(), size_t(1));
    QCOMPARE(f.fake.messageBox.shown.size(), size_t(1));
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    QCOMPARE(f.shownPreviews[0].size(), size_t(3));
    // Each of the three preview lines ends with the unread-file text, since no listing came back
    // for any file.
    for (const PreviewLine &line : f.shownPreviews[0])
        QVERIFY(
            line.text.endsWith(QStringLiteral(" could not read the EXIF tags and rename file.")));
}

void RunTest::noListingSaysWhyWhereTheReaderSays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // The read limit: ample for 256 MB to stream through a sanitizer build, or
    // short for the file that is never answered.
    QTest::addColumn<int>("limitMs");
    // The huge row needs enough time for the whole listing to arrive before the size limit can
    // trip. The hang row never gets an answer, so a short limit keeps the case fast.
    QTest::newRow("a listing larger than a listing may hold: the reader's reason")
        << QStringLiteral("huge.jpg")
        << QStringLiteral("could not read the EXIF tags: its metadata listing is larger than 16 MB")
        << 60000;
    QTest::newRow("a file never answered: no reason, the plain text")
        << QStringLiteral("hang.jpg") << QStringLiteral("could not read the EXIF tags") << 1000;
}

// A file that gets no TagDump from the real reader (here a stand-in ExifTool)
// says why in the preview's tooltip and in the final box, when the reader said;
// the preview line keeps its text, and the other file is copied as usual.
void RunTest::noListingSaysWhyWhereTheReaderSays()
{
    // Uses a real ExifToolReader over a scripted executable, so the reason comes from the reader's
    // own handling of an oversized or missing answer.
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(int, limitMs);
    RenameFixture f;
    QTemporaryDir tool;
    QVERIFY(tool.isValid());
    const QString fake = WriteFakeExifTool(tool.path());
    QVERIFY(!fake.isEmpty());
    // The folders fake resolves "exiftool" to the written script, and TEMP points at the same
    // temporary folder.
    f.fake.folders.executables.insert(QStringLiteral("exiftool"), fake);
    f.fake.folders.env.insert(QStringLiteral("TEMP"), tool.path());
    // Only the last of the three limits, the read limit in milliseconds, differs between rows.
    ExifToolReader reader(f.fake.folders, f.fake.events, {1, 8, limitMs});
    // RenameActions is built by hand from the fixture's context and fakes but with the real
    // reader, so f.actions and f.reader play no part. Previews go to the fixture's capture lists.
    RenameActions actions{RenameInputs{f.context.files, f.context.selectedTags,
                                       f.context.outputFolder, reader, f.context.pointer,
                                       f.context.progress, f.context.gate, f.fake.messageBox,
                                       f.fake.events, f.fake.folderPicker, f.fake.settings}};
    actions.setPreviewWindowFactory(
        [&f] { return std::make_unique<FakePreviewWindow>(f.shownPreviews, f.shownSummaries); });
    f.context.selectedTags.setNames({QStringLiteral("Make")});
    const QString plain = f.src() + QStringLiteral("a.jpg");
    const QString failing = f.src() + name;
    RenameFixture::writeFile(plain, "A");
    RenameFixture::writeFile(failing, "B");
    f.context.files = QStringList{plain, failing};

    actions.RunPreview();
    // A file without a listing is shown in the preview and does not raise a box; on failure any
    // box text is printed.
    QVERIFY2(f.fake.messageBox.shown.empty(), qPrintable(f.fake.messageBox.texts().join('\n')));
    QCOMPARE(f.shownPreviews.size(), size_t(1));
    const std::vector<PreviewLine> &lines = f.shownPreviews[0];
    QCOMPARE(lines.size(), size_t(2));
    // The script's Make answer for a.jpg gives the stem "Fake".
    QCOMPARE(lines[0].text,
             plain + QStringLiteral(" will be renamed to ") + f.out() + QStringLiteral("Fake.jpg"));
    QCOMPARE(lines[1].text,
             failing + QStringLiteral(" could not read the EXIF tags and rename file."));
    QCOMPARE(lines[1].mark, PreviewMark::NotCopied);
    // The tooltip is "Will not be copied: " followed by the reader's reason, or the plain text
    // when the reader gave none, and a full stop.
    QCOMPARE(lines[1].toolTip, QStringLiteral("Will not be copied: ") + reason + QLatin1Char('.'));

    actions.RunRename();
    QCOMPARE(f.outputNames(), QStringList{QStringLiteral("Fake.jpg")});
    QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done.\n\n1 file was not copied:\n") +
                                                  failing + QStringLiteral(": ") + reason);
}

// The final box lists at most thirty files of each group and counts the rest.
void RunTest::reportListsThirtyOfEachGroup_data()
{
    QTest::addColumn<int>("notCopied");
    QTest::addColumn<int>("hidden");
    QTest::newRow("thirty are all listed") << 30 << 1;
    QTest::newRow("the thirty-first is counted, not listed") << 31 << 0;
    QTest::newRow("each group lists its own thirty") << 45 << 32;
}

// The report is built directly. Its details split on blank lines, and the hidden group is absent
// when there are no hidden copies.
void RunTest::reportListsThirtyOfEachGroup()
{
    QFETCH(int, notCopied);
    QFETCH(int, hidden);
    RenameReport report;
    for (int i = 1; i <= notCopied; ++i)
        report.notCopied.push_back({QStringLiteral("/p/n%1.jpg").arg(i), QStringLiteral("why")});
    for (int i = 1; i <= hidden; ++i)
        report.hidden.push_back({QStringLiteral("/p/h%1.jpg").arg(i), QStringLiteral("copied")});

    QStringList groups = report.details().split(QStringLiteral("\n\n"));
    QCOMPARE(groups.size(), hidden > 0 ? 2 : 1);
    // Each group: its heading, the first thirty in order, then how many more.
    auto check = [](const QString &group, const QString &heading, const QString &stem,
                    const QString &reason, int count) {
        QStringList lines = group.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeFirst(), heading);
        if (count > 30)
            QCOMPARE(lines.takeLast(), QStringLiteral("... and %1 more.").arg(count - 30));
        QCOMPARE(lines.size(), std::min(count, 30));
        for (int i = 0; i < int(lines.size()); ++i)
            QCOMPARE(lines[i], QStringLiteral("/p/%1%2.jpg: ").arg(stem).arg(i + 1) + reason);
    };
    check(groups[0], QStringLiteral("%1 files were not copied:").arg(notCopied),
          QStringLiteral("n"), QStringLiteral("why"), notCopied);
    // A QCOMPARE that fails inside the lambda returns only from the lambda, so the test checks for
    // a failure here before going on to the second group.
    if (QTest::currentTestFailed() || hidden == 0)
        return;
    // The heading is singular for one hidden copy and plural with its count otherwise; for 32 the
    // last line reads "... and 2 more.".
    check(groups[1],
          hidden == 1 ? QStringLiteral("1 copy is a hidden file (its name starts with \".\"):")
                      : QStringLiteral("%1 copies are hidden files (their names start with "
                                       "\".\"):")
                            .arg(hidden),
          QStringLiteral("h"), QStringLiteral("copied"), hidden);
}

// A photo whose copy fails takes its companions with it, and a companion whose
// own copy fails is not copied: the report lists each with its reason, and the
// run has not copied everything.
void RunTest::companionsOfAFailedCopy_data()
{
    QTest::addColumn<QString>("failing"); // the copy's new name that fails
    QTest::addColumn<QStringList>("notCopied");
    QTest::addColumn<QStringList>("made");
    QTest::newRow("the photo fails: its companions are not copied")
        << "A.jpg"
        << QStringList{"a.jpg: the disk is gone", "a.xmp: its photo could not be copied",
                       "a.aae: its photo could not be copied"}
        << QStringList{"B.jpg"};
    QTest::newRow("the first companion fails") << "A.xmp" << QStringList{"a.xmp: the disk is gone"}
                                               << QStringList{"A.aae", "A.jpg", "B.jpg"};
    QTest::newRow("the second companion fails") << "A.aae" << QStringList{"a.aae: the disk is gone"}
                                                << QStringList{"A.jpg", "A.xmp", "B.jpg"};
}

// Drives RenameJob directly with sidecar companions. a.xmp and a.aae share a.jpg's stem and follow
// its new name, so they become A.xmp and A.aae.
void RunTest::companionsOfAFailedCopy()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, notCopied);
    QFETCH(QStringList, made);
    RenameFixture f;
    const QStringList paths{f.src() + QStringLiteral("a.jpg"), f.src() + QStringLiteral("b.jpg")};
    for (const char *name : {"a.jpg", "a.xmp", "a.aae", "b.jpg"})
        RenameFixture::writeFile(f.src() + QLatin1String(name), name);
    const std::vector<std::optional<QString>> tagDumps{Listing({{"Model", "A"}}),
                                                       Listing({{"Model", "B"}})};
    const QStringList tags{QStringLiteral("Model")};
    const QString out = f.out();
    const OutputFolder folder(out);
    const ListedFiles listed(paths);
    NamingOptions options;
    options.companions = Companions::Sidecars;
    RenameJob job(RenameSetup{paths, tags, out, folder, listed, options});
    // The copier returns a reason string for the failing new name and otherwise the real copyInto
    // result; the reason string comes out unchanged as that entry's reason.
    job.setCopier([&](const OutputFolder &into, const QString &source, const QString &name) {
        return name == failing ? QStringLiteral("the disk is gone") : into.copyInto(source, name);
    });

    // Each listed path is planned with its own listing and then carried out; carryOut returns true
    // here even in the rows where a copy fails.
    for (int i = 0; i < int(paths.size()); ++i)
        QVERIFY(job.carryOut(i, job.plan(i, tagDumps[size_t(i)])));
    // The report combines the listed paths, each outcome and the flush result.
    const RenameReport report = ReportOf(paths, job.outcomes(), job.flush({}));

    QStringList listedNotCopied;
    // Stripping the source folder prefix lets rows state relative names.
    for (const RenameReport::Entry &entry : report.notCopied)
        listedNotCopied << entry.path.mid(f.src().size()) + QStringLiteral(": ") + entry.reason;
    QCOMPARE(listedNotCopied, notCopied);
    QVERIFY(!report.copiedAll());
    // When the photo fails, neither companion is made. When a companion fails, only that companion
    // is missing, and b.jpg is copied in every row.
    QCOMPARE(f.outputNames(), made);
}

// The final box: "Done." and a line of counts, the same line the preview of the
// same files showed; its details open by themselves exactly when a file was
// not copied, a copy replaced another file, or the flush failed.
void RunTest::finalBoxCountsAndOpensDetails_data()
{
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QStringList>("files"); // "name=Model"; "name=" without it; "name" unread
    QTest::addColumn<QStringList>("inFolder");
    QTest::addColumn<bool>("flushFails");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<bool>("detailsOpen");
    const QStringList none;
    QTest::newRow("all copied: nothing to open") << "replace" << QStringList{"a.jpg=A", "b.jpg=B"}
                                                 << none << false << "2 files: 2 copied" << false;
    QTest::newRow("a hidden copy is listed, folded")
        << "replace" << QStringList{"a.jpg=A", "h.jpg="} << none << false << "2 files: 2 copied"
        << false;
    QTest::newRow("numbered copies: folded")
        << "number" << QStringList{"a.jpg=X", "b.jpg=X", "c.jpg=X"} << none << false
        << "3 files: 1 copied, 2 copied under a numbered name" << false;
    QTest::newRow("a file not copied: open") << "replace" << QStringList{"a.jpg=A", "n.jpg"} << none
                                             << false << "2 files: 1 copied, 1 not copied" << true;
    QTest::newRow("a copy replaced an earlier copy: open")
        << "replace" << QStringList{"a.jpg=X", "b.jpg=X", "c.jpg=C"} << none << false
        << "3 files: 2 copied, 1 copied over an earlier copy" << true;
    QTest::newRow("a copy replaced a file already there: open")
        << "replace" << QStringList{"a.jpg=X"} << QStringList{"X.jpg"} << false
        << "1 file: 1 copied over a file already there" << true;
    QTest::newRow("a file left out by choice is not copied: open")
        << "skip" << QStringList{"a.jpg=X", "b.jpg=X"} << none << false
        << "2 files: 1 copied, 1 skipped" << true;
    QTest::newRow("the flush failed: open")
        << "replace" << QStringList{"a.jpg=A"} << none << true << "1 file: 1 copied" << true;
}

// The preview's count line must equal the line under "Done." in the final box, and the details
// open only for the rows marked open.
void RunTest::finalBoxCountsAndOpensDetails()
{
    QFETCH(QString, onCollision);
    QFETCH(QStringList, files);
    QFETCH(QStringList, inFolder);
    QFETCH(bool, flushFails);
    QFETCH(QString, counts);
    QFETCH(bool, detailsOpen);
    RenameFixture f;
    // The collision choice comes from settings under kOnCollisionKey: replace, number or skip, as
    // the rows use.
    f.fake.settings.values.insert(QString::fromLatin1(kOnCollisionKey), onCollision);
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    for (const QString &file : files) {
        // Spec parsing: a name without "=" gets no listing; "name=" gets a listing with only Make,
        // which yields the hidden ".jpg"; "name=V" gets Model V.
        const QString name = file.section(QLatin1Char('='), 0, 0);
        if (!file.contains(QLatin1Char('=')))
            f.addFile(name, name.toLatin1(), std::nullopt);
        else if (file.endsWith(QLatin1Char('=')))
            f.addFile(name, name.toLatin1(), Listing({{"Make", "M"}}));
        else
            f.addFile(
                name, name.toLatin1(),
                Listing({{"Model", file.section(QLatin1Char('='), 1).toLatin1().constData()}}));
    }
    // Files placed here before the run make the "copied over a file already there" count possible.
    for (const QString &name : inFolder)
        RenameFixture::writeFile(f.out() + name, "there before");
    // A sync that always returns an error forces the flush-failed row without touching the disk.
    if (flushFails)
        f.actions.setFolderSync([](const OutputFolder &) { return QStringLiteral("I/O error"); });

    f.actions.RunPreview();
    QCOMPARE(f.shownSummaries, QStringList{counts});

    f.actions.RunRename();
    // Exactly one box: the preview run before it showed none, and the run shows only its final
    // box.
    QCOMPARE(f.fake.messageBox.shown.size(), size_t(1));
    const fake::ShownMessage &box = f.fake.messageBox.shown[0];
    QCOMPARE(box.text, QStringLiteral("Done.\n") + counts);
    QCOMPARE(box.detailsOpen, detailsOpen);
    // Whenever details open, they have something to show.
    QVERIFY(!detailsOpen || !box.details.isEmpty());
}

QTEST_MAIN(RunTest)
#include "tst_run.moc"
