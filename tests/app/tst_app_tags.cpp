// Tag extraction and the choice and order of tags, through the main window's
// buttons and lists with the platform fakes.

#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

#include "support/FakeExifTool.h"
#include "app/Form1.h"
#include "base/FileRoutines.h"
#include "platform/ErrorReport.h"
#include "platform/fake/FakePlatform.h"
#include "support/TestPaths.h"
#include "tags/ExifToolReader.h"

using namespace velmora;

namespace
{

// Answers from a table; a path not in it gives no TagDump.
class ScriptedReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &paths) override { prefetched << paths; }
    std::optional<QString> readTagDump(const QString &path, const WaitProgress &progress) override
    {
        reads << path;
        captions << progress.caption;
        startValues << progress.startValue;
        fileCounts << progress.fileCount;
        if (onRead)
            onRead(path);
        return dumps.value(path);
    }
    void cancel() override {}

    QHash<QString, std::optional<QString>> dumps;
    std::function<void(const QString &)> onRead;
    QList<QStringList> prefetched;
    QStringList reads, captions;
    QList<int> startValues, fileCounts;
};

QString listing(const QStringList &lines)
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
    explicit Fixture(ITagDumpReader *realReader = nullptr)
        : context(fakes.platform, realReader ? *realReader : static_cast<ITagDumpReader &>(reader))
    {
        form.show();
        QApplication::setActiveWindow(&form);
    }
    QPushButton *button(int n) { return form.button(n); }
    QStringList possible() const
    {
        QStringList names;
        for (int i = 0; i < context.possibleTags.count(); ++i)
            names << context.possibleTags.nameAt(i);
        return names;
    }
    // Ticks or unticks a possible tag as the user does: Space on the item.
    void toggle(const QString &name)
    {
        QTreeView *view = form.ListView2();
        for (int i = 0; i < context.possibleTags.count(); ++i)
            if (context.possibleTags.nameAt(i) == name)
                view->setCurrentIndex(context.possibleTags.index(i));
        QTest::keyClick(view, Qt::Key_Space);
    }
    int selectedRow() const
    {
        const auto rows = context.selectedTagsSelection.selectedIndexes();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    void select(int row)
    {
        context.selectedTagsSelection.setCurrentIndex(context.selectedTags.index(row),
                                                      QItemSelectionModel::ClearAndSelect);
    }

    fake::FakePlatform fakes;
    ScriptedReader reader;
    MainContext context;
    Form1 form{context};
};

} // namespace

class AppTagsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SetApplicationTitle(); }
    void extraction_data();
    void extraction();
    void extractionReadsInListOrderAndPassesTheBar();
    void extractionProgressEndsIdle_data();
    void extractionProgressEndsIdle();
    void slowReadCountsOnBehindTheReadingText();
    void noFilesKeepsTheListAndTells();
    void clearListDuringRunKeepsSeenNamesOut();
    void clearListEmptiesTheTagLists();
    void refusedWhileAnotherActionRuns();
    void readerThatCannotRunIsReportedOnce();
    void samplesThroughTheRealReader();
    void ticksRebuildInSortedOrder();
    void moves_data();
    void moves();
    void movesOnEmptyListDoNothing();
    void moveWithoutSelectionIsReported();
    void movedItemStaysVisible();
};

