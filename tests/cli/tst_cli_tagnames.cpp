// The tag names people type, through the real program: ExifTool's own tag
// names give the same copies as the names the window lists; --list-tags shows
// both names and how many files have each; an unknown name is refused before
// any file is read, with the nearest known names.

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

#include "support/FakeExifTool.h"
#include "support/TaggedJpegs.h"

namespace
{

// Outcome of one run: status -1 when the program timed out or did not exit normally, standard
// output as non-empty lines, standard error as one string.
struct Result {
    int status = -1;
    QStringList out;
    QString err;
};

// Every file of a folder by name, with its content.
std::map<QString, QByteArray> contents(const QString &folder)
{
    // Only the folder's top level is read, keyed by bare file name; files in subfolders are
    // ignored, which is why foldersFromTheTags walks the output itself.
    std::map<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(QDir(folder).filePath(name));
        // A file that cannot be opened is left out of the map.
        if (file.open(QIODevice::ReadOnly))
            files[name] = file.readAll();
    }
    return files;
}

} // namespace

// The three photos made in initTestCase are shared by every slot; each slot writes to output
// folders of its own below the temporary root.
class TestCliTagNames : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_exiftool;
    // Folder holding a.jpg, b.jpg and c.jpg, passed as the last argument of most runs.
    QString m_photos;

    QString at(const QString &relative) const { return m_root.filePath(relative); }

    // Runs the real program; `fakeBin` first on PATH when given, with the fake's
    // log at `log`. Its cache folder is `cache` below the root.
    Result run(const QStringList &arguments, const QString &cache, const QString &fakeBin = {},
               const QString &log = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("TEMP"), at(QStringLiteral("temp")));
        env.insert(QStringLiteral("HOME"), at(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), at(cache));
        // Putting the fake's folder first on PATH makes the program find the fake before any real
        // exiftool; the log variable tells the fake where to note each file it reads.
        if (!fakeBin.isEmpty()) {
            env.insert(QStringLiteral("PATH"), fakeBin + QLatin1Char(':') + env.value("PATH"));
            env.insert(QStringLiteral("VELMORA_FAKE_EXIFTOOL_LOG"), log);
        }
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMORA_PROGRAM), arguments);
        Result result;
        // Waits at most 120000 ms (two minutes) and returns the default Result on a timeout.
        if (!process.waitForFinished(120000))
            return result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Saves a small picture of one hue and, when tags are given, writes them with the real
    // ExifTool.
    void makePhoto(const QString &name, const QStringList &tags, int hue)
    {
        const QString path = QDir(m_photos).filePath(name);
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(hue, 200, 200));
        QVERIFY(image.save(path, "JPG"));
        // With no tags the file carries only what the JPEG save writes.
        if (tags.isEmpty())
            return;
        QVERIFY(velmora::bench::WriteTags(m_exiftool, path, tags));
    }

