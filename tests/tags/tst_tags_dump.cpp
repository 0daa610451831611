// The TagDump parser and the tag value lookup, on saved ExifTool TagDumps and on
// hand-made lines for the rules a real TagDump rarely shows.

#include <QFile>
#include <QtTest>

#include "support/TestPaths.h"
#include "tags/TagDump.h"

using namespace velmora;

// Registering the vector type lets QTest use Entries as a data column type and lets QFETCH take it
// back out of each row.
Q_DECLARE_METATYPE(std::vector<velmora::TagEntry>)

namespace
{

// Reads a saved listing from the tags folder under the test data directory, decoded as UTF-8; a
// missing file stops the whole run through qFatal instead of failing a single row.
QString readListing(const char *name)
{
    QFile file(QStringLiteral(VELMORA_TEST_DATA_DIR "/tags/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test listing %s", name);
    return QString::fromUtf8(file.readAll());
}

// Keeps the entry names in parse order, duplicates included, so they can be compared directly with
// what ForEachTagName reports.
QStringList names(const std::vector<TagEntry> &entries)
{
    QStringList out;
    for (const TagEntry &entry : entries)
        out << entry.name;
    return out;
}

using Entries = std::vector<TagEntry>;

} // namespace

class TagDumpTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void savedListing_data();
    void savedListing();
    void fileNameHoldingDirectoryLosesItsLine();
    void findTagValue_data();
    void findTagValue();
    void trimSpaces_data();
    void trimSpaces();
};

// Each row holds one dump and two expected results: one for LinesWithoutColon::Ignore and one for
// LinesWithoutColon::AsEmptyEntries; the two columns differ only in rows where a line has no
// colon.
void TagDumpTest::parse_data()
{
    QTest::addColumn<QString>("tagDump");
    QTest::addColumn<Entries>("forExtraction");
    QTest::addColumn<Entries>("forComposition");

    QTest::newRow("value keeps its leading space and inner colons")
        << QStringLiteral("Create Date          : 2021:08:31 10:00:00\n")
        << Entries{{QStringLiteral("Create Date"), QStringLiteral(" 2021:08:31 10:00:00")}}
        << Entries{{QStringLiteral("Create Date"), QStringLiteral(" 2021:08:31 10:00:00")}};
    // A CR directly before an LF is part of the line end, so the values are " A" and " B" with no
    // CR left over.
    QTest::newRow("CR before LF belongs to the line end")
        << QStringLiteral("Make : A\r\nModel : B\r\n")
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")},
                   {QStringLiteral("Model"), QStringLiteral(" B")}}
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")},
                   {QStringLiteral("Model"), QStringLiteral(" B")}};
    // A CR without an LF does not end a line, so the whole text up to the LF is one line, split at
    // its first colon: name "Make", value " A\rModel : B".
    QTest::newRow("lone CR stays inside its line")
        << QStringLiteral("Make : A\rModel : B\n")
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A\rModel : B")}}
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A\rModel : B")}};
    QTest::newRow("CR at the very end without LF stays")
        << QStringLiteral("Make : A\r") << Entries{{QStringLiteral("Make"), QStringLiteral(" A\r")}}
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A\r")}};
    QTest::newRow("last line without line end is read")
        << QStringLiteral("Make : A\nModel : B")
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")},
                   {QStringLiteral("Model"), QStringLiteral(" B")}}
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")},
                   {QStringLiteral("Model"), QStringLiteral(" B")}};
    // The version line, the Directory line, the empty line and the line holding only "\r\n" all
    // produce no entry in either mode.
    QTest::newRow("version, folder and empty lines give nothing")
        << QStringLiteral("ExifTool Version Number : 12.57\n\nDirectory : /a\n\r\n") << Entries{}
        << Entries{};
    // A line is dropped when "Directory" appears anywhere in it: "Comment : see Directory b" goes
    // because of its value, "Owner Directory : x" because of its name.
    QTest::newRow("Directory anywhere in the line, value included")
        << QStringLiteral("Comment : see Directory b\nOwner Directory : x\nMake : A\n")
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")}}
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")}};
    QTest::newRow("ignored texts compare with letter case")
        << QStringLiteral("Sub directory : x\n")
        << Entries{{QStringLiteral("Sub directory"), QStringLiteral(" x")}}
        << Entries{{QStringLiteral("Sub directory"), QStringLiteral(" x")}};
    QTest::newRow("line without colon: ignored, or an empty-valued entry")
        << QStringLiteral("  empty file  \nMake : A\n")
        << Entries{{QStringLiteral("Make"), QStringLiteral(" A")}}
        << Entries{{QStringLiteral("empty file"), QString()},
                   {QStringLiteral("Make"), QStringLiteral(" A")}};
    // Only U+0020 is trimmed from the name, so "\t Make \t  " keeps its tabs and the single spaces
    // inside them and becomes "\t Make \t".
    QTest::newRow("name trimmed of spaces only, tabs stay")
        << QStringLiteral("\t Make \t  : A\n")
        << Entries{{QStringLiteral("\t Make \t"), QStringLiteral(" A")}}
        << Entries{{QStringLiteral("\t Make \t"), QStringLiteral(" A")}};
    // A name that is empty after trimming still produces an entry with a null name.
    QTest::newRow("empty name before the colon is an entry")
        << QStringLiteral("   : value\n") << Entries{{QString(), QStringLiteral(" value")}}
        << Entries{{QString(), QStringLiteral(" value")}};
    QTest::newRow("colon at the end gives an empty value")
        << QStringLiteral("Warning:\n") << Entries{{QStringLiteral("Warning"), QString()}}
        << Entries{{QStringLiteral("Warning"), QString()}};
    QTest::newRow("value is untouched, trailing blanks included")
        << QStringLiteral("Title :   x  \n")
        << Entries{{QStringLiteral("Title"), QStringLiteral("   x  ")}}
        << Entries{{QStringLiteral("Title"), QStringLiteral("   x  ")}};
    QTest::newRow("empty dump") << QString() << Entries{} << Entries{};
    // The same text with no line end: Ignore drops it, and composition turns it into a name with a
    // null value.
    QTest::newRow("the text for no output") << QStringLiteral("empty file") << Entries{}
                                            << Entries{{QStringLiteral("empty file"), QString()}};
}

