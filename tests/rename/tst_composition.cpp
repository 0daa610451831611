/*
 * Checks the pure naming functions with data-driven tables. ComposeNewName joins the values of the
 * selected tags from a parsed TagDump and adds the source's extension. DestinationPath joins an
 * output folder and a name, UnsafeNameReason decides whether a composed name may be used, and
 * NumberedName puts a counter into a name. Each *_data slot adds rows, and the matching slot
 * fetches their columns by name and checks them with one comparison, so no file system or window
 * is involved.
 */
#include <QTest>

#include "rename/NameComposition.h"
#include "rename/NamingOptions.h"
#include "tags/TagDump.h"

using namespace velmora;

namespace
{

// Lines end in CR LF and names are padded before the colon. It also holds a version line and a
// Directory line, which the rows below expect never to give a value.
const char *const kWorkedDump = "ExifTool Version Number         : 10.61\r\n"
                                "Directory                       : /photos\r\n"
                                "File Name                       : IMG_0001.JPG\r\n"
                                "Create Date                     : 2021:08:31 10:15:42\r\n"
                                "Model                           : Canon EOS 80D\r\n";

// Turns literals into the selected tag list in the given order; Tags({}) is an empty selection.
QStringList Tags(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out << QString::fromUtf8(name);
    return out;
}

} // namespace

class CompositionTest : public QObject
{
    Q_OBJECT

private slots:
    void newName_data();
    void newName();
    void destinationPath_data();
    void destinationPath();
    void unsafeNames_data();
    void unsafeNames();
    void numberedName_data();
    void numberedName();
};

void CompositionTest::newName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("tagDump");
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QString>("expected");

    const QString worked = QString::fromUtf8(kWorkedDump);
    const QString jpg = QStringLiteral("/photos/IMG_0001.JPG");
    // Traced: Create Date's value 2021:08:31 10:15:42 has every colon turned into a dash, giving
    // 2021-08-31 10-15-42. The Model value follows after one space, and then a dot and the
    // source's extension JPG are added.
    QTest::newRow("worked example: values joined by one space, colons become dashes")
        << jpg << worked << Tags({"Create Date", "Model"})
        << "2021-08-31 10-15-42 Canon EOS 80D.JPG";
    QTest::newRow("selected order decides, not dump order")
        << jpg << worked << Tags({"Model", "Create Date"})
        << "Canon EOS 80D 2021-08-31 10-15-42.JPG";
    // With nothing to join, the name is just a dot and the extension, a name the unsafe-name table
    // accepts.
    QTest::newRow("empty selection gives dot and extension") << jpg << worked << Tags({}) << ".JPG";
    QTest::newRow("no selected tag in the dump gives dot and extension")
        << jpg << worked << Tags({"Lens"}) << ".JPG";
    // Lens is absent, so the two Model values are joined by a single space, with no extra blank
    // where Lens would have gone.
    QTest::newRow("missing tag leaves no trace")
        << jpg << worked << Tags({"Model", "Lens", "Model"}) << "Canon EOS 80D Canon EOS 80D.JPG";
    QTest::newRow("first occurrence wins") << jpg << "Model : first\nModel : second\n"
                                           << Tags({"Model"}) << "first.JPG";
    QTest::newRow("tag listed twice contributes twice")
        << jpg << "Make : Nikon\n"
        << Tags({"Make", "Make"}) << "Nikon Nikon.JPG";
    QTest::newRow("letter case must match")
        << jpg << worked << Tags({"create date", "model"}) << ".JPG";
    // The Comment value merely contains the word Directory, yet that line is dropped as well.
    QTest::newRow("line holding Directory never gives a value")
        << jpg << "Comment : see Directory A\nDirectory : /x\n"
        << Tags({"Comment", "Directory"}) << ".JPG";
    QTest::newRow("version line never gives a value")
        << jpg << "ExifTool Version Number : 10.61\n"
        << Tags({"ExifTool Version Number"}) << ".JPG";
    QTest::newRow("every colon becomes a dash") << jpg << "Time : 10:15:42:00\n"
                                                << Tags({"Time"}) << "10-15-42-00.JPG";
    QTest::newRow("slash stays as written") << jpg << "Exposure Time : 1/200\n"
                                            << Tags({"Exposure Time"}) << "1/200.JPG";
    // B's empty value is skipped together with its separator, so x and y are one space apart.
    QTest::newRow("values x, empty, y give single spaces") << jpg << "A : x\nB :\nC : y\n"
                                                           << Tags({"A", "B", "C"}) << "x y.JPG";
    // Expected xy: with no blank after B's colon, no separating space comes before y.
    QTest::newRow("value without a blank after its colon is glued on")
        << jpg << "A : x\nB :y\n"
        << Tags({"A", "B"}) << "xy.JPG";
    QTest::newRow("inner blanks of a value are kept") << jpg << "A : x   y  \n"
                                                      << Tags({"A"}) << "x   y.JPG";
    // Trailing spaces are trimmed, as the row above shows, but tabs around the value stay in the
    // name.
    QTest::newRow("tabs are not trimmed") << jpg << "A : \tx\t\n" << Tags({"A"}) << "\tx\t.JPG";
    // Warning line becomes an entry only under LinesWithoutColon::AsEmptyEntries, which newName
    // passes; its empty value adds nothing.
    QTest::newRow("line without a colon counts as an empty entry")
        << jpg << "A : x\nWarning line\nB : y\n"
        << Tags({"A", "Warning line", "B"}) << "x y.JPG";
    QTest::newRow("wildcards pass through") << jpg << "A : *?<>|\"\n"
                                            << Tags({"A"}) << "*?<>|\".JPG";
    // Only the part after the last dot is the extension, and the rest of the source name does not
    // appear in the result.
    QTest::newRow("extension keeps its case") << "/p/a.b.tar.gz"
                                              << "A : x\n"
                                              << Tags({"A"}) << "x.gz";
    QTest::newRow("file name ending in a dot has an empty extension") << "/p/name."
                                                                      << "A : x\n"
                                                                      << Tags({"A"}) << "x.";
    // The dot in the folder v1.2 does not count, so README has an empty extension and the name
    // ends in a bare dot.
    QTest::newRow("folder's dot is no extension") << "/p/v1.2/README"
                                                  << "A : x\n"
                                                  << Tags({"A"}) << "x.";
    // The whole name after the leading dot, profile, is the extension, so an empty selection gives
    // back .profile.
    QTest::newRow("hidden file's name after the dot is its extension")
        << "/p/.profile"
        << "" << Tags({}) << ".profile";
}