void AppTagsTest::extraction_data()
{
    QTest::addColumn<QList<std::optional<QString>>>("dumps");
    QTest::addColumn<QStringList>("expected");
    using Dumps = QList<std::optional<QString>>;

    QTest::newRow("names sorted, not in file and line order")
        << Dumps{listing({QStringLiteral("Model: B"), QStringLiteral("Make: A")}),
                 listing({QStringLiteral("Date/Time Original: 2021:08:31 10:00:00")})}
        << QStringList{QStringLiteral("Date/Time Original"), QStringLiteral("Make"),
                       QStringLiteral("Model")};
    QTest::newRow("a name in every file is listed once")
        << Dumps{listing({QStringLiteral("Make: A")}), listing({QStringLiteral("Make: B")}),
                 listing({QStringLiteral("Make: A")})}
        << QStringList{QStringLiteral("Make")};
    QTest::newRow("names differing in letter case are two items")
        << Dumps{listing({QStringLiteral("Make: A"), QStringLiteral("make: b")})}
        << QStringList{QStringLiteral("Make"), QStringLiteral("make")};
    QTest::newRow("version and folder lines never become tags")
        << Dumps{listing({QStringLiteral("ExifTool Version Number: 12.57"),
                          QStringLiteral("Directory: /x"),
                          QStringLiteral("File Name: MyDirectory.jpg"), QStringLiteral("Make: A")})}
        << QStringList{QStringLiteral("Make")};
    QTest::newRow("unreadable and empty files add nothing, others still do")
        << Dumps{std::nullopt, QStringLiteral("empty file"), listing({QStringLiteral("Make: A")})}
        << QStringList{QStringLiteral("Make")};
    QTest::newRow("empty name and colon-ended line are listed")
        << Dumps{listing({QStringLiteral("  : x"), QStringLiteral("Warning:")})}
        << QStringList{QString(), QStringLiteral("Warning")};
}

void AppTagsTest::extraction()
{
    QFETCH(QList<std::optional<QString>>, dumps);
    QFETCH(QStringList, expected);
    Fixture f;
    f.context.possibleTags.add(QStringLiteral("Old"));
    f.context.possibleTags.setChecked(0, true);
    for (int i = 0; i < dumps.size(); ++i) {
        const QString path = QStringLiteral("/photos/%1.jpg").arg(i);
        f.context.fileList.append(path);
        f.reader.dumps.insert(path, dumps[i]);
    }
    QList<Pointer> pointerDuringReads;
    f.reader.onRead = [&](const QString &) { pointerDuringReads << f.context.pointer.value(); };

    QTest::mouseClick(f.button(9), Qt::LeftButton);

    QCOMPARE(f.possible(), expected);
    QVERIFY(f.context.possibleTags.checkedNames().isEmpty());
    QCOMPARE(f.form.ListView2()->model()->rowCount(), expected.size());
    QCOMPARE(pointerDuringReads, QList<Pointer>(dumps.size(), Pointer::Busy));
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void AppTagsTest::extractionReadsInListOrderAndPassesTheBar()
{
    Fixture f;
    const QStringList paths{QStringLiteral("/b.jpg"), QStringLiteral("/a.jpg"),
                            QStringLiteral("/b.jpg")};
    f.context.fileList.append(paths);
    f.context.progress.setText(QStringLiteral("Done: 3"));
    f.context.selectedTags.setNames({QStringLiteral("Kept")});
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QCOMPARE(f.reader.prefetched, QList<QStringList>{paths});
    QCOMPARE(f.reader.reads, paths);
    // Each wait builds on the overall progress: the share read so far and the
    // file being read.
    QCOMPARE(f.reader.captions,
             (QStringList{QStringLiteral("Reading: b.jpg"), QStringLiteral("Reading: a.jpg"),
                          QStringLiteral("Reading: b.jpg")}));
    QCOMPARE(f.reader.startValues, (QList<int>{0, 33, 66}));
    QCOMPARE(f.reader.fileCounts, (QList<int>{3, 3, 3}));
    QCOMPARE(f.context.progress.text(), QStringLiteral("Progress Bar"));
    QCOMPARE(f.context.progress.value(), 0);
    QCOMPARE(f.context.selectedTags.names(), QStringList{QStringLiteral("Kept")});
}

void AppTagsTest::extractionProgressEndsIdle_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("reads");
    QTest::newRow("every file read") << QStringLiteral("end") << 4;
    QTest::newRow("the reader raises at the second file") << QStringLiteral("error") << 2;
    QTest::newRow("aborted during the second file") << QStringLiteral("abort") << 2;
}

