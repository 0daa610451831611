// The tag names people type: resolution over a small hand-made index, the
// nearest names offered for an unknown one, the ExifTool name shown beside a
// listed name, ExifTool's tag list read into an index, and the index kept per
// ExifTool version (a fake ExifTool that notes its runs, and the real one).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "base/VelmoraError.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeExifTool.h"
#include "tags/TagNames.h"

using namespace velmora;

namespace
{

// In preference order, as ParseTagList leaves them: EXIF's main table, other
// main tables, then the rest.
TagNameIndex smallIndex()
{
    // Each entry holds the ExifTool name, the description listings show, the family 0 group and
    // the family 1 group, at version 1.0; Model appears twice, and its EXIF entry, listed first,
    // is the preferred one.
    return TagNameIndex(
        QStringLiteral("1.0"),
        {
            {QStringLiteral("Make"), QStringLiteral("Make"), QStringLiteral("EXIF"),
             QStringLiteral("IFD0")},
            {QStringLiteral("Model"), QStringLiteral("Camera Model Name"), QStringLiteral("EXIF"),
             QStringLiteral("IFD0")},
            {QStringLiteral("DateTimeOriginal"), QStringLiteral("Date/Time Original"),
             QStringLiteral("EXIF"), QStringLiteral("ExifIFD")},
            {QStringLiteral("Model"), QStringLiteral("Model"), QStringLiteral("QuickTime"),
             QStringLiteral("Keys")},
            {QStringLiteral("ModelYear"), QStringLiteral("Model Year"), QStringLiteral("XMP"),
             QStringLiteral("XMP-pmi")},
            {QStringLiteral("CreateDate"), QStringLiteral("Create Date"),
             QStringLiteral("QuickTime"), QStringLiteral("QuickTime")},
            {QStringLiteral("FileName"), QStringLiteral("File Name"), QStringLiteral("File"),
             QStringLiteral("File")},
        });
}

// A tag list in ExifTool's -listx form with the QuickTime table first, Canon's maker notes second
// and EXIF's main table last, so the parser's own ordering is what makes EXIF win; Canon's Model
// has a German and an English description, and DateTimeOriginal carries its own family 1 group,
// ExifIFD, beside its table's IFD0.
const char *const kTagList = R"XML(<?xml version='1.0' encoding='UTF-8'?>
<taginfo>
<table name='QuickTime::Keys' g0='QuickTime' g1='Keys' g2='Video'>
 <desc lang='en'>QuickTime Keys</desc>
 <tag id='model' name='Model' type='?' writable='true'>
  <desc lang='en'>Model</desc>
 </tag>
</table>
<table name='Canon::Main' g0='MakerNotes' g1='Canon' g2='Camera'>
 <tag id='6' name='Model' type='string' writable='true'>
  <desc lang='de'>Kameramodell</desc>
  <desc lang='en'>Canon Model</desc>
 </tag>
</table>
<table name='Exif::Main' g0='EXIF' g1='IFD0' g2='Image'>
 <tag id='272' name='Model' type='string' writable='true' g2='Camera'>
  <desc lang='en'>Camera Model Name</desc>
 </tag>
 <tag id='36867' name='DateTimeOriginal' type='string' writable='true' g1='ExifIFD' g2='Time'>
  <desc lang='en'>Date/Time Original</desc>
 </tag>
</table>
</taginfo>
)XML";

} // namespace

class TagNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void resolution_data();
    void resolution();
    void unknownNamesGetTheNearest_data();
    void unknownNamesGetTheNearest();
    void exifToolNameBesideAListedName_data();
    void exifToolNameBesideAListedName();
    void tagListPrefersExifsMainTable();
    void tagListThatIsNotOne_data();
    void tagListThatIsNotOne();
    void keptIndexReadsBackAndRefusesDamage();
    void keptPerExifToolVersion();
    void withoutACacheFolderNothingIsKept();
    void realExifTool();
};