void CompositionTest::newName()
{
    QFETCH(QString, source);
    QFETCH(QString, tagDump);
    QFETCH(QStringList, tags);
    QFETCH(QString, expected);
    const auto entries = ParseTagDump(tagDump, LinesWithoutColon::AsEmptyEntries);
    QCOMPARE(ComposeNewName(source, entries, tags), expected);
}

void CompositionTest::destinationPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // Each row expects exactly one slash between folder and name, whether or not the folder
    // already ends in one.
    QTest::newRow("folder with trailing slash") << "/out/"
                                                << "x.JPG"
                                                << "/out/x.JPG";
    QTest::newRow("folder without trailing slash") << "/out"
                                                   << "x.JPG"
                                                   << "/out/x.JPG";
    QTest::newRow("root") << "/"
                          << "x.JPG"
                          << "/x.JPG";
    QTest::newRow("worked example") << "/mnt/Out/"
                                    << "2021-08-31 10-15-42 Canon EOS 80D.JPG"
                                    << "/mnt/Out/2021-08-31 10-15-42 Canon EOS 80D.JPG";
}

void CompositionTest::destinationPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(DestinationPath(folder, name), expected);
}

void CompositionTest::unsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("unsafe");
    QTest::newRow("plain name") << "2021-08-31 x.JPG" << false;
    QTest::newRow("dot and extension") << ".JPG" << false;
    QTest::newRow("two dots and extension") << "..JPG" << false;
    QTest::newRow("wildcards are ordinary") << "*?.JPG" << false;
    QTest::newRow("backslash is ordinary") << "a\\b.JPG" << false;
    // A slash makes the name unsafe, unlike the wildcards and the backslash above; the 1/200 value
    // from the newName table gives such a name.
    QTest::newRow("slash") << "1/200.JPG" << true;
    QTest::newRow("climbing out") << "../../etc/x." << true;
    QTest::newRow("single dot") << "." << true;
    QTest::newRow("double dot") << ".." << true;
    // A byte kept from a source name that is not UTF-8 (U+DC80 + the byte) is a
    // name; a surrogate that stands for no byte is not.
    QTest::newRow("a byte kept from the source")
        << QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".jpg") << false;
    QTest::newRow("a surrogate with no byte")
        << QStringLiteral("caf") + QChar(char16_t(0xDD00)) + QStringLiteral(".jpg") << true;
    // An unpaired high surrogate is not valid UTF-16 and counts as unsafe too.
    QTest::newRow("a lone high surrogate")
        << QStringLiteral("caf") + QChar(char16_t(0xD83D)) + QStringLiteral(".jpg") << true;
}

void CompositionTest::unsafeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, unsafe);
    // Only whether a reason is given is compared, not its wording.
    QCOMPARE(!UnsafeNameReason(name).isEmpty(), unsafe);
}

void CompositionTest::numberedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension"); // the source's, as SourceExtension gives it
    QTest::addColumn<QString>("expected");
    QTest::newRow("before the extension") << "x.jpg"
                                          << "jpg"
                                          << "x (2).jpg";
    // The counter goes before the last extension only, so x.tar.gz becomes x.tar (2).gz.
    QTest::newRow("only the last extension") << "x.tar.gz"
                                             << "gz"
                                             << "x.tar (2).gz";
    // When the extension is empty and the name ends in a dot, the counter goes before that dot.
    QTest::newRow("a source without extension: before the bare dot") << "x."
                                                                     << ""
                                                                     << "x (2).";
    // With no dot at all, the counter is appended.
    QTest::newRow("a source's own name without a dot: at the end") << "noext"
                                                                   << ""
                                                                   << "noext (2)";
}

void CompositionTest::numberedName()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    // Every row passes 2 as the counter, which gives the (2) in each expected name.
    QCOMPARE(NumberedName(name, extension, 2), expected);
}

// No application object is created, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(CompositionTest)
#include "tst_composition.moc"