private slots:
    // a.jpg has Make and Model, b.jpg Model and a date, c.jpg neither, so Make is on 1 of 3 files,
    // Model on 2 of 3 and Date/Time Original on 1 of 3.
    void initTestCase()
    {
        m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (m_exiftool.isEmpty())
            QSKIP("ExifTool is not installed (scripts/deps.sh --test installs it)");
        QVERIFY(m_root.isValid());
        for (const char *folder : {"temp", "home", "cache", "photos"})
            QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(folder)));
        m_photos = at(QStringLiteral("photos"));
        // Hues 0, 120 and 240 make the three files differ in content.
        makePhoto(QStringLiteral("a.jpg"),
                  {QStringLiteral("-Make=Maker"), QStringLiteral("-Model=Alpha One")}, 0);
        makePhoto(QStringLiteral("b.jpg"),
                  {QStringLiteral("-Model=Beta Two"),
                   QStringLiteral("-DateTimeOriginal=2004:05:06 07:08:09")},
                  120);
        makePhoto(QStringLiteral("c.jpg"), {}, 240);
    }

    // Each row gives the tags as typed and as the Possible Tags list names them; both must produce
    // the same copies.
    void exifToolNamesGiveTheSameCopies_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("ExifTool name") << QStringList{QStringLiteral("Model")}
                                       << QStringList{QStringLiteral("Camera Model Name")};
        QTest::newRow("with a group, other case")
            << QStringList{QStringLiteral("ifd0:MODEL")}
            << QStringList{QStringLiteral("Camera Model Name")};
        QTest::newRow("listed name, other case, and an ExifTool name")
            << QStringList{QStringLiteral("camera model name"), QStringLiteral("DateTimeOriginal")}
            << QStringList{QStringLiteral("Camera Model Name"),
                           QStringLiteral("Date/Time Original")};
    }
    // Runs the program twice per row, side 0 with the typed names and side 1 with the listed ones,
    // each into its own folder out-<side>-<row>.
    void exifToolNamesGiveTheSameCopies()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, listed);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        std::map<QString, QByteArray> copies[2];
        for (int side = 0; side < 2; ++side) {
            const QString out = at(QStringLiteral("out-%1-%2").arg(side).arg(tag));
            QVERIFY(QDir().mkpath(out));
            QStringList arguments{QStringLiteral("--output"), out};
            for (const QString &name : side == 0 ? typed : listed)
                arguments << QStringLiteral("--tag") << name;
            // The photos folder is appended last; both sides share the cache folder "cache".
            const Result result = run(arguments << m_photos, QStringLiteral("cache"));
            QVERIFY2(result.status == 0, qPrintable(result.err));
            copies[side] = contents(out);
        }
        // One copy per photo.
        QCOMPARE(copies[0].size(), size_t(3));
        // Same names and same bytes on both sides.
        QCOMPARE(copies[0], copies[1]);
        // The names come from the tags: the two files with a model are named by it.
        int named = 0;
        // Only a.jpg and b.jpg have a model; c.jpg does not, so exactly two names start with a
        // model.
        for (const auto &[name, content] : copies[0])
            named += name.startsWith(QLatin1String("Alpha One")) ||
                             name.startsWith(QLatin1String("Beta Two"))
                         ? 1
                         : 0;
        QCOMPARE(named, 2);
    }

    void listTagsShowsBothNamesAndCounts()
    {
        const Result result =
            run({QStringLiteral("--list-tags"), m_photos}, QStringLiteral("cache"));
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // Each line is the listed name, a tab, the ExifTool name (which may be empty), a tab and
        // how many of the three files have the tag.
        static const QRegularExpression kLine(QStringLiteral("^[^\\t]+\\t[^\\t]*\\t[1-3] of 3$"));
        for (const QString &line : result.out)
            QVERIFY2(kLine.match(line).hasMatch(), qPrintable(line));
        // Every file has a file name, tagged or not.
        QVERIFY(result.out.contains(QStringLiteral("File Name\tFileName\t3 of 3")));
        QVERIFY(result.out.contains(QStringLiteral("Make\tMake\t1 of 3")));
        QVERIFY(result.out.contains(QStringLiteral("Camera Model Name\tModel\t2 of 3")));
        QVERIFY(
            result.out.contains(QStringLiteral("Date/Time Original\tDateTimeOriginal\t1 of 3")));
        // The Possible Tags order: by name, letter case ignored, whatever file came first.
        QStringList names;
        // The first tab-separated field is the listed name.
        for (const QString &line : result.out)
            names << line.section(QLatin1Char('\t'), 0, 0);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString &x, const QString &y) {
            return x.compare(y, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(names, sorted);
        // "Camera Model Name" sorts before "Date/Time Original" because C comes before D.
        QVERIFY(names.indexOf(QStringLiteral("Date/Time Original")) >
                names.indexOf(QStringLiteral("Camera Model Name")));
    }

    // With a fake ExifTool that notes every file it reads.
    void unknownNameIsRefusedBeforeAnyFileIsRead()
    {
        const QString bin = at(QStringLiteral("fake-bin"));
        QVERIFY(QDir().mkpath(bin));
        // The check treats an empty return as failure to write the fake.
        QVERIFY(!velmora::test::WriteFakeExifTool(bin).isEmpty());
        const QString log = at(QStringLiteral("fake.log"));
        const QString out = at(QStringLiteral("fake-out"));
        QVERIFY(QDir().mkpath(out));
        // Counts the lines of the log that begin with "read " and then deletes the log, so the
        // next count starts from zero; "read a\nread b\n" counts one "\nread " plus the start, 2.
        auto readsNoted = [&log] {
            QFile file(log);
            const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            QFile::remove(log);
            return int(text.count("\nread ") + (text.startsWith("read ") ? 1 : 0));
        };

        // "Maek" is one transposition away from "Make"; these runs use a cache folder of their
        // own, fake-cache.
        Result result = run({QStringLiteral("--output"), out, QStringLiteral("--tag"),
                             QStringLiteral("Maek"), m_photos},
                            QStringLiteral("fake-cache"), bin, log);
        // Status 2 marks a usage error.
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(QStringLiteral("ExifTool knows no tag named \"Maek\"; did "
                                                    "you mean \"Make\"")),
                 qPrintable(result.err));
        // The refusal comes before any file reaches the fake.
        QCOMPARE(readsNoted(), 0);
        // Nothing was copied.
        QVERIFY(contents(out).empty());

        // The same with a name the fake knows reads every file.
        result = run({QStringLiteral("--output"), out, QStringLiteral("--tag"),
                      QStringLiteral("make"), m_photos},
                     QStringLiteral("fake-cache"), bin, log);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // One read per photo.
        QCOMPARE(readsNoted(), 3);
        // "Fake.jpg", "Fake (2).jpg", "Fake (3).jpg": numbered by default.
        QCOMPARE(contents(out).size(), size_t(3));

        // --no-cache keeps no TagDump of the files, but ExifTool's tag names
        // (which describe ExifTool, not the files) are kept all the same.
        result = run({QStringLiteral("--no-cache"), QStringLiteral("--list-tags"), m_photos},
                     QStringLiteral("fake-nocache"), bin, log);
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // The fake reports Make on all three files.
        QVERIFY(result.out.contains(QStringLiteral("Make\tMake\t3 of 3")));
        // The cache folder holds nothing but the tag-names file: no TagDump was kept.
        QCOMPARE(
            QDir(at(QStringLiteral("fake-nocache/velmora"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("tag-names-99.01")});
        // The cached run before it kept the tag-names file too.
        QVERIFY(QFile::exists(at(QStringLiteral("fake-cache/velmora/tag-names-99.01"))));
    }

    // --folders names its tags as --tag does; a dry run plans the paths and
    // makes nothing, the run makes them; a file without the pattern's tags
    // goes to the unknown folder.
    void foldersFromTheTags_data()
    {
        // One pattern per row; both rows name the same tags, so both must plan and make the same
        // paths.
        QTest::addColumn<QString>("pattern");
        // The year of DateTimeOriginal, then the model; the lower-case name is accepted.
        QTest::newRow("ExifTool names") << QStringLiteral("{DateTimeOriginal:%Y}/{model}");
        QTest::newRow("listed names")
            << QStringLiteral("{Date/Time Original:%Y}/{Camera Model Name}");
    }
    void foldersFromTheTags()
    {
        QFETCH(QString, pattern);
        // One output folder per row, not made beforehand, so a dry run that made it would show.
        const QString out =
            at(QStringLiteral("folders-%1").arg(QString::fromLatin1(QTest::currentDataTag())));
        // Files lacking a tag the pattern needs go to Undated; the file name itself still comes
        // from Model.
        const QStringList arguments{QStringLiteral("--output"),
                                    out,
                                    QStringLiteral("--tag"),
                                    QStringLiteral("Model"),
                                    QStringLiteral("--folders"),
                                    pattern,
                                    QStringLiteral("--unknown-folder"),
                                    QStringLiteral("Undated"),
                                    m_photos};
        Result result =
            run(QStringList{QStringLiteral("--dry-run")} + arguments, QStringLiteral("cache"));
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // b.jpg has both the date (2004) and the model, so it gets both folder levels.
        QVERIFY2(result.out.contains(m_photos + QStringLiteral("/b.jpg: copy -> ") + out +
                                     QStringLiteral("/2004/Beta Two/Beta Two.jpg")),
                 qPrintable(result.out.join(QLatin1Char('\n'))));
        // The dry run does not even create the output folder.
        QVERIFY(!QFileInfo::exists(out));

        result = run(QStringList{QStringLiteral("--json")} + arguments, QStringLiteral("cache"));
        QVERIFY2(result.status == 0, qPrintable(result.err));
        // a.jpg has a model but no date, so it goes to Undated; JSON paths are relative to the
        // output folder.
        QVERIFY2(result.out.join(QLatin1Char('\n'))
                     .contains(QStringLiteral("\"path\":\"Undated/Alpha One.jpg\"")),
                 qPrintable(result.out.join(QLatin1Char('\n'))));
        QStringList made;
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            made << QDir(out).relativeFilePath(it.next());
        // Sorted, so the directory walk's order does not matter.
        made.sort();
        // c.jpg has no model either, so it keeps its own name.
        QCOMPARE(made, (QStringList{QStringLiteral("2004/Beta Two/Beta Two.jpg"),
                                    QStringLiteral("Undated/Alpha One.jpg"),
                                    QStringLiteral("Undated/c.jpg")}));
    }

    // A tag of the pattern ExifTool does not know is refused as --tag's are, and
    // a pattern that cannot be parsed is bad usage; neither makes the folder.
    void foldersRefused_data()
    {
        // said is the text the error message must contain.
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("said");
        // The message quotes the unknown name.
        QTest::newRow("an unknown tag") << QStringLiteral("{Modle}") << QStringLiteral("\"Modle\"");
        // A parse error is reported under the option's name.
        QTest::newRow("an unclosed brace")
            << QStringLiteral("{Model") << QStringLiteral("--folders: ");
    }
    void foldersRefused()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, said);
        // Both rows use the same folder, which neither run may create.
        const QString out = at(QStringLiteral("folders-refused"));
        const Result result =
            run({QStringLiteral("--output"), out, QStringLiteral("--tag"), QStringLiteral("Model"),
                 QStringLiteral("--folders"), pattern, m_photos},
                QStringLiteral("cache"));
        // Both refusals are usage errors.
        QCOMPARE(result.status, 2);
        QVERIFY2(result.err.contains(said), qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(out));
    }
};

// Runs the slots under a QCoreApplication, with no window system needed.
QTEST_GUILESS_MAIN(TestCliTagNames)
#include "tst_cli_tagnames.moc"