void TagNamesTest::resolution_data()
{
    QTest::addColumn<QString>("typed");
    // Otherwise the descriptions the files at hand carry, given as a set to choose among an
    // ExifTool name's several tables.
    QTest::addColumn<QStringList>("present"); // {"-"}: not known
    QTest::addColumn<QString>("expected");    // "" for unknown

    const QStringList unknown{QStringLiteral("-")};
    QTest::newRow("window name") << "Date/Time Original" << unknown << "Date/Time Original";
    QTest::newRow("window name, other case")
        << "date/time ORIGINAL" << unknown << "Date/Time Original";
    QTest::newRow("window name with spaces around")
        << "  Camera Model Name " << unknown << "Camera Model Name";
    QTest::newRow("ExifTool name") << "DateTimeOriginal" << unknown << "Date/Time Original";
    QTest::newRow("ExifTool name, other case")
        << "datetimeoriginal" << unknown << "Date/Time Original";
    // With no files known, of Model's two entries the first in the index, EXIF's, wins.
    QTest::newRow("ExifTool name of several tables: EXIF's main table")
        << "Model" << unknown << "Camera Model Name";
    // The files carry only the QuickTime description, so that one is chosen over the preferred
    // entry.
    QTest::newRow("ExifTool name: the description the files have")
        << "Model" << QStringList{QStringLiteral("Model")} << "Model";
    // The files carry both, so the preference order decides; the typed name's case does not
    // matter.
    QTest::newRow("ExifTool name: the files have both, the preferred one")
        << "model" << QStringList{QStringLiteral("Model"), QStringLiteral("Camera Model Name")}
        << "Camera Model Name";
    // A family 0 group keeps only that group's entries; QuickTime holds both Model and CreateDate,
    // and the name picks Model.
    QTest::newRow("family 0 group") << "EXIF:Model" << unknown << "Camera Model Name";
    QTest::newRow("family 0 group picks its table") << "QuickTime:Model" << unknown << "Model";
    // Groups and names both match without regard to case; Keys is the family 1 group of the
    // QuickTime Model entry.
    QTest::newRow("family 1 group, other case") << "keys:MODEL" << unknown << "Model";
    QTest::newRow("family 1 group of the tag itself")
        << "ExifIFD:DateTimeOriginal" << unknown << "Date/Time Original";
    // Both groups must fit the entry: EXIF as family 0 and ExifIFD as family 1.
    QTest::newRow("two groups") << "EXIF:ExifIFD:DateTimeOriginal" << unknown
                                << "Date/Time Original";
    // A group can also narrow a description typed as the window shows it.
    QTest::newRow("group with a window name")
        << "QuickTime:Create Date" << unknown << "Create Date";
    // DateTimeOriginal's family 1 group is ExifIFD, so IFD0 matches no entry.
    QTest::newRow("group that has no such tag") << "IFD0:DateTimeOriginal" << unknown << "";
    QTest::newRow("unknown name") << "No Such Tag" << unknown << "";
    // Resolution is exact apart from case and surrounding blanks; a misspelling only earns
    // suggestions.
    QTest::newRow("near but not equal") << "DateTimeOrignal" << unknown << "";
    // A group with no name after the colon resolves to nothing.
    QTest::newRow("group alone") << "EXIF:" << unknown << "";
    QTest::newRow("empty") << "" << unknown << "";
}

void TagNamesTest::resolution()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    const TagNameIndex index = smallIndex();
    const QSet<QString> presentSet(present.begin(), present.end());
    // The {"-"} marker means no set at all, which is passed as a null pointer rather than as an
    // empty set.
    const bool known = present != QStringList{QStringLiteral("-")};
    const TagResolution resolution = ResolveTagName(index, typed, known ? &presentSet : nullptr);
    // Unresolved names come back with an empty description; the empty row shows that even empty
    // input then carries suggestions.
    QCOMPARE(resolution.description, expected);
    // An unknown name always comes with something to try instead.
    QCOMPARE(resolution.suggestions.isEmpty(), !expected.isEmpty());
}

void TagNamesTest::unknownNamesGetTheNearest_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("nearest");
    QTest::newRow("ExifTool name misspelt") << "DateTimeOrignal"
                                            << "DateTimeOriginal";
    QTest::newRow("window name misspelt, other case") << "camera modle name"
                                                      << "Camera Model Name";
    QTest::newRow("a letter short") << "FileNam"
                                    << "FileName";
    QTest::newRow("upper case, misspelt") << "DATETIMEORIGNAL"
                                          << "DateTimeOriginal";
    // Only the part after the group is measured, so "Maek" is near Make by two swapped letters.
    QTest::newRow("group kept out of the distance") << "EXIF:Maek"
                                                    << "Make";
}