void AppTagsTest::extractionProgressEndsIdle()
{
    QFETCH(QString, ending);
    QFETCH(int, reads);
    Fixture f;
    f.context.fileList.append({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"),
                               QStringLiteral("/p/c.jpg"), QStringLiteral("/p/d.jpg")});
    QStringList texts;
    QList<int> values;
    f.reader.onRead = [&](const QString &path) {
        texts << f.context.progress.text();
        values << f.context.progress.value();
        if (path != QStringLiteral("/p/b.jpg"))
            return;
        if (ending == QStringLiteral("error"))
            throw VelmoraError(QStringLiteral("ExifTool cannot be run"));
        if (ending == QStringLiteral("abort"))
            f.context.gate.requestAbort();
    };
    QStringList barWhenReported;
    f.fakes.messageBox.onShow = [&](const fake::ShownMessage &) {
        barWhenReported << f.context.progress.text();
    };
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    const QStringList allTexts{QStringLiteral("Reading: a.jpg"), QStringLiteral("Reading: b.jpg"),
                               QStringLiteral("Reading: c.jpg"), QStringLiteral("Reading: d.jpg")};
    QCOMPARE(texts, allTexts.mid(0, reads));
    QCOMPARE(values, (QList<int>{0, 25, 50, 75}).mid(0, reads));
    QCOMPARE(f.context.progress.text(), QStringLiteral("Progress Bar"));
    QCOMPARE(f.context.progress.value(), 0);
    QCOMPARE(barWhenReported, ending == QStringLiteral("error")
                                  ? QStringList{QStringLiteral("Progress Bar")}
                                  : QStringList{});
}

// A single slow read still shows the wait, on top of the file's reading text.
void AppTagsTest::slowReadCountsOnBehindTheReadingText()
{
    QTemporaryDir folder;
    fake::FakeFolders folders;
    fake::FakeEventPump events;
    folders.env.insert(QStringLiteral("TEMP"), folder.path());
    const QString fake = test::WriteFakeExifTool(folder.path());
    QVERIFY(!fake.isEmpty());
    folders.executables.insert(QStringLiteral("exiftool"), fake);
    ExifToolReader reader(folders, events, {1, 8, 2}); // 2 ms ticks: 0.6 s is about 300
    Fixture f(&reader);
    f.context.fileList.append({folder.filePath(QStringLiteral("quick.jpg")),
                               folder.filePath(QStringLiteral("slow.jpg"))});
    QStringList texts;
    QObject::connect(&f.context.progress, &ProgressState::textChanged, &f.context.progress,
                     [&](const QString &text) { texts << text; });
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.possible(), (QStringList{QStringLiteral("File Name"), QStringLiteral("Make")}));
    QCOMPARE(texts.first(), QStringLiteral("Reading: quick.jpg"));
    const qsizetype slow = texts.indexOf(QStringLiteral("Reading: slow.jpg"));
    QVERIFY(slow > 0);
    QCOMPARE(texts.value(slow + 1), QStringLiteral("Reading: slow.jpg, Please wait.. 0"));
    QCOMPARE(texts.value(texts.size() - 2), QStringLiteral("Reading: slow.jpg"));
    QCOMPARE(texts.last(), QStringLiteral("Progress Bar"));
}

void AppTagsTest::noFilesKeepsTheListAndTells()
{
    Fixture f;
    f.context.possibleTags.add(QStringLiteral("Make"));
    f.context.possibleTags.setChecked(0, true);
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const auto &shown = f.fakes.messageBox.shown.front();
    QCOMPARE(shown.text, QStringLiteral("No files added."));
    QCOMPARE(shown.title, ApplicationTitle());
    QCOMPARE(shown.icon, MessageIcon::None);
    QCOMPARE(shown.buttons, MessageButtons::Ok);
    QCOMPARE(f.context.possibleTags.checkedNames(), QStringList{QStringLiteral("Make")});
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
}

void AppTagsTest::clearListDuringRunKeepsSeenNamesOut()
{
    Fixture f;
    f.context.fileList.append({QStringLiteral("/1.jpg"), QStringLiteral("/2.jpg")});
    f.reader.dumps.insert(QStringLiteral("/1.jpg"),
                          listing({QStringLiteral("Make: A"), QStringLiteral("Model: M")}));
    f.reader.dumps.insert(QStringLiteral("/2.jpg"),
                          listing({QStringLiteral("Make: B"), QStringLiteral("Lens: L")}));
    f.reader.onRead = [&](const QString &path) {
        if (path == QStringLiteral("/2.jpg"))
            QTest::mouseClick(f.button(5), Qt::LeftButton); // Clear List, while busy
    };
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Lens")});
    QCOMPARE(f.context.fileList.count(), 2);
}

