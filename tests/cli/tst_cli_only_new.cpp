// Importing the same card twice with --only-new, through the real program: the
// second import copies nothing and says how many files were already there; a
// copy renamed or moved inside the output folder is still there; a source with
// one byte changed is new; two identical sources give one copy.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include "support/TaggedJpegs.h"

namespace
{

// Outcome of one run of the program; a run that times out keeps every default, so its status stays
// -1 and its output is empty.
struct Result {
    // Stays -1 when the program does not finish in time or does not exit normally, so a check
    // against 0 fails instead of passing on a crash.
    int status = -1;
    // Standard output split on '\n' with empty lines dropped, so last() is the final printed line,
    // the summary.
    QStringList out;
    QString err;
};

// Every file under `folder` by its relative path, with its content.
std::map<QString, QByteArray> contents(const QString &folder)
{
    // A std::map keeps its keys sorted, so two snapshots of the same folder compare equal with ==
    // whatever order the walk met the files in.
    std::map<QString, QByteArray> files;
    // Subdirectories is needed so that a copy moved into 2024/05 still counts as a file of the
    // output; Hidden counts files whose names begin with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is left out of the map without a failure.
        if (file.open(QIODevice::ReadOnly))
            files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

} // namespace

// Each test slot makes its own card copy and output folder through freshImport; all of them share
// the root, the card built once in initTestCase and, unless told otherwise, the cache folder
// "cache" below the root.
class TestCliOnlyNew : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Path of the exiftool found on PATH; when empty, initTestCase skips the whole test.
    QString m_exiftool;
    QString m_card; // a.jpg, b.jpg, c.jpg (models A, B, C) and d.jpg, a copy of a.jpg
    // Numbers the scratch folders; the first freshImport uses import-1, the next import-2, so no
    // two imports share a card or an output folder.
    int m_scratch = 0;

    // Paths below the temporary root, which QTemporaryDir removes when the test object is
    // destroyed.
    QString at(const QString &relative) const { return m_root.filePath(relative); }

    // Runs the real program with its cache folder below the root.
    Result run(const QStringList &arguments, const QString &cache = QStringLiteral("cache"))
    {
        // The environment keeps the program away from any window system and from the user's
        // folders: TEMP, HOME and XDG_CACHE_HOME all point below the root, which is why the hash
        // cache can be checked at cache/velmora/ContentHashes.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("TEMP"), at(QStringLiteral("temp")));
        env.insert(QStringLiteral("HOME"), at(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), at(cache));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMORA_PROGRAM), arguments);
        Result result;
        // Waits at most 120000 ms (two minutes); on a timeout the default Result, status -1 and no
        // lines, is returned.
        if (!process.waitForFinished(120000))
            return result;
        // A crash gives -1 rather than whatever exit code the process left.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // A fresh copy of the card and an empty output folder beside it.
    void freshImport(QString &card, QString &out)
    {
        // Pre-increment, so the first folder made is import-1.
        const QString base = at(QStringLiteral("import-%1").arg(++m_scratch));
        card = base + QStringLiteral("/card");
        out = base + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(card));
        QVERIFY(QDir().mkpath(out));
        // Only the files at the card's top level are copied: a.jpg, b.jpg, c.jpg and d.jpg.
        for (const QString &name : QDir(m_card).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(m_card).filePath(name), QDir(card).filePath(name)));
    }

    // The copies are named by Model, and --quiet leaves only the summary and the lines the flags
    // ask for; extra arguments go before the card so the card stays the last argument.
    Result import(const QString &card, const QString &out, const QStringList &more = {})
    {
        return run(QStringList{QStringLiteral("--output"), out, QStringLiteral("--tag"),
                               QStringLiteral("Model"), QStringLiteral("--only-new"),
                               QStringLiteral("--quiet")} +
                   more + QStringList{card});
    }