void TagNamesTest::unknownNamesGetTheNearest()
{
    QFETCH(QString, typed);
    QFETCH(QString, nearest);
    const TagResolution resolution = ResolveTagName(smallIndex(), typed);
    QVERIFY(resolution.description.isEmpty());
    QVERIFY(!resolution.suggestions.isEmpty());
    // At most five suggestions, with the nearest first.
    QVERIFY(resolution.suggestions.size() <= 5);
    QCOMPARE(resolution.suggestions.first(), nearest);
    const QString text = UnknownTagText(typed, resolution.suggestions);
    // The message quotes the first suggestion after "did you mean"; the whole message is shown if
    // the check fails.
    QVERIFY2(text.contains(QStringLiteral("did you mean \"") + nearest), qPrintable(text));
}

void TagNamesTest::exifToolNameBesideAListedName_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("name");
    QTest::newRow("one name") << "Date/Time Original"
                              << "DateTimeOriginal";
    // The preferred entry of a name gives the bare name, since typing that name resolves to this
    // description.
    QTest::newRow("the preferred table of its name") << "Camera Model Name"
                                                     << "Model";
    // A bare Model does not resolve to the QuickTime description, so its family 0 group goes in
    // front to make the name resolve back to it.
    QTest::newRow("another table: with its group") << "Model"
                                                   << "QuickTime:Model";
    // A description the index lacks gives an empty name.
    QTest::newRow("not known to ExifTool") << "Region Applied To Dimensions W"
                                           << "";
    // Descriptions are matched with their exact case here, unlike the case-blind ResolveTagName.
    QTest::newRow("letter case of the listing only") << "camera model name"
                                                     << "";
}

void TagNamesTest::exifToolNameBesideAListedName()
{
    QFETCH(QString, description);
    QFETCH(QString, name);
    const TagNameIndex index = smallIndex();
    QCOMPARE(ExifToolNameOf(index, description), name);
    // Every name offered must resolve back to the same description, which ties the two functions
    // together.
    if (!name.isEmpty())
        QCOMPARE(ResolveTagName(index, name).description, description);
}

void TagNamesTest::tagListPrefersExifsMainTable()
{
    // The version string given is stored as it is, not read from the XML.
    const std::optional<TagNameIndex> index =
        ParseTagList(QByteArray(kTagList), QStringLiteral("12.0"));
    QVERIFY(index);
    QCOMPARE(index->version(), QStringLiteral("12.0"));
    // Listed first in the list, but EXIF's main table wins; then another main
    // table; the English description only.
    QCOMPARE(ResolveTagName(*index, QStringLiteral("Model")).description,
             QStringLiteral("Camera Model Name"));
    // MakerNotes is the Canon table's family 0 group; its English description is taken and the
    // German one ignored.
    QCOMPARE(ResolveTagName(*index, QStringLiteral("MakerNotes:Model")).description,
             QStringLiteral("Canon Model"));
    QCOMPARE(ResolveTagName(*index, QStringLiteral("Keys:Model")).description,
             QStringLiteral("Model"));
    // Descriptions in other languages are not indexed at all.
    QVERIFY(ResolveTagName(*index, QStringLiteral("Kameramodell")).description.isEmpty());
    // A tag's own group beats its table's.
    QCOMPARE(ResolveTagName(*index, QStringLiteral("ExifIFD:DateTimeOriginal")).description,
             QStringLiteral("Date/Time Original"));
    // The table's IFD0 no longer applies once the tag names its own family 1 group.
    QVERIFY(ResolveTagName(*index, QStringLiteral("IFD0:DateTimeOriginal")).description.isEmpty());
}

void TagNamesTest::tagListThatIsNotOne_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("empty") << QByteArray();
    // ExifTool's complaint about an option it lacks must not be taken for a list.
    QTest::newRow("an error message") << QByteArray("Error: unknown option -listx\n");
    QTest::newRow("other XML") << QByteArray("<?xml version='1.0'?><rdf></rdf>");
    // A list cut off partway is refused as a whole rather than indexed in part.
    QTest::newRow("cut short") << QByteArray(kTagList).left(600);
    // Well-formed but without a single tag, and refused as well.
    QTest::newRow("no tags") << QByteArray("<?xml version='1.0'?><taginfo></taginfo>");
}