void AppTagsTest::clearListEmptiesTheTagLists()
{
    Fixture f;
    f.context.fileList.append(QStringLiteral("/1.jpg"));
    f.context.possibleTags.add(QStringLiteral("Make"));
    f.context.possibleTags.add(QStringLiteral("Model"));
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    QTest::mouseClick(f.button(5), Qt::LeftButton);
    QCOMPARE(f.context.fileList.count(), 0);
    QCOMPARE(f.context.possibleTags.count(), 0);
    QCOMPARE(f.context.selectedTags.count(), 0);
}

void AppTagsTest::refusedWhileAnotherActionRuns()
{
    Fixture f;
    f.context.fileList.append(QStringLiteral("/1.jpg"));
    f.context.possibleTags.add(QStringLiteral("Make"));
    auto other = f.context.gate.tryStart();
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QVERIFY(f.reader.reads.isEmpty());
    QVERIFY(f.fakes.messageBox.shown.empty());
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Make")});
}

void AppTagsTest::readerThatCannotRunIsReportedOnce()
{
    Fixture f;
    f.context.fileList.append(
        {QStringLiteral("/1.jpg"), QStringLiteral("/2.jpg"), QStringLiteral("/3.jpg")});
    f.reader.onRead = [](const QString &) {
        throw VelmoraError(QStringLiteral("ExifTool is not installed"));
    };
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(1));
    const auto &report = f.fakes.messageBox.shown.front();
    QCOMPARE(report.title, QStringLiteral("Application Error"));
    QVERIFY(report.text.startsWith(QStringLiteral("ExifTool is not installed\n")));
    QVERIFY(report.text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton9_Click at line 106")));
    QCOMPARE(f.context.pointer.value(), Pointer::Default);
    QVERIFY(!f.context.gate.isRunning());
}

// A new user: the sample files, then "2. Start Extracting EXIF Tags".
void AppTagsTest::samplesThroughTheRealReader()
{
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QSKIP("ExifTool is not installed");
    QTemporaryDir home;
    fake::FakePlatform fakes;
    fakes.folders.program = QStringLiteral(VELMORA_SOURCE_DIR);
    fakes.folders.desktop = home.path();
    fakes.folders.env.insert(QStringLiteral("TEMP"), home.path());
    fakes.folders.executables.insert(QStringLiteral("exiftool"), exiftool);
    ExifToolReader reader(fakes.folders, fakes.events);
    MainContext context(fakes.platform, reader);
    Form1 form(context);
    form.Form_Load();
    QTest::mouseClick(form.button(4), Qt::LeftButton);
    QVERIFY(context.fileList.count() > 0);
    fakes.messageBox.shown.clear();
    QTest::mouseClick(form.button(9), Qt::LeftButton);
    QVERIFY(fakes.messageBox.shown.empty());
    QStringList names;
    for (int i = 0; i < context.possibleTags.count(); ++i)
        names << context.possibleTags.nameAt(i);
    for (const char *name : {"File Name", "File Size", "MIME Type", "Image Width"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
    QVERIFY(!names.contains(QStringLiteral("Directory")));
    QVERIFY(!names.contains(QStringLiteral("ExifTool Version Number")));
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), PossibleTagModel::lessThan);
    QCOMPARE(names, sorted);
    QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
    QCOMPARE(context.pointer.value(), Pointer::Default);
}