// Checks both parse modes, then checks that ForEachTagName reports the names of Ignore mode, then
// checks that the overload filtered by name keeps exactly the matching composition entries.
void TagDumpTest::parse()
{
    QFETCH(QString, tagDump);
    QFETCH(Entries, forExtraction);
    QFETCH(Entries, forComposition);
    QCOMPARE(ParseTagDump(tagDump, LinesWithoutColon::Ignore), forExtraction);
    QCOMPARE(ParseTagDump(tagDump, LinesWithoutColon::AsEmptyEntries), forComposition);
    QStringList listed; // the names extraction lists, without the entries
    // The names must arrive in the same order and number as the entries of Ignore mode, so lines
    // without a colon are never reported.
    ForEachTagName(tagDump, [&listed](QStringView name) { listed << name.toString(); });
    QCOMPARE(listed, names(forExtraction));
    // Asked for some names only: the same entries, the others left out, with
    // the names compared exactly as composition compares them.
    for (const QStringList &names :
         {QStringList{QStringLiteral("Model"), QStringLiteral("empty file"), QString()},
          QStringList{QStringLiteral("Make"), QStringLiteral("\t Make \t"),
                      QStringLiteral("Sub directory")},
          QStringList{QStringLiteral("make"), QStringLiteral(" Make")}, QStringList{}}) {
        // The expected result is built with QStringList::contains, which matches exactly and with
        // letter case; so "make" and " Make" match nothing, the QString() in the first list
        // matches the empty name, and the empty list keeps nothing.
        Entries kept;
        for (const TagEntry &entry : forComposition)
            if (names.contains(entry.name))
                kept.push_back(entry);
        QCOMPARE(ParseTagDump(tagDump, LinesWithoutColon::AsEmptyEntries, names), kept);
    }
}

// The same saved listing is read with both LF and CR LF line ends.
void TagDumpTest::savedListing_data()
{
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("LF as ExifTool writes here") << QStringLiteral("\n");
    QTest::newRow("CR LF") << QStringLiteral("\r\n");
}

