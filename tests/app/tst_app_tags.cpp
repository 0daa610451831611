// The tag lists of the main window: extraction of the sample files through its
// buttons, ticking, ordering and Clear List, with the platform fakes.

#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/Form1.h"
#include "base/FileRoutines.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeTagReader.h"
#include "support/TestPaths.h"
#include "tags/ExifToolReader.h"

using namespace velmora;
using velmora::test::FakeTagReader;

namespace
{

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
    FakeTagReader reader;
    MainContext context;
    Form1 form{context};
};

} // namespace

class AppTagsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SetApplicationTitle(); }
    void clearListEmptiesTheTagLists();
    void samplesThroughTheRealReader();
    void ticksRebuildInSortedOrder();
    void moves_data();
    void moves();
    void movesOnEmptyListDoNothing();
    void moveWithoutSelectionIsReported();
    void movedItemStaysVisible();
    void extractionReadsAsTheNamingOptionsPrint_data();
    void extractionReadsAsTheNamingOptionsPrint();
};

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

void AppTagsTest::extractionReadsAsTheNamingOptionsPrint_data()
{
    QTest::addColumn<bool>("storeRefuses");
    QTest::addColumn<QString>("dateFormat");
    QTest::addColumn<bool>("quickTimeUtc");
    QTest::newRow("options stored") << false << QStringLiteral("%Y-%m-%d") << true;
    QTest::newRow("a store that refuses: plain") << true << QString() << false;
}

// Extraction reads the TagDumps the way the preview and the run will name
// files from them, so those need not read every file again.
void AppTagsTest::extractionReadsAsTheNamingOptionsPrint()
{
    QFETCH(bool, storeRefuses);
    QFETCH(QString, dateFormat);
    QFETCH(bool, quickTimeUtc);
    Fixture f;
    f.reader.tagDumpOptions = TagDumpOptions{QStringLiteral("left from before"), true};
    f.fakes.settings.values.insert(QStringLiteral("DateFormat"), QStringLiteral("%Y-%m-%d"));
    f.fakes.settings.values.insert(QStringLiteral("QuickTimeUTC"), QStringLiteral("true"));
    f.fakes.settings.failReads = storeRefuses;
    f.context.fileList.append(QStringLiteral("/1.jpg"));
    f.reader.tagDumps.insert(QStringLiteral("/1.jpg"), test::Listing({{"Make", "M"}}));
    QTest::mouseClick(f.button(9), Qt::LeftButton);
    QCOMPARE(f.reader.readPaths(), QStringList{QStringLiteral("/1.jpg")});
    QCOMPARE(f.reader.tagDumpOptions, (TagDumpOptions{dateFormat, quickTimeUtc}));
    QCOMPARE(f.possible(), QStringList{QStringLiteral("Make")});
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
