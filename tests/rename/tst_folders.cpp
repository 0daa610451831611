/*
 * Exercises output subfolders built from tag values. ParseFolderPattern and FolderPatternText turn
 * a pattern into levels and back, and FormatDate formats tag dates. PlanRename, followed by a
 * RenameJob, decides each copy's relative path and then makes it. Most cases build a RenameSetup
 * by hand from Sources (files in a temporary folder), TagDump text from dumpOf and an OutputFolder
 * on a temporary folder or an exFAT test mount. They plan first and check that planning wrote
 * nothing, then run the same setup through run and compare the output with treeOf, with spell
 * reducing each FilePlan to the word the tables use. The last case takes the same path through
 * RenameActions and the stored settings.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "RenameFixture.h"
#include "base/FileRoutines.h"
#include "rename/FolderPattern.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "rename/RenamePlan.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// An outcome as the tables spell it: "copy", "number 2", "earlier 0",
// "existing", or the refusal's name.
QString spell(const FilePlan &plan)
{
    // Copy with a number above zero is a numbered name; with zero it is a plain copy.
    // ReplaceEarlierCopy is spelled with plan.replaces, the index of the listed file whose copy it
    // replaces, so earlier 0 replaces source 0's copy.
    switch (plan.outcome) {
    case RenameOutcome::Copy:
        return plan.number > 0 ? QStringLiteral("number %1").arg(plan.number)
                               : QStringLiteral("copy");
    case RenameOutcome::ReplaceEarlierCopy:
        return QStringLiteral("earlier %1").arg(plan.replaces);
    case RenameOutcome::ReplaceExisting:
        return QStringLiteral("existing");
    case RenameOutcome::UnsafeName:
        return QStringLiteral("unsafe");
    case RenameOutcome::NameTooLong:
        return QStringLiteral("too long");
    case RenameOutcome::PathTooLong:
        return QStringLiteral("path too long");
    case RenameOutcome::FolderInTheWay:
        return QStringLiteral("in the way");
    case RenameOutcome::NameTaken:
        return QStringLiteral("taken");
    // Any other outcome carries its reason, so an unexpected one shows why in the failed
    // comparison.
    default:
        return QStringLiteral("refused: ") + plan.reason;
    }
}

// An output folder on the local file system, or on an exFAT card.
struct Folder {
    // For a card, path stays empty when the mount fails, and the test then skips with the mount's
    // reason. The local QTemporaryDir is made in either case and goes unused for a card.
    explicit Folder(bool card)
    {
        if (!card) {
            path = local.path() + QLatin1Char('/');
            return;
        }
        mount = TestMount::exfat(16);
        if (mount->ok())
            path = mount->path() + QLatin1Char('/');
    }
    // Empty for a local folder, which has no mount.
    QString skipReason() const { return mount ? mount->skipReason() : QString(); }

    QTemporaryDir local;
    std::unique_ptr<TestMount> mount;
    QString path; // "" when the card could not be mounted
};

// Every file under `folder` as "relative path=content", sorted; folders as
// "relative path/".
QStringList treeOf(const QString &folder)
{
    // QDirIterator does not follow links here, so a planted link is listed once and nothing behind
    // it is listed.
    QStringList got;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // Checked before isDir, because a link to a folder also reports itself as a folder.
        if (it.fileInfo().isSymLink())
            got << relative + QStringLiteral("@");
        else if (it.fileInfo().isDir())
            got << relative + QLatin1Char('/');
        else
            got << relative + QLatin1Char('=') + QString::fromUtf8(RenameFixture::readFile(path));
    }
    // Sorting removes the iterator's order; a folder's entry such as A/ sorts before A/T.jpg
    // inside it.
    got.sort();
    return got;
}

// A TagDump from "Name=value" pairs, each value taken as it is.
QString dumpOf(const QStringList &pairs)
{
    // Pads each name to 32 characters before ": ". Everything after the first = is the value,
    // taken untouched, so blanks around a value are left for the code under test to trim. Title=T
    // gives Title, 27 spaces, then ": T" and a newline.
    QString text;
    for (const QString &pair : pairs)
        text += pair.section(QLatin1Char('='), 0, 0).leftJustified(32) + QStringLiteral(": ") +
                pair.section(QLatin1Char('='), 1) + QLatin1Char('\n');
    return text;
}

// The listed sources a row names ("name=content"), in a folder of their own.
struct Sources {
    // The text before the first = is the file name and the rest is its content; the name must hold
    // no slash, since no folder is made for it.
    explicit Sources(const QStringList &files)
    {
        for (const QString &file : files) {
            const QString path =
                folder.path() + QLatin1Char('/') + file.section(QLatin1Char('='), 0, 0);
            RenameFixture::writeFile(path, file.section(QLatin1Char('='), 1).toUtf8());
            paths << path;
        }
    }
    QTemporaryDir folder;
    QStringList paths;
};

// Plans and then runs one job; the plans the run recorded.
std::vector<FilePlan> run(const RenameSetup &setup,
                          const std::vector<std::optional<QString>> &tagDumps)
{
    // Each file is planned just before it is carried out, so a plan in the run can take earlier
    // copies into account, as the replace and numbering rows expect; tagDumps needs one entry per
    // path.
    std::vector<FilePlan> done;
    RenameJob job(setup);
    for (int i = 0; i < int(setup.paths.size()); ++i)
        job.carryOut(i, job.plan(i, tagDumps[size_t(i)]));
    // A file that was never carried out has no outcome and stands as a default-constructed
    // FilePlan.
    for (const std::optional<FilePlan> &plan : job.outcomes())
        done.push_back(plan.value_or(FilePlan{}));
    // A failed flush is only logged; the tree comparisons afterwards show what was written.
    const QString failure = job.flush({});
    if (!failure.isEmpty())
        qWarning("flush: %s", qPrintable(failure));
    return done;
}

} // namespace

class FoldersTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void dates_data();
    void dates();
    void onePath_data();
    void onePath();
    void inTheWay_data();
    void inTheWay();
    void collisionsPerFolder_data();
    void collisionsPerFolder();
    void companionsGoWithTheirPhoto();
    void manyFolders();
    void storedOptions_data();
    void storedOptions();
    void previewFromTheWindow();
};

// The pattern's levels as FolderPatternText writes each, or "!" and a word of
// the problem.
void FoldersTest::parse_data()
{
    // Each expected level is the printed form of that level alone. A row whose first level starts
    // with ! expects no pattern and a problem text containing the rest of that entry.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("levels");
    QTest::addColumn<QStringList>("tags");

    // A slash inside braces belongs to the tag name; only slashes outside braces split levels.
    QTest::newRow("dates, a \"/\" in the tag name")
        << "{Date/Time Original:%Y}/{Date/Time Original:%m}"
        << QStringList{"{Date/Time Original:%Y}", "{Date/Time Original:%m}"}
        << QStringList{"Date/Time Original"};
    QTest::newRow("literal text around tags")
        << "Photos/{Model} by {Artist}" << QStringList{"Photos", "{Model} by {Artist}"}
        << QStringList{"Model", "Artist"};
    // In these rows a group prefix before a colon stays in the tag name, and the format starts at
    // the colon that is followed by %.
    QTest::newRow("a group name is no format")
        << "{EXIF:Model}/{EXIF:DateTimeOriginal:%Y-%m}"
        << QStringList{"{EXIF:Model}", "{EXIF:DateTimeOriginal:%Y-%m}"}
        << QStringList{"EXIF:Model", "EXIF:DateTimeOriginal"};
    // Once the format has started, further colons and slashes belong to it, up to the closing
    // brace.
    QTest::newRow("a format holding \":\" and \"/\"")
        << "{Create Date:%H:%M/%S}" << QStringList{"{Create Date:%H:%M/%S}"}
        << QStringList{"Create Date"};
    QTest::newRow("dots inside a level")
        << "..a/{Model}." << QStringList{"..a", "{Model}."} << QStringList{"Model"};
    QTest::newRow("empty") << "" << QStringList{"!empty"} << QStringList{};
    QTest::newRow("unclosed brace")
        << "{Model/x" << QStringList{"!without its \"}\""} << QStringList{};
    QTest::newRow("brace in a tag")
        << "{a{Model}" << QStringList{"!without its \"}\""} << QStringList{};
    QTest::newRow("closing brace alone")
        << "a}/b" << QStringList{"!without its \"{\""} << QStringList{};
    QTest::newRow("empty tag name") << "x/{ }" << QStringList{"!no name"} << QStringList{};
    QTest::newRow("empty tag name before a format")
        << "{:%Y}" << QStringList{"!no name"} << QStringList{};
    // Empty levels, from a double, leading or trailing slash, and the levels . and .. are refused
    // when parsing, before any tag value is known.
    QTest::newRow("empty level") << "a//b" << QStringList{"!empty level"} << QStringList{};
    QTest::newRow("leading /") << "/{Model}" << QStringList{"!empty level"} << QStringList{};
    QTest::newRow("trailing /") << "{Model}/" << QStringList{"!empty level"} << QStringList{};
    QTest::newRow("level \".\"") << "./{Model}" << QStringList{"!\".\""} << QStringList{};
    QTest::newRow("level \"..\"") << "{Model}/.." << QStringList{"!\"..\""} << QStringList{};
}

void FoldersTest::parse()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, levels);
    QFETCH(QStringList, tags);
    const FolderPatternParse parsed = ParseFolderPattern(pattern);
    if (levels.constFirst().startsWith(QLatin1Char('!'))) {
        QVERIFY(!parsed.pattern);
        QVERIFY2(parsed.problem.contains(levels.constFirst().mid(1)), qPrintable(parsed.problem));
        return;
    }
    QVERIFY2(parsed.pattern, qPrintable(parsed.problem));
    QStringList got;
    for (const auto &level : parsed.pattern->levels)
        got << FolderPatternText(FolderPattern{{level}});
    QCOMPARE(got, levels);
    QCOMPARE(parsed.pattern->tags(), tags);
    // Printing must give back the input unchanged, and reparsing the printed text must give an
    // equal pattern.
    QCOMPARE(FolderPatternText(*parsed.pattern), pattern);
    QCOMPARE(ParseFolderPattern(FolderPatternText(*parsed.pattern)).pattern, parsed.pattern);
}

// Dates as ExifTool prints them, formatted; anything else is no date.
void FoldersTest::dates_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("formatted"); // "!" for no date

    QTest::newRow("date and time") << "2024:05:01 10:20:30"
                                   << "%Y/%m/%d %H.%M.%S"
                                   << "2024/05/01 10.20.30";
    QTest::newRow("fraction and zone") << "2024:12:31 23:59:59.123+02:00"
                                       << "%Y-%m-%d %H"
                                       << "2024-12-31 23";
    // 2024 is a leap year, so 29 February is day 31 + 29 = 60 of it, which %j prints with three
    // digits as 060.
    QTest::newRow("zone Z") << "2024:02:29 01:02:03Z"
                            << "%j"
                            << "060";
    QTest::newRow("date alone") << "2023:03:05"
                                << "%d %m %Y"
                                << "05 03 2023";
    // 1 May 2024 was a Wednesday; %b and %B both give May for that month.
    QTest::newRow("names of month and day") << "2024:05:01 10:00:00"
                                            << "%b %B %a"
                                            << "May May Wed";
    // Blanks around the value are ignored, but any other text after the date, as in the last row,
    // makes it no date.
    QTest::newRow("blanks around it") << "  2024:05:01 10:00:00 "
                                      << "%Y"
                                      << "2024";
    QTest::newRow("zero date") << "0000:00:00 00:00:00"
                               << "%Y"
                               << "!";
    QTest::newRow("no such day") << "2023:02:29 10:00:00"
                                 << "%Y"
                                 << "!";
    QTest::newRow("month 13") << "2023:13:01 10:00:00"
                              << "%Y"
                              << "!";
    QTest::newRow("printed with a date format") << "2024-05-01 10.00.00"
                                                << "%Y"
                                                << "!";
    QTest::newRow("words") << "May 1 2024"
                           << "%Y"
                           << "!";
    QTest::newRow("trailing text") << "2024:05:01 10:00:00 x"
                                   << "%Y"
                                   << "!";
}

void FoldersTest::dates()
{
    QFETCH(QString, value);
    QFETCH(QString, format);
    QFETCH(QString, formatted);
    // FormatDate gives nullopt for every row spelled !.
    const std::optional<QString> got = FormatDate(value, format);
    if (formatted == QLatin1String("!"))
        QCOMPARE(got, std::nullopt);
    else
        QCOMPARE(got, std::optional<QString>(formatted));
}

// One file, its subfolder made from its values: planned, previewed and copied
// to the same relative path; a refused one leaves the output folder as it was.
void FoldersTest::onePath_data()
{
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replaceUnsafe");
    QTest::addColumn<QStringList>("tags"); // "Name=value"
    QTest::addColumn<QString>("path");     // relative to the output folder, or "!" + outcome

    const QString date = QStringLiteral("Date/Time Original=2024:05:01 10:00:00");
    const QString byMonth = QStringLiteral("{Date/Time Original:%Y}/{Date/Time Original:%m}");
    const QString long300(300, QLatin1Char('x'));
    // Seventeen {Model} levels with a 250-character model value make a relative path of 17 × 250 +
    // 16 slashes = 4266 characters. It is refused as a whole even though each level on its own
    // fits.
    QStringList deep;
    for (int i = 0; i < 17; ++i)
        deep << QStringLiteral("{Model}");
    const QString model250 = QStringLiteral("Model=") + QString(250, QLatin1Char('m'));
    // Every row below runs once on the local folder and once on the card, with the file system as
    // the row name's prefix.
    for (const bool card : {false, true}) {
        const char *fs = card ? "card: " : "local: ";
        // Returns the new row so the columns can be streamed into it as with QTest::newRow.
        auto row = [fs](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QString::fromLatin1(fs) + QString::fromUtf8(name)));
        };
        // Traced: the date gives the levels 2024 and 05, and the selected Title T plus the
        // source's extension jpg gives the name.
        row("year and month") << card << byMonth << "" << QStringList{date, "Title=T"}
                              << "2024/05/T.jpg";
        // The blanks around the Model value are dropped in its level, while the literal Camera is
        // kept as written.
        row("model and literal text") << card << "Camera {Model}/{Date/Time Original:%Y}"
                                      << "" << QStringList{date, "Model= Canon EOS ", "Title=T"}
                                      << "Camera Canon EOS/2024/T.jpg";
        // The value's colon becomes a dash both in the level and in the file name, since Title
        // serves as both.
        row("a value's \":\" as in names") << card << "{Title}"
                                           << "" << QStringList{"Title=10:30"} << "10-30/10-30.jpg";
        // A slash in a value is replaced with _ rather than opening another level. No Title is
        // given, so the name is just .jpg.
        row("\"/\" in a value") << card << "{Model}"
                                << "" << QStringList{"Model=Phase One A/S"} << "Phase One A_S/.jpg";
        // replaceUnsafe sets the character put in place of the slash.
        row("\"/\" with the chosen replacement") << card << "{Model}"
                                                 << "+" << QStringList{"Model=A/S"} << "A+S/.jpg";
        // A level that is exactly .. once its values are put in is refused as unsafe, while /.. in
        // the next row becomes _.. and stays inside.
        row("\"..\" as a value") << card << "{Model}"
                                 << "" << QStringList{"Model=.."} << "!unsafe";
        row("\"/..\" as a value stays inside") << card << "{Model}"
                                               << "" << QStringList{"Model=/.."} << "_../.jpg";
        // The value . followed by the literal . makes the level .., so it is refused although
        // neither part alone is ...
        row("\".\" made of a value and text") << card << "{Model}."
                                              << "" << QStringList{"Model=."} << "!unsafe";
        row("a control character")
            << card << "{Model}"
            << "" << QStringList{QStringLiteral("Model=a\x01z")} << "a_z/.jpg";
        // Three hundred characters in one level exceed what a single name may hold, so the plan is
        // refused as too long.
        row("300 bytes") << card << "{Model}"
                         << "" << QStringList{"Model=" + long300} << "!too long";
        row("a path longer than a path may be") << card << deep.join(QLatin1Char('/')) << ""
                                                << QStringList{model250} << "!path too long";
        // When a level's tag is missing, the whole path becomes the unknown folder, Unknown by
        // default, not one Unknown level per missing tag.
        row("missing tag") << card << byMonth << "" << QStringList{"Title=T"} << "Unknown/T.jpg";
        row("missing among several") << card << "{Model}/{Date/Time Original:%Y}"
                                     << "" << QStringList{date, "Title=T"} << "Unknown/T.jpg";
        // A value of only blanks counts as missing, and so, in the next row, does a date
        // FormatDate cannot read.
        row("empty value") << card << "{Model}"
                           << "" << QStringList{"Model=  ", "Title=T"} << "Unknown/T.jpg";
        row("no date where a date is formatted")
            << card << byMonth << ""
            << QStringList{"Date/Time Original=2024-05-01 10.00", "Title=T"} << "Unknown/T.jpg";
    }
    // The local file system accepts ? and *, so they stay. On the card they are replaced with _
    // when they come from a value, but a level whose literal text holds one is refused.
    QTest::newRow("local: what a card refuses is kept")
        << false << "{Model}"
        << "" << QStringList{"Model=a?b*c"} << "a?b*c/.jpg";
    QTest::newRow("card: what a card refuses is replaced")
        << true << "{Model}"
        << "" << QStringList{"Model=a?b*c"} << "a_b_c/.jpg";
    QTest::newRow("card: literal text the card refuses")
        << true << "a?{Model}"
        << "" << QStringList{"Model=M"} << "!unsafe";
}

void FoldersTest::onePath()
{
    QFETCH(bool, card);
    QFETCH(QString, pattern);
    QFETCH(QString, replaceUnsafe);
    QFETCH(QStringList, tags);
    QFETCH(QString, path);
    // A card row is skipped when the card could not be mounted.
    const Folder out(card);
    if (out.path.isEmpty())
        QSKIP(qPrintable(out.skipReason()));
    const Sources sources({QStringLiteral("0.jpg=source 0")});
    const std::vector<std::optional<QString>> tagDumps{dumpOf(tags)};
    const OutputFolder folder(out.path);
    QVERIFY2(folder.isOpen(), qPrintable(folder.error()));
    const ListedFiles listed(sources.paths);
    NamingOptions options;
    options.folders = pattern;
    options.replaceUnsafe = replaceUnsafe;
    const QStringList selected{QStringLiteral("Title")};
    // PlanRename and the job read the options passed here; the selection names only Title, for the
    // file name.
    const RenameSetup setup{sources.paths, selected, out.path, folder, listed, options};

    const std::vector<FilePlan> plans = PlanRename(setup, tagDumps);
    QCOMPARE(treeOf(out.path), QStringList()); // planning makes no folder
    const FilePlan &plan = plans.front();
    // A refusal must come with a reason and a marked preview line. A copy must have the expected
    // relative path, a destination under the output folder and a preview line naming that
    // destination.
    if (path.startsWith(QLatin1Char('!'))) {
        QCOMPARE(QLatin1Char('!') + spell(plan), path);
        QVERIFY(!plan.reason.isEmpty());
        QVERIFY(PreviewLinesOf(sources.paths, plans).front().mark != PreviewMark::None);
    } else {
        QCOMPARE(spell(plan), QStringLiteral("copy"));
        QCOMPARE(plan.relativePath(), path);
        QCOMPARE(plan.destination, out.path + path);
        QCOMPARE(PreviewLinesOf(sources.paths, plans).front().text,
                 sources.paths[0] + QStringLiteral(" will be renamed to ") + out.path + path);
    }

    // The run plans again inside the job, and its outcome and relative path must match the plan
    // made beforehand.
    const std::vector<FilePlan> done = run(setup, tagDumps);
    QCOMPARE(spell(done.front()), spell(plan));
    QCOMPARE(done.front().relativePath(), plan.relativePath());
    QStringList expected;
    // For 2024/05/T.jpg the expected tree is 2024/, 2024/05/ and 2024/05/T.jpg=source 0; for a
    // refusal the output folder must still be empty.
    if (!path.startsWith(QLatin1Char('!'))) {
        const QStringList levels = path.split(QLatin1Char('/'));
        for (qsizetype n = 1; n < levels.size(); ++n)
            expected << levels.first(n).join(QLatin1Char('/')) + QLatin1Char('/');
        expected << path + QStringLiteral("=source 0");
    }
    QCOMPARE(treeOf(out.path), expected);
}

// A level that is there as a file or as a link (to a folder elsewhere) is a
// refusal for the files that would go through it, and nothing is written
// there; the other files are copied.
void FoldersTest::inTheWay_data()
{
    QTest::addColumn<QString>("planted"); // "file:REL" or "link:REL" (to a folder elsewhere)
    QTest::addColumn<QString>("level");   // the level the reason names

    QTest::newRow("a file as the first level") << "file:Canon"
                                               << "\"Canon\" is a file";
    QTest::newRow("a file as the second level") << "file:Canon/2024"
                                                << "\"Canon/2024\" is a file";
    QTest::newRow("a link as the first level") << "link:Canon"
                                               << "\"Canon\" is a symbolic link";
    QTest::newRow("a link as the second level") << "link:Canon/2024"
                                                << "\"Canon/2024\" is a symbolic link";
}

void FoldersTest::inTheWay()
{
    QFETCH(QString, planted);
    QFETCH(QString, level);
    // out and elsewhere are siblings, so a planted link points to a folder outside the output
    // folder.
    QTemporaryDir root;
    const QString out = root.path() + QStringLiteral("/out/");
    const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString relative = planted.section(QLatin1Char(':'), 1);
    QVERIFY(QDir().mkpath(out + FolderPart(relative)));
    // The planted entry takes the place of a level: either a file with content or a link to
    // elsewhere.
    if (planted.startsWith(QLatin1String("file:")))
        RenameFixture::writeFile(out + relative, "in the way");
    else
        QVERIFY(QFile::link(elsewhere, out + relative));
    // Taken after planting, so the final comparison proves that nothing was added in or through
    // the planted entry.
    const QStringList before = treeOf(out);

    const Sources sources({QStringLiteral("0.jpg=source 0"), QStringLiteral("1.jpg=source 1")});
    // Source 0's model leads through the planted level and source 1's does not, so only the first
    // file is refused.
    const std::vector<std::optional<QString>> tagDumps{
        dumpOf({"Model=Canon", "Date/Time Original=2024:05:01 10:00:00", "Title=A"}),
        dumpOf({"Model=Nikon", "Date/Time Original=2024:05:01 10:00:00", "Title=B"})};
    const OutputFolder folder(out);
    const ListedFiles listed(sources.paths);
    NamingOptions options(OnCollision::Number);
    options.folders = QStringLiteral("{Model}/{Date/Time Original:%Y}");
    const QStringList selected{QStringLiteral("Title")};
    const RenameSetup setup{sources.paths, selected, out, folder, listed, options};

    const std::vector<FilePlan> plans = PlanRename(setup, tagDumps);
    QCOMPARE(spell(plans[0]), QStringLiteral("in the way"));
    // The reason names the level as a path relative to the output folder and says whether it is a
    // file or a link.
    QVERIFY2(plans[0].reason.contains(level), qPrintable(plans[0].reason));
    QCOMPARE(spell(plans[1]), QStringLiteral("copy"));

    const std::vector<FilePlan> done = run(setup, tagDumps);
    QCOMPARE(spell(done[0]), QStringLiteral("in the way"));
    QCOMPARE(spell(done[1]), QStringLiteral("copy"));
    // Nothing was written through the link into the folder it points to.
    QCOMPARE(treeOf(elsewhere), QStringList());
    // The only change is the folders and the copy made for source 1.
    QStringList after = before;
    after << "Nikon/"
          << "Nikon/2024/"
          << "Nikon/2024/B.jpg=source 1";
    after.sort();
    QCOMPARE(treeOf(out), after);
}

// The same destination, numbering, Skip and Replace hold within one folder:
// the same name in two folders is no collision, and where the card ignores
// letter case two spellings of a level are one folder.
void FoldersTest::collisionsPerFolder_data()
{
    QTest::addColumn<bool>("card");
    QTest::addColumn<QString>("onCollision");
    QTest::addColumn<QStringList>("before"); // files in the output folder before
    QTest::addColumn<QStringList>("models"); // one file each, all with the Title "T"
    QTest::addColumn<QStringList>("fates");
    QTest::addColumn<QStringList>("tree"); // the copies afterwards, "path=source N"

    // The second A collides only within folder A and becomes T (2).jpg, while B/T.jpg is a plain
    // copy.
    QTest::newRow("keep all: numbered within the folder")
        << false << "number" << QStringList{} << QStringList{"A", "A", "B"}
        << QStringList{"copy", "number 2", "copy"}
        << QStringList{"A/T (2).jpg=source 1", "A/T.jpg=source 0", "B/T.jpg=source 2"};
    // The file already in A makes the first copy there numbered.
    QTest::newRow("keep all: a file in the folder before")
        << false << "number" << QStringList{"A/T.jpg"} << QStringList{"A", "B"}
        << QStringList{"number 2", "copy"}
        << QStringList{"A/T (2).jpg=source 0", "A/T.jpg=there before", "B/T.jpg=source 1"};
    // T.jpg at the top of the output folder is in a different folder from A/T.jpg, so no number is
    // needed.
    QTest::newRow("keep all: a flat copy does not number one in a folder")
        << false << "number" << QStringList{"T.jpg"} << QStringList{"A"} << QStringList{"copy"}
        << QStringList{"A/T.jpg=source 0", "T.jpg=there before"};
    // With skip, the third file, back in A, is refused as taken and leaves no copy.
    QTest::newRow("skip") << false << "skip" << QStringList{} << QStringList{"A", "B", "A"}
                          << QStringList{"copy", "copy", "taken"}
                          << QStringList{"A/T.jpg=source 0", "B/T.jpg=source 1"};
    // With replace, the second copy takes the place of source 0's, so only source 1's content
    // remains.
    QTest::newRow("replace") << false << "replace" << QStringList{} << QStringList{"A", "A"}
                             << QStringList{"copy", "earlier 0"} << QStringList{"A/T.jpg=source 1"};
    QTest::newRow("local: letter case makes two folders")
        << false << "number" << QStringList{} << QStringList{"canon", "CANON"}
        << QStringList{"copy", "copy"}
        << QStringList{"CANON/T.jpg=source 1", "canon/T.jpg=source 0"};
    // On the card, canon and CANON are the same folder, which keeps the first spelling, and the
    // second copy is numbered inside it.
    QTest::newRow("card: letter case makes one folder")
        << true << "number" << QStringList{} << QStringList{"canon", "CANON"}
        << QStringList{"copy", "number 2"}
        << QStringList{"canon/T (2).jpg=source 1", "canon/T.jpg=source 0"};
}

void FoldersTest::collisionsPerFolder()
{
    QFETCH(bool, card);
    QFETCH(QString, onCollision);
    QFETCH(QStringList, before);
    QFETCH(QStringList, models);
    QFETCH(QStringList, fates);
    QFETCH(QStringList, tree);
    const Folder out(card);
    if (out.path.isEmpty())
        QSKIP(qPrintable(out.skipReason()));
    // For each file present before, its folders are made and it is given the content "there
    // before".
    for (const QString &file : before) {
        QVERIFY(QDir().mkpath(out.path + FolderPart(file)));
        RenameFixture::writeFile(out.path + file, "there before");
    }
    QStringList files;
    std::vector<std::optional<QString>> tagDumps;
    for (int i = 0; i < int(models.size()); ++i) {
        files << QStringLiteral("%1.jpg=source %1").arg(i);
        tagDumps.push_back(dumpOf({QStringLiteral("Model=") + models[i], "Title=T"}));
    }
    const Sources sources(files);
    const OutputFolder folder(out.path);
    QVERIFY2(folder.isOpen(), qPrintable(folder.error()));
    const ListedFiles listed(sources.paths);
    // OnCollisionOf maps the table's word to the setting; the rows use only words it maps.
    NamingOptions options(*OnCollisionOf(onCollision));
    options.folders = QStringLiteral("{Model}");
    const QStringList selected{QStringLiteral("Title")};
    const RenameSetup setup{sources.paths, selected, out.path, folder, listed, options};

    QStringList planned;
    for (const FilePlan &plan : PlanRename(setup, tagDumps))
        planned << spell(plan);
    // Both the plans and the run must give the table's fates, in the order of the files.
    QCOMPARE(planned, fates);
    QStringList got;
    RenameOutcomes outcomes;
    for (const FilePlan &plan : run(setup, tagDumps)) {
        got << spell(plan);
        outcomes.push_back(plan);
    }
    QCOMPARE(got, fates);
    // The final report names a replaced copy by its path in the output folder.
    const RenameReport report = ReportOf(sources.paths, outcomes, {});
    // Only the replace row has an earlier fate, and its replaced copy is A/T.jpg.
    QCOMPARE(qsizetype(report.replaced.size()), fates.filter(QStringLiteral("earlier")).size());
    for (const RenameReport::Entry &entry : report.replaced)
        QVERIFY2(entry.reason.endsWith(QStringLiteral("(\"A/T.jpg\")")), qPrintable(entry.reason));
    // Folder entries are dropped, since the tree column lists only files.
    QStringList files_;
    for (const QString &entry : treeOf(out.path))
        if (!entry.endsWith(QLatin1Char('/')))
            files_ << entry;
    tree.sort();
    QCOMPARE(files_, tree);
}

// A companion goes into its photo's folder, under its photo's new name.
void FoldersTest::companionsGoWithTheirPhoto()
{
    QTemporaryDir out;
    // The sidecar IMG_1.xmp lies next to the first photo but is not among the listed paths; with
    // Companions::Sidecars it follows that photo.
    const Sources sources({QStringLiteral("IMG_1.JPG=photo 1"), QStringLiteral("IMG_2.JPG=photo 2"),
                           QStringLiteral("IMG_1.xmp=xmp 1")});
    const QStringList paths{sources.paths[0], sources.paths[1]};
    // Only the first photo has a date, so the second goes to the Unknown folder with the name
    // .JPG, because its selected tag is missing.
    const std::vector<std::optional<QString>> tagDumps{
        dumpOf({"Date/Time Original=2024:05:01 10:00:00"}), dumpOf({"Title=x"})};
    const QString outPath = out.path() + QLatin1Char('/');
    const OutputFolder folder(outPath);
    const ListedFiles listed(paths);
    NamingOptions options;
    options.companions = Companions::Sidecars;
    options.folders = QStringLiteral("{Date/Time Original:%Y}/{Date/Time Original:%m}");
    const QStringList selected{QStringLiteral("Date/Time Original")};
    const RenameSetup setup{paths, selected, outPath, folder, listed, options};

    const std::vector<FilePlan> plans = PlanRename(setup, tagDumps);
    QCOMPARE(plans[0].companions.size(), size_t(1));
    // The companion keeps its own extension but takes its photo's folder and new name.
    QCOMPARE(plans[0].companions[0].destination, outPath + "2024/05/2024-05-01 10-00-00.xmp");
    const std::vector<PreviewLine> lines = PreviewLinesOf(paths, plans);
    // The companion's preview line comes right after its photo's line, indented by four spaces, so
    // preview lines and plans are not indexed alike.
    QCOMPARE(lines[1].text, QStringLiteral("    ") + sources.paths[2] +
                                QStringLiteral(" will be renamed to ") + outPath +
                                QStringLiteral("2024/05/2024-05-01 10-00-00.xmp"));
    run(setup, tagDumps);
    QCOMPARE(
        treeOf(out.path()),
        (QStringList{"2024/", "2024/05/", "2024/05/2024-05-01 10-00-00.JPG=photo 1",
                     "2024/05/2024-05-01 10-00-00.xmp=xmp 1", "Unknown/", "Unknown/.JPG=photo 2"}));
}

// More folders than the output folder keeps open, written to in turn: every
// copy lands in its own folder, and the folders kept open stay bounded.
void FoldersTest::manyFolders()
{
    QTemporaryDir out;
    // count / 2 is kKeptSubfolders + 1 folders, more than are kept open, and the files cycle
    // through them in order, so each folder's next file finds it closed. Folder m0 gets three
    // files, at 0, count / 2 and count − 1.
    const int count = OutputFolder::kKeptSubfolders * 2 + 3;
    QStringList files;
    std::vector<std::optional<QString>> tagDumps;
    for (int i = 0; i < count; ++i) {
        files << QStringLiteral("%1.jpg=source %1").arg(i);
        // Each folder twice, far apart, so that the second copy finds it closed.
        tagDumps.push_back(dumpOf({QStringLiteral("Model=m%1").arg(i % (count / 2)),
                                   QStringLiteral("Title=t%1").arg(i)}));
    }
    const Sources sources(files);
    const QString outPath = out.path() + QLatin1Char('/');
    const OutputFolder folder(outPath);
    const ListedFiles listed(sources.paths);
    NamingOptions options;
    options.folders = QStringLiteral("x/{Model}");
    const QStringList selected{QStringLiteral("Title")};
    const RenameSetup setup{sources.paths, selected, outPath, folder, listed, options};
    // Counts this process's open descriptors through /proc/self/fd, which ties the check to Linux.
    auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
            .size();
    };
    // Taken before the run, so only the descriptors the job leaves open count against the bound.
    const qsizetype openBefore = openFiles();
    for (const FilePlan &plan : run(setup, tagDumps))
        QCOMPARE(spell(plan), QStringLiteral("copy"));
    // The folders kept open are bounded, not one per folder written to.
    QCOMPARE_LE(openFiles(), openBefore + OutputFolder::kKeptSubfolders + 1);
    // Every copy must be in its own folder under x, with its own content.
    for (int i = 0; i < count; ++i)
        QCOMPARE(RenameFixture::readFile(
                     outPath + QStringLiteral("x/m%1/t%2.jpg").arg(i % (count / 2)).arg(i)),
                 QStringLiteral("source %1").arg(i).toUtf8());
    // sync reports success as an empty text.
    QCOMPARE(folder.sync(), QString());
}

// The stored pattern and unknown folder: read back as written, and a stored
// value that cannot be used reads as the default.
void FoldersTest::storedOptions_data()
{
    // folders and unknown are what is written; readFolders and readUnknown are what reading gives
    // back.
    QTest::addColumn<QString>("folders");
    QTest::addColumn<QString>("unknown");
    QTest::addColumn<QString>("readFolders");
    QTest::addColumn<QString>("readUnknown");

    QTest::newRow("a pattern") << "{Model}/{Date/Time Original:%Y}"
                               << "None"
                               << "{Model}/{Date/Time Original:%Y}"
                               << "None";
    // A pattern that does not parse reads back empty, which means no subfolders.
    QTest::newRow("an unclosed brace") << "{Model"
                                       << "Unknown"
                                       << ""
                                       << "Unknown";
    QTest::newRow("an empty level") << "a//b"
                                    << "Unknown"
                                    << ""
                                    << "Unknown";
    // An unknown folder that is .., holds a slash or is empty reads back as Unknown.
    QTest::newRow("an unknown folder \"..\"") << "{Model}"
                                              << ".."
                                              << "{Model}"
                                              << "Unknown";
    QTest::newRow("an unknown folder with \"/\"") << "{Model}"
                                                  << "a/b"
                                                  << "{Model}"
                                                  << "Unknown";
    QTest::newRow("an empty unknown folder") << "{Model}"
                                             << ""
                                             << "{Model}"
                                             << "Unknown";
}

void FoldersTest::storedOptions()
{
    QFETCH(QString, folders);
    QFETCH(QString, unknown);
    QFETCH(QString, readFolders);
    QFETCH(QString, readUnknown);
    fake::FakeSettingsStore settings;
    NamingOptions options;
    options.folders = folders;
    options.unknownFolder = unknown;
    // Writing stores both values as given, unusable ones too; they are checked only when read.
    WriteNamingOptions(settings, options);
    QCOMPARE(settings.values.value(QStringLiteral("Folders")), folders);
    QCOMPARE(settings.values.value(QStringLiteral("UnknownFolder")), unknown);
    const NamingOptions read = ReadNamingOptions(settings);
    QCOMPARE(read.folders, readFolders);
    QCOMPARE(read.unknownFolder, readUnknown);
}

// The window's preview and run, with the stored pattern: the preview shows
// the paths the run makes; without a pattern nothing changes.
void FoldersTest::previewFromTheWindow()
{
    RenameFixture f;
    // Both files have Title T, and only a.jpg has a date.
    f.context.selectedTags.setNames({QStringLiteral("Title")});
    f.addFile(QStringLiteral("a.jpg"), "A",
              Listing({{"Title", "T"}, {"Date/Time Original", "2024:05:01 10:00:00"}}));
    f.addFile(QStringLiteral("b.jpg"), "B", Listing({{"Title", "T"}}));
    // Before any pattern is stored, both files map to T.jpg in the output folder, so the second
    // preview line is marked as sharing a destination.
    f.actions.RunPreview();
    NamingOptions options;
    options.folders = QStringLiteral("{Date/Time Original:%Y}/{Date/Time Original:%m}");
    options.unknownFolder = QStringLiteral("Undated");
    // Storing the options in the fake settings is enough for the next preview to use the pattern.
    WriteNamingOptions(f.fake.settings, options);
    f.actions.RunPreview();
    QCOMPARE(f.shownPreviews.size(), size_t(2));
    QCOMPARE(f.shownPreviews[0][0].text,
             f.src() + QStringLiteral("a.jpg will be renamed to ") + f.out() + "T.jpg");
    QCOMPARE(f.shownPreviews[0][1].mark, PreviewMark::SharedDestination);
    // With the pattern, a.jpg goes under 2024/05 and its line is no longer marked. b.jpg has no
    // date and goes to the stored unknown folder, Undated.
    QCOMPARE(f.shownPreviews[1][0].text,
             f.src() + QStringLiteral("a.jpg will be renamed to ") + f.out() + "2024/05/T.jpg");
    QCOMPARE(f.shownPreviews[1][0].mark, PreviewMark::None);
    QCOMPARE(f.shownPreviews[1][1].text,
             f.src() + QStringLiteral("b.jpg will be renamed to ") + f.out() + "Undated/T.jpg");
    // Neither preview wrote anything to the output folder.
    QCOMPARE(treeOf(f.out()), QStringList());
    f.actions.RunRename();
    // The text is Done. alone because the final box listed no details.
    QCOMPARE(FinalBoxText(f.fake.messageBox), QStringLiteral("Done."));
    QCOMPARE(treeOf(f.out()),
             (QStringList{"2024/", "2024/05/", "2024/05/T.jpg=A", "Undated/", "Undated/T.jpg=B"}));
}

// Provides a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(FoldersTest)
#include "tst_folders.moc"