private slots:
    void initTestCase()
    {
        m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (m_exiftool.isEmpty())
            QSKIP("ExifTool is not installed (scripts/deps.sh --test installs it)");
        QVERIFY(m_root.isValid());
        for (const char *folder : {"temp", "home", "cache", "card"})
            QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(folder)));
        m_card = at(QStringLiteral("card"));
        // The hue grows by 100 before each fill (100, 200, 300), so the three pictures differ in
        // content and not only in their Model tag.
        int hue = 0;
        for (const char *model : {"A", "B", "C"}) {
            const QString path = QDir(m_card).filePath(QString::fromLatin1(model).toLower() +
                                                       QStringLiteral(".jpg"));
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(hue += 100, 200, 200));
            QVERIFY(image.save(path, "JPG"));
            QVERIFY(velmora::bench::WriteTags(m_exiftool, path,
                                              {QStringLiteral("-Model=") + QLatin1String(model)}));
        }
        // Copied after tagging, so d.jpg is byte for byte a.jpg, tag included, and only-new must
        // treat the two as one content.
        QVERIFY(QFile::copy(QDir(m_card).filePath(QStringLiteral("a.jpg")),
                            QDir(m_card).filePath(QStringLiteral("d.jpg"))));
    }

    // The first import copies each content once; the second copies nothing, and
    // its dry run says the same, file by file.
    void secondImportCopiesNothing()
    {
        QString card, out;
        freshImport(card, out);
        const Result first = import(card, out);
        QCOMPARE(first.status, 0);
        // a.jpg, b.jpg and c.jpg become A.jpg, B.jpg and C.jpg; d.jpg has a.jpg's content, so it
        // counts as already there even on the first import.
        QCOMPARE(first.out.last(), QStringLiteral("Summary: 4 files: 3 copied, 1 already there."));
        QCOMPARE(contents(out).size(), size_t(3));
        // The first run leaves its content hashes in the cache folder set through XDG_CACHE_HOME.
        QVERIFY(QFile::exists(at(QStringLiteral("cache/velmora/ContentHashes"))));

        const auto before = contents(out);
        const Result dry = import(card, out, {QStringLiteral("--dry-run")});
        QCOMPARE(dry.status, 0);
        // The dry run names the output file each source matches.
        QVERIFY2(dry.out.contains(card + QStringLiteral("/a.jpg: already there: A.jpg")),
                 qPrintable(dry.out.join(QLatin1Char('\n'))));
        // A duplicate within the card is reported against its twin on the card, not against the
        // output.
        QVERIFY2(dry.out.contains(card + QStringLiteral("/d.jpg: same content as ") + card +
                                  QStringLiteral("/a.jpg")),
                 qPrintable(dry.out.join(QLatin1Char('\n'))));
        QCOMPARE(dry.out.last(), QStringLiteral("Summary: 4 files: 4 already there."));

        const Result second = import(card, out);
        QCOMPARE(second.status, 0);
        QCOMPARE(second.out.last(), QStringLiteral("Summary: 4 files: 4 already there."));
        // Nothing was added, removed or rewritten: every name and every byte is unchanged.
        QVERIFY(contents(out) == before);

        const Result json = import(card, out, {QStringLiteral("--json")});
        QCOMPARE(json.status, 0);
        // The first JSON line is taken as a.jpg's record: its fate and the output file whose
        // content it matches.
        const QJsonObject a = QJsonDocument::fromJson(json.out.first().toUtf8()).object();
        QCOMPARE(a.value(QStringLiteral("fate")).toString(), QStringLiteral("already-there"));
        QCOMPARE(a.value(QStringLiteral("same-as")).toString(), QStringLiteral("A.jpg"));
        const QJsonObject summary = QJsonDocument::fromJson(json.out.last().toUtf8())
                                        .object()
                                        .value(QStringLiteral("summary"))
                                        .toObject();
        // The summary counts the same four as the text summary.
        QCOMPARE(summary.value(QStringLiteral("already-there")).toInt(), 4);
    }

    // What changes between two imports, and what the second one then copies.
    void afterAChange_data()
    {
        // change names what is done between the imports, summary is the expected last line of the
        // second import and filesAfter the number of files in the output after it.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("filesAfter");
        const QString allThere = QStringLiteral("Summary: 4 files: 4 already there.");
        QTest::newRow("a copy renamed") << "rename" << allThere << 3;
        QTest::newRow("a copy moved into a subfolder") << "move" << allThere << 3;
        // The changed c.jpg is new content, but C.jpg is still taken by the old copy, so it is
        // copied under a numbered name and the output grows to four files.
        QTest::newRow("one byte of a source changed")
            << "byte"
            << "Summary: 4 files: 1 copied under a numbered name, 3 already there." << 4;
        // The second import runs with --no-cache and an empty cache folder of its own.
        QTest::newRow("without the cache")
            << "no-cache" << allThere << 3; // the hashes are made again
    }

    void afterAChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, summary);
        QFETCH(int, filesAfter);
        QString card, out;
        freshImport(card, out);
        QCOMPARE(import(card, out).status, 0);
        // The copy of c.jpg made by the first import, named from its Model tag.
        const QString copy = out + QStringLiteral("/C.jpg");
        QVERIFY(QFile::exists(copy));
        QStringList more;
        if (change == QLatin1String("rename")) {
            QVERIFY(QFile::rename(copy, out + QStringLiteral("/holiday.jpg")));
        } else if (change == QLatin1String("move")) {
            // contents walks subfolders, so the moved copy still counts towards the three files.
            QVERIFY(QDir(out).mkpath(QStringLiteral("2024/05")));
            QVERIFY(QFile::rename(copy, out + QStringLiteral("/2024/05/x.jpg")));
        } else if (change == QLatin1String("byte")) {
            // The card is this test's fresh copy, so the shared card in m_card keeps its original
            // c.jpg.
            QFile file(card + QStringLiteral("/c.jpg"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // A byte of the picture, well before its end marker.
            const qsizetype at = bytes.size() - 16;
            // Choosing between two values makes sure the byte really changes, whatever it held.
            bytes[at] = char(bytes[at] == '\x10' ? '\x11' : '\x10');
            // The same number of bytes is written back from the start, so the size stays the same
            // and exactly one byte differs.
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
        } else {
            more << QStringLiteral("--no-cache");
        }
        // run is called directly rather than through import so the cache folder can be chosen:
        // "other-cache" for the no-cache case, so hashes kept in "cache" by the first import
        // cannot be used.
        const Result again =
            run(QStringList{QStringLiteral("--output"), out, QStringLiteral("--tag"),
                            QStringLiteral("Model"), QStringLiteral("--only-new"),
                            QStringLiteral("--quiet")} +
                    more + QStringList{card},
                change == QLatin1String("no-cache") ? QStringLiteral("other-cache")
                                                    : QStringLiteral("cache"));
        QCOMPARE(again.status, 0);
        QCOMPARE(again.out.last(), summary);
        // contents gives a size_t, so it is cast to compare with the int column.
        QCOMPARE(int(contents(out).size()), filesAfter);
        // --no-cache must also keep no hashes of its own.
        if (change == QLatin1String("no-cache"))
            QVERIFY(!QFile::exists(at(QStringLiteral("other-cache/velmora/ContentHashes"))));
    }
};

// Runs the slots under a QCoreApplication, with no window system needed.
QTEST_GUILESS_MAIN(TestCliOnlyNew)
#include "tst_cli_only_new.moc"