void TagDumpTest::savedListing()
{
    QFETCH(QString, lineEnd);
    QString tagDump = readListing("photo-listing.txt");
    // With "\n" as the line end this replace changes nothing; with "\r\n" every line gets a CR
    // before its LF.
    tagDump.replace(QStringLiteral("\n"), lineEnd);
    const Entries entries = ParseTagDump(tagDump, LinesWithoutColon::Ignore);

    // The line count comes from the unmodified file, and empty lines are skipped because they
    // never produce an entry.
    const QStringList lines =
        readListing("photo-listing.txt").split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(qsizetype(entries.size()), lines.size() - 2); // the version and folder lines go
    const QStringList found = names(entries);
    QVERIFY(!found.contains(QStringLiteral("ExifTool Version Number")));
    QVERIFY(!found.contains(QStringLiteral("Directory")));
    // Entries keep the listing's order, so the first kept line is File Name.
    QCOMPARE(found.first(), QStringLiteral("File Name"));
    // Values come back exactly as stored: leading space, inner colons (" A: B", " Title with :
    // colon") and extra leading blanks all stay.
    QCOMPARE(FindTagValue(entries, QStringLiteral("Date/Time Original")),
             std::optional<QString>(QStringLiteral(" 2021:08:31 10:00:00")));
    QCOMPARE(FindTagValue(entries, QStringLiteral("Artist")),
             std::optional<QString>(QStringLiteral(" A: B")));
    QCOMPARE(FindTagValue(entries, QStringLiteral("Title")),
             std::optional<QString>(QStringLiteral(" Title with : colon")));
    QCOMPARE(FindTagValue(entries, QStringLiteral("Image Description")),
             std::optional<QString>(QStringLiteral("   leading blanks")));
    QCOMPARE(FindTagValue(entries, QStringLiteral("Camera Model Name")),
             std::optional<QString>(QStringLiteral(" QM-1 Mark II")));
}

// The File Name line in this listing holds the ignored text, so it is dropped like the folder
// line, while other tags such as Make remain.
void TagDumpTest::fileNameHoldingDirectoryLosesItsLine()
{
    const Entries entries =
        ParseTagDump(readListing("mydirectory-listing.txt"), LinesWithoutColon::Ignore);
    QVERIFY(!names(entries).contains(QStringLiteral("File Name")));
    QVERIFY(names(entries).contains(QStringLiteral("Make")));
}

void TagDumpTest::findTagValue_data()
{
    QTest::addColumn<QString>("tagDump");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("value");

    // FindTagValue returns the first entry with the name, so " A" is returned, not " B".
    QTest::newRow("first of two equal names wins")
        << QStringLiteral("Make : A\nMake : B\n") << QStringLiteral("Make")
        << std::optional<QString>(QStringLiteral(" A"));
    QTest::newRow("letter case matters")
        << QStringLiteral("make : a\nMake : B\n") << QStringLiteral("Make")
        << std::optional<QString>(QStringLiteral(" B"));
    // The name is trimmed of spaces when parsed, so the padding added by column alignment does not
    // affect lookup.
    QTest::newRow("padding around the name never matters")
        << QStringLiteral("   Make        : A\n") << QStringLiteral("Make")
        << std::optional<QString>(QStringLiteral(" A"));
    QTest::newRow("missing name gives no value")
        << QStringLiteral("Make : A\n") << QStringLiteral("Model") << std::optional<QString>();
    // An empty value is an optional holding an empty string, which is distinct from the empty
    // optional returned for a missing name.
    QTest::newRow("empty value is a value")
        << QStringLiteral("Copyright :\n") << QStringLiteral("Copyright")
        << std::optional<QString>(QString());
    QTest::newRow("a line without colon is found with an empty value")
        << QStringLiteral("empty file") << QStringLiteral("empty file")
        << std::optional<QString>(QString());
}

// AsEmptyEntries is used so that the last row can find a line that has no colon.
void TagDumpTest::findTagValue()
{
    QFETCH(QString, tagDump);
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, value);
    QCOMPARE(FindTagValue(ParseTagDump(tagDump, LinesWithoutColon::AsEmptyEntries), name), value);
}

void TagDumpTest::trimSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("spaces on both sides") << QStringLiteral("  a b  ") << QStringLiteral("a b");
    QTest::newRow("only spaces") << QStringLiteral("    ") << QString();
    // TrimSpaces removes only U+0020: the tab and the no-break space stay, and text made only of
    // spaces trims to an empty result.
    QTest::newRow("tab and no-break space stay")
        << QStringLiteral("\t a\u00a0 ") << QStringLiteral("\t a\u00a0");
}

void TagDumpTest::trimSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimSpaces(text), trimmed);
}

// The tests run without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TagDumpTest)
#include "tst_tags_dump.moc"