void TagNamesTest::tagListThatIsNotOne()
{
    QFETCH(QByteArray, xml);
    QVERIFY(!ParseTagList(xml, QStringLiteral("1")));
}

void TagNamesTest::keptIndexReadsBackAndRefusesDamage()
{
    const TagNameIndex index = smallIndex();
    // serialize gives the bytes kept on disk; Deserialize returns nothing for any bytes it cannot
    // take whole.
    const QByteArray bytes = index.serialize();
    const std::optional<TagNameIndex> back = TagNameIndex::Deserialize(bytes);
    QVERIFY(back);
    QCOMPARE(back->version(), index.version());
    QVERIFY(back->entries() == index.entries());
    // The read-back index resolves as the original does, groups and case included.
    QCOMPARE(ResolveTagName(*back, QStringLiteral("keys:model")).description,
             QStringLiteral("Model"));

    // Three bytes short, four zero bytes too many and unrelated text are each refused, so only a
    // complete, exact index is read.
    QVERIFY(!TagNameIndex::Deserialize(bytes.left(bytes.size() - 3)));
    QVERIFY(!TagNameIndex::Deserialize(bytes + QByteArray(4, '\0')));
    QVERIFY(!TagNameIndex::Deserialize(QByteArray("velmora listings")));
    QByteArray badIndex = bytes;
    badIndex[badIndex.size() - 1] = char(0x7f); // the last entry's group names no text
    QVERIFY(!TagNameIndex::Deserialize(badIndex));
}

// The fake ExifTool on PATH; its runs noted in a log.
struct FakeOnPath {
    FakeOnPath()
    {
        program = test::WriteFakeExifTool(dir.path());
        folders.executables.insert(QStringLiteral("exiftool"), program);
        log = dir.filePath(QStringLiteral("log"));
        qputenv("VELMORA_FAKE_EXIFTOOL_LOG", QFile::encodeName(log));
        cache = dir.filePath(QStringLiteral("cache"));
        QDir().mkpath(cache);
        QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Unsets both variables so that no later test inherits the log or a forced version.
    ~FakeOnPath()
    {
        qunsetenv("VELMORA_FAKE_EXIFTOOL_LOG");
        qunsetenv("VELMORA_FAKE_EXIFTOOL_VERSION");
    }
    // The runs of the tag list noted since the last call.
    int listRuns()
    {
        // Counts the list runs with English descriptions, then removes the log so the next call
        // sees only newer runs; a missing log counts as none.
        QFile file(log);
        const int runs =
            file.open(QIODevice::ReadOnly) ? int(file.readAll().count("run -lang en -listx")) : 0;
        QFile::remove(log);
        return runs;
    }
    QTemporaryDir dir;
    fake::FakeFolders folders;
    QString program, log, cache;
};

void TagNamesTest::keptPerExifToolVersion()
{
    FakeOnPath fake;
    QVERIFY(!fake.program.isEmpty());
    qputenv("VELMORA_FAKE_EXIFTOOL_VERSION", "7.01");
    TagNameIndex index = LoadTagNameIndex(fake.folders, fake.cache);
    QCOMPARE(index.version(), QStringLiteral("7.01"));
    QCOMPARE(ResolveTagName(index, QStringLiteral("ListedBy")).description,
             QStringLiteral("Listed By 7.01"));
    // The first load of a version runs the list once and keeps the index under that version's
    // path.
    QCOMPARE(fake.listRuns(), 1);
    QVERIFY(QFile::exists(TagNameIndexPath(fake.cache, QStringLiteral("7.01"))));

    // The same version again: the kept index, no list read.
    index = LoadTagNameIndex(fake.folders, fake.cache);
    QCOMPARE(ResolveTagName(index, QStringLiteral("model")).description,
             QStringLiteral("Camera Model Name"));
    // Model resolving with no run shows that the index came from the kept file.
    QCOMPARE(fake.listRuns(), 0);

    // Another version reads its own list, and keeps it beside the first.
    qputenv("VELMORA_FAKE_EXIFTOOL_VERSION", "7.02");
    index = LoadTagNameIndex(fake.folders, fake.cache);
    QCOMPARE(ResolveTagName(index, QStringLiteral("ListedBy")).description,
             QStringLiteral("Listed By 7.02"));
    QCOMPARE(fake.listRuns(), 1);
    QVERIFY(QFile::exists(TagNameIndexPath(fake.cache, QStringLiteral("7.02"))));
    // Switching back finds 7.01's file still there beside 7.02's, so no run is needed.
    qputenv("VELMORA_FAKE_EXIFTOOL_VERSION", "7.01");
    index = LoadTagNameIndex(fake.folders, fake.cache);
    QCOMPARE(ResolveTagName(index, QStringLiteral("ListedBy")).description,
             QStringLiteral("Listed By 7.01"));
    QCOMPARE(fake.listRuns(), 0);

    // A damaged kept index is read afresh and replaced.
    const QString kept = TagNameIndexPath(fake.cache, QStringLiteral("7.01"));
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not an index");
    }
    // The damaged file is rebuilt from a fresh run rather than reported.
    index = LoadTagNameIndex(fake.folders, fake.cache);
    QCOMPARE(ResolveTagName(index, QStringLiteral("ListedBy")).description,
             QStringLiteral("Listed By 7.01"));
    QCOMPARE(fake.listRuns(), 1);
    // The kept file is in qCompress's format; uncompressed, it must again be a valid index.
    QVERIFY(TagNameIndex::Deserialize(qUncompress([&] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }())));
    // A version that would make a path is refused, nothing is written.
    qputenv("VELMORA_FAKE_EXIFTOOL_VERSION", "../x");
    QVERIFY_THROWS_EXCEPTION(VelmoraError, LoadTagNameIndex(fake.folders, fake.cache));
    QVERIFY(!QFile::exists(fake.dir.filePath(QStringLiteral("x"))));
}