void AppTagsTest::ticksRebuildInSortedOrder()
{
    Fixture f;
    for (const char *name : {"Make", "Date", "Model", "Lens"})
        f.context.possibleTags.add(QLatin1String(name));
    f.toggle(QStringLiteral("Make"));
    f.toggle(QStringLiteral("Date"));
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("Date"), QStringLiteral("Make")}));
    f.toggle(QStringLiteral("Lens"));
    f.select(2);
    QTest::mouseClick(f.button(3), Qt::LeftButton); // Make before Lens
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("Date"), QStringLiteral("Make"), QStringLiteral("Lens")}));
    f.toggle(QStringLiteral("Date")); // a tick change discards the custom order
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("Lens"), QStringLiteral("Make")}));
}

void AppTagsTest::moves_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("up moves the item one place up") << 3 << 2 << QStringLiteral("ACBD") << 1;
    QTest::newRow("up on the first item changes nothing") << 3 << 0 << QStringLiteral("ABCD") << 0;
    QTest::newRow("down moves the item one place down") << 10 << 1 << QStringLiteral("ACBD") << 2;
    QTest::newRow("down on the second-to-last makes it last")
        << 10 << 2 << QStringLiteral("ABDC") << 3;
    QTest::newRow("down on the last item changes nothing")
        << 10 << 3 << QStringLiteral("ABCD") << 3;
}

void AppTagsTest::moves()
{
    QFETCH(int, button);
    QFETCH(int, selected);
    QFETCH(QString, order);
    QFETCH(int, selectedAfter);
    Fixture f;
    f.context.selectedTags.setNames(
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    f.select(selected);
    f.button(button)->setFocus();
    QTest::mouseClick(f.button(button), Qt::LeftButton);
    QCOMPARE(f.context.selectedTags.names().join(QString()), order);
    QCOMPARE(f.selectedRow(), selectedAfter);
    QVERIFY(f.form.ListView3()->hasFocus());
    // Clicking again keeps moving the same tag.
    if (order != QStringLiteral("ABCD") && selectedAfter > 0 && selectedAfter < 3) {
        const QString moved = f.context.selectedTags.at(selectedAfter);
        QTest::mouseClick(f.button(button), Qt::LeftButton);
        QCOMPARE(f.context.selectedTags.at(f.selectedRow()), moved);
    }
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void AppTagsTest::movesOnEmptyListDoNothing()
{
    Fixture f;
    for (int button : {3, 10}) {
        f.button(9)->setFocus();
        QTest::mouseClick(f.button(button), Qt::LeftButton);
        QVERIFY(!f.form.ListView3()->hasFocus());
    }
    QVERIFY(f.fakes.messageBox.shown.empty());
}

void AppTagsTest::moveWithoutSelectionIsReported()
{
    Fixture f;
    f.context.selectedTags.setNames({QStringLiteral("A"), QStringLiteral("B")});
    QTest::mouseClick(f.button(3), Qt::LeftButton);
    QTest::mouseClick(f.button(10), Qt::LeftButton);
    QCOMPARE(f.context.selectedTags.names(),
             (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    QCOMPARE(f.fakes.messageBox.shown.size(), size_t(2));
    QVERIFY(f.fakes.messageBox.shown[0].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton3_Click at line 102")));
    QVERIFY(f.fakes.messageBox.shown[1].text.contains(
        QStringLiteral("in Velmorix2021/08/31.Form1.PushButton10_Click at line 102")));
    QVERIFY(f.form.ListView3()->hasFocus());
}

void AppTagsTest::movedItemStaysVisible()
{
    Fixture f;
    QStringList names;
    for (int i = 0; i < 60; ++i)
        names << QStringLiteral("Tag %1").arg(i, 2, 10, QLatin1Char('0'));
    f.context.selectedTags.setNames(names);
    f.select(59);
    QTreeView *view = f.form.ListView3();
    view->scrollToTop();
    for (int i = 0; i < 40; ++i)
        QTest::mouseClick(f.button(3), Qt::LeftButton);
    QCOMPARE(f.context.selectedTags.at(19), QStringLiteral("Tag 59"));
    QCOMPARE(f.selectedRow(), 19);
    const QRect item = view->visualRect(f.context.selectedTags.index(19));
    QVERIFY(view->viewport()->rect().contains(item));
}

QTEST_MAIN(AppTagsTest)
#include "tst_app_tags.moc"