void TagNamesTest::withoutACacheFolderNothingIsKept()
{
    FakeOnPath fake;
    for (int run = 0; run < 2; ++run) {
        // An empty cache path means nothing is read from or written to disk, so each load runs the
        // list again.
        const TagNameIndex index = LoadTagNameIndex(fake.folders, QString());
        QCOMPARE(ResolveTagName(index, QStringLiteral("Model")).description,
                 QStringLiteral("Camera Model Name"));
        // One run per load, since listRuns clears the log each time.
        QCOMPARE(fake.listRuns(), 1);
    }
    // The cache folder that does exist stays empty.
    QCOMPARE(QDir(fake.cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TagNamesTest::realExifTool()
{
    // Uses the installed ExifTool, so this test is skipped where none is found.
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        QSKIP("ExifTool is not installed (scripts/deps.sh --test installs it)");
    QProcess ver;
    ver.start(exiftool, {QStringLiteral("-ver")});
    QVERIFY(ver.waitForFinished(60000));
    // The version ExifTool prints for -ver, trimmed of its line end, must be the version the index
    // carries and the one its kept file is named by.
    const QString version = QString::fromUtf8(ver.readAllStandardOutput()).trimmed();

    QTemporaryDir dir;
    fake::FakeFolders folders;
    folders.executables.insert(QStringLiteral("exiftool"), exiftool);
    const QString cache = dir.path();
    const TagNameIndex index = LoadTagNameIndex(folders, cache);
    QCOMPARE(index.version(), version);
    QVERIFY(QFile::exists(TagNameIndexPath(cache, version)));
    QCOMPARE(ResolveTagName(index, QStringLiteral("DateTimeOriginal")).description,
             QStringLiteral("Date/Time Original"));
    QCOMPARE(ResolveTagName(index, QStringLiteral("Model")).description,
             QStringLiteral("Camera Model Name"));
    // In the real list too, Model's EXIF entry sits in a table whose family 1 group is IFD0.
    QCOMPARE(ResolveTagName(index, QStringLiteral("IFD0:Model")).description,
             QStringLiteral("Camera Model Name"));
    QCOMPARE(ResolveTagName(index, QStringLiteral("make")).description, QStringLiteral("Make"));
    QCOMPARE(ExifToolNameOf(index, QStringLiteral("Date/Time Original")),
             QStringLiteral("DateTimeOriginal"));
    QCOMPARE(ExifToolNameOf(index, QStringLiteral("File Name")), QStringLiteral("FileName"));
    // The kept index gives the same.
    const TagNameIndex kept = LoadTagNameIndex(folders, cache);
    QVERIFY(kept.entries() == index.entries());
}

QTEST_GUILESS_MAIN(TagNamesTest)
#include "tst_tags_names.moc"
