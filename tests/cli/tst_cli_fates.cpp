// Every fate a file can have, through the command line's --dry-run and its run:
// each file's outcome and destination, the summary and the exit status, read
// from the --json output of both, must be the ones expected and the same for
// the two; the run's copies are on the disk and the dry run changes nothing.
// In process, with a reader that answers from a table.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "base/VelmoraError.h"
#include "cli/CommandLine.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeTagReader.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

// A listed file, as "NAME|MODEL": MODEL is the value of its "Model" tag; ""
// gives a TagDump without it, "!" no TagDump at all, "~" a file the reader
// does not know (a companion) and "fifo:MODEL" a named pipe instead of a file.
struct SourceSpec {
    // File name under src, used again for its path in the reader table and in the arguments.
    QString name;
    // Everything after the first "|": a plain Model value or one of the markers described above.
    QString model;
};
// Splits at the first "|" only: "p.jpg|fifo:P" gives name "p.jpg" and model "fifo:P", and a text
// with no "|" gives an empty model, that is a TagDump without Model.
SourceSpec specOf(const QString &text)
{
    return {text.section(QLatin1Char('|'), 0, 0), text.section(QLatin1Char('|'), 1)};
}

// Where the output folder is: "out" (an empty folder), "missing/deeper/out"
// (not there), "src" (the listed folder itself), "src/out" (a folder inside
// the listed one, missing unless files are to be there before), "file" (a
// file, not a folder), "exfat" (an exFAT memory card).
struct Fixture {
    QString root;   // holds "src"
    QString output; // the output folder
};

// Maps each file under folder, subfolders and hidden files included, to its bytes, keyed by path
// relative to folder. A folder that is not there, or a plain file, yields an empty map, so before
// and after snapshots still compare when the run makes the folder. A file that cannot be opened
// still gets an entry, with placeholder bytes.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> out;
    if (!QFileInfo(folder).isDir())
        return out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        out.insert(QDir(folder).relativeFilePath(path),
                   file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// Last path segment: "/tmp/r/src/a.jpg" gives "a.jpg", so fates do not depend on the temporary
// folder's path.
QString fileName(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// "a.jpg: copy X (2).jpg", with its companions after " + ".
QString fateOf(const QJsonObject &file)
{
    const QString outcome = file.value(QStringLiteral("outcome")).toString();
    QString text =
        fileName(file.value(QStringLiteral("source")).toString()) + QStringLiteral(": ") + outcome;
    // Only copies and the replace outcomes, such as "replace-existing", name a destination; every
    // other outcome reads like "b.jpg: name-taken".
    if (outcome == QLatin1String("copy") || outcome.startsWith(QLatin1String("replace")))
        text += QLatin1Char(' ') + fileName(file.value(QStringLiteral("destination")).toString());
    // Companions are formatted the same way by recursion, giving "a.jpg: copy X.jpg + a.xmp: copy
    // X.xmp".
    for (const QJsonValue &companion : file.value(QStringLiteral("companions")).toArray())
        text += QStringLiteral(" + ") + fateOf(companion.toObject());
    return text;
}

// What one call of run gathers. status stays -1 when the arguments do not parse into a rename run
// and becomes -2 when an output line is not a JSON object, two values that no row expects.
struct Output {
    int status = -1;
    QStringList fates;   // sorted
    QJsonObject summary; // the last object, without "dry-run"
    // One JSON object per output line, in output order, with the summary line taken out.
    QList<QJsonObject> files;
    // The run's stderr, followed by any notes that run appends about malformed output.
    QString err;
};

} // namespace

// Each slot builds its own files in a QTemporaryDir, fills a FakeTagReader from the same specs,
// runs cli::Run in process and checks the parsed --json lines.
class TestCliFates : public QObject
{
    Q_OBJECT

    // Makes the sources in `root`/src and the output folder; fills the reader.
    bool makeFixture(const QString &root, const QStringList &sources, const QStringList &existing,
                     const QString &where, const QString &mountPath, FakeTagReader &reader,
                     Fixture &fixture)
    {
        // Sources always go under root/src, which also makes root; the output folder is placed
        // afterwards, so "src" and "src/out" land inside it.
        const QString src = root + QStringLiteral("/src");
        if (!QDir().mkpath(src))
            return false;
        for (const QString &text : sources) {
            const SourceSpec spec = specOf(text);
            const QString path = src + QLatin1Char('/') + spec.name;
            QString model = spec.model;
            // "fifo:P" makes a named pipe at the path and keeps "P" as the model, so the reader
            // still knows the path while the run finds no regular file there.
            if (model.startsWith(QLatin1String("fifo:"))) {
                model = model.mid(5);
                if (::mkfifo(QFile::encodeName(path).constData(), 0644) != 0)
                    return false;
            } else {
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    return false;
                // The copy check after the run compares each destination with "content of " plus
                // its source's name.
                file.write("content of " + spec.name.toUtf8());
            }
            // "!" stores nullopt, "" a listing with only File Name, "~" no entry at all, and any
            // other model a listing with File Name and Model.
            if (model == QLatin1String("!"))
                reader.tagDumps.insert(path, std::nullopt);
            else if (model.isEmpty())
                reader.tagDumps.insert(path, Listing({{"File Name", qPrintable(spec.name)}}));
            else if (model != QLatin1String("~"))
                reader.tagDumps.insert(path, Listing({{"File Name", qPrintable(spec.name)},
                                                      {"Model", qPrintable(model)}}));
        }
        fixture.root = root;
        // On the card the output is named after root's last segment, "dry" or "run", so the two
        // passes that share one mount get separate folders.
        if (where == QLatin1String("exfat"))
            fixture.output = mountPath + QLatin1Char('/') + QFileInfo(root).fileName();
        else
            fixture.output = root + QLatin1Char('/') + where;
        // A plain file where the output folder should be; existing is not used in this case.
        if (where == QLatin1String("file")) {
            QFile file(fixture.output);
            return file.open(QIODevice::WriteOnly);
        }
        // "missing/deeper/out" and "src/out" stay absent unless existing lists something; for
        // "src" mkpath finds the folder already made.
        if (where == QLatin1String("out") || where == QLatin1String("exfat") || !existing.isEmpty())
            if (!QDir().mkpath(fixture.output))
                return false;
        for (const QString &name : existing) {
            // "dir:X.jpg" makes a folder named X.jpg, for the folder-in-the-way rows.
            if (name.startsWith(QLatin1String("dir:"))) {
                if (!QDir().mkpath(fixture.output + QLatin1Char('/') + name.mid(4)))
                    return false;
                continue;
            }
            QFile file(fixture.output + QLatin1Char('/') + name);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // This content differs from every source's, so a destination that was not really
            // replaced fails the copy check.
            file.write("was there before");
        }
        return true;
    }

    // Parses the arguments and, if they do not give a rename run, returns only the parse error.
    // Otherwise it runs in process with an event pump and string streams, parses each non-empty
    // stdout line as a JSON object, splits off a trailing summary object and formats the rest into
    // sorted fates.
    Output run(const QStringList &arguments, FakeTagReader &reader,
               std::function<int()> stopSignal = {})
    {
        Output result;
        const cli::Request request = cli::ParseArguments(arguments);
        if (request.mode != cli::Request::Mode::Rename) {
            result.err = request.error;
            return result;
        }
        fake::FakeEventPump events;
        QString outText;
        QTextStream out(&outText);
        QTextStream err(&result.err);
        cli::Services services{events, reader, out, err};
        // Without a stopSignal argument, the Services keep the stop check they hold by default.
        if (stopSignal)
            services.stopSignal = std::move(stopSignal);
        result.status = cli::Run(request, services);
        // QTextStream buffers its writes, so both streams are flushed before their strings are
        // read.
        out.flush();
        err.flush();
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList lines = outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                result.err += QStringLiteral("\nnot a JSON object: ") + line;
                result.status = -2;
                return result;
            }
            result.files << document.object();
        }
        // Only a last object holding "summary" is taken; refused runs write none, which the exit 2
        // rows check.
        if (!result.files.isEmpty() && result.files.last().contains(QStringLiteral("summary"))) {
            result.summary = result.files.takeLast();
            // Removed so that the dry run's summary and the run's can be compared whole at the end
            // of fates.
            result.summary.remove(QStringLiteral("dry-run"));
            // A mismatch is noted in err rather than failing here; the status checks print err.
            if (result.summary.value(QStringLiteral("exit")).toInt() != result.status)
                result.err += QStringLiteral("\nthe summary's exit differs from the status");
        }
        for (const QJsonObject &file : result.files)
            result.fates << fateOf(file);
        // Sorted so that rows list their expected fates alphabetically, whatever order the files
        // were planned in; that is why "b.jpg: copy B.jpg" comes before "p.jpg: source-unusable".
        result.fates.sort();
        return result;
    }

private slots:
    // Each row gives the source specs, the names in the output folder beforehand, the output
    // folder's place, whether src is listed as a folder, extra flags, the sorted fates expected
    // and the exit status; the dry run and the run must both match it.
    void fates_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("existing"); // in the output folder before
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("listFolder"); // list "src" rather than each file
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QStringList>("fates");
        QTest::addColumn<int>("exit");

        // One empty list serves as existing and as flags in rows that need neither.
        const QStringList none;
        QTest::newRow("each file its own name")
            << QStringList{"a.jpg|A", "b.jpg|B"} << none << "out" << false << none
            << QStringList{"a.jpg: copy A.jpg", "b.jpg: copy B.jpg"} << 0;
        // Numbering goes on from (2): the third X becomes X (3).
        QTest::newRow("one name twice: numbered by default")
            << QStringList{"a.jpg|X", "b.jpg|X", "c.jpg|X"} << none << "out" << false << none
            << QStringList{"a.jpg: copy X.jpg", "b.jpg: copy X (2).jpg", "c.jpg: copy X (3).jpg"}
            << 0;
        QTest::newRow("one name twice, replace: the later copy wins")
            << QStringList{"a.jpg|X", "b.jpg|X"} << none << "out" << false
            << QStringList{"--on-collision", "replace"}
            << QStringList{"a.jpg: copy X.jpg", "b.jpg: replace-earlier-copy X.jpg"} << 0;
        QTest::newRow("one name twice, skip: left out by choice")
            << QStringList{"a.jpg|X", "b.jpg|X"} << none << "out" << false
            << QStringList{"--on-collision", "skip"}
            << QStringList{"a.jpg: copy X.jpg", "b.jpg: name-taken"} << 0;
        QTest::newRow("a file already there: numbered by default")
            << QStringList{"a.jpg|X"} << QStringList{"X.jpg"} << "out" << false << none
            << QStringList{"a.jpg: copy X (2).jpg"} << 0;
        QTest::newRow("a file already there, replace")
            << QStringList{"a.jpg|X"} << QStringList{"X.jpg"} << "out" << false
            << QStringList{"--on-collision", "replace"}
            << QStringList{"a.jpg: replace-existing X.jpg"} << 0;
        QTest::newRow("a file already there, skip")
            << QStringList{"a.jpg|X"} << QStringList{"X.jpg"} << "out" << false
            << QStringList{"--on-collision", "skip"} << QStringList{"a.jpg: name-taken"} << 0;
        QTest::newRow("a folder in the way: numbered by default")
            << QStringList{"a.jpg|X"} << QStringList{"dir:X.jpg"} << "out" << false << none
            << QStringList{"a.jpg: copy X (2).jpg"} << 0;
        // Numbering steps around a folder, but replace does not replace a folder, and that refusal
        // makes the exit 1.
        QTest::newRow("a folder in the way, replace")
            << QStringList{"a.jpg|X"} << QStringList{"dir:X.jpg"} << "out" << false
            << QStringList{"--on-collision", "replace"} << QStringList{"a.jpg: folder-in-the-way"}
            << 1;
        QTest::newRow("no tag: the original name by default")
            << QStringList{"a.jpg|", "b.jpg|B"} << none << "out" << false << none
            << QStringList{"a.jpg: copy a.jpg", "b.jpg: copy B.jpg"} << 0;
        QTest::newRow("no tag, dot")
            << QStringList{"a.jpg|"} << none << "out" << false
            << QStringList{"--when-missing", "dot"} << QStringList{"a.jpg: copy .jpg"} << 0;
        QTest::newRow("no tag, skip: left out by choice")
            << QStringList{"a.jpg|", "b.jpg|B"} << none << "out" << false
            << QStringList{"--when-missing", "skip"}
            << QStringList{"a.jpg: no-selected-tag", "b.jpg: copy B.jpg"} << 0;
        // "!" gives a.jpg no TagDump; b.jpg is still copied, yet the exit is 1.
        QTest::newRow("no listing read")
            << QStringList{"a.jpg|!", "b.jpg|B"} << none << "out" << false << none
            << QStringList{"a.jpg: no-tag-dump", "b.jpg: copy B.jpg"} << 1;
        QTest::newRow("a date format that yields \"/\"")
            << QStringList{"a.jpg|2001/02"} << none << "out" << false
            << QStringList{"--date-format", "%Y/%m"} << QStringList{"a.jpg: unsafe-name"} << 1;
        QTest::newRow("\"/\" in a value, replaced")
            << QStringList{"a.jpg|Phase One A/S"} << none << "out" << false
            << QStringList{"--replace-unsafe", "_"} << QStringList{"a.jpg: copy Phase One A_S.jpg"}
            << 0;
        QTest::newRow("a date format that yields \"/\", replaced")
            << QStringList{"a.jpg|2001/02"} << none << "out" << false
            << QStringList{"--date-format", "%Y/%m", "--replace-unsafe=-"}
            << QStringList{"a.jpg: copy 2001-02.jpg"} << 0;
        QTest::newRow("a control character, replaced")
            << QStringList{"a.jpg|a\x02"
                           "b"}
            << none << "out" << false << QStringList{"--replace-unsafe", "_"}
            << QStringList{"a.jpg: copy a_b.jpg"} << 0;
        // On a local folder "?" is kept in the name even with --replace-unsafe; compare the exFAT
        // rows.
        QTest::newRow("what a card refuses, on a local folder: kept")
            << QStringList{"a.jpg|a?b"} << none << "out" << false
            << QStringList{"--replace-unsafe", "_"} << QStringList{"a.jpg: copy a?b.jpg"} << 0;
        // Name "a" has no extension, so Model "/" replaced by "." would give the name "..".
        QTest::newRow("a name that becomes \"..\": still refused")
            << QStringList{"a|/"} << none << "out" << false << QStringList{"--replace-unsafe", "."}
            << QStringList{"a: unsafe-name"} << 1;
        // A Model of 300 x characters, longer than a name may be.
        QTest::newRow("a name too long")
            << QStringList{QStringLiteral("a.jpg|") + QString(300, QLatin1Char('x'))} << none
            << "out" << false << none << QStringList{"a.jpg: name-too-long"} << 1;
        // The fifo sorts after b.jpg in the fates, and the unusable source makes the exit 1.
        QTest::newRow("a source that is no regular file")
            << QStringList{"p.jpg|fifo:P", "b.jpg|B"} << none << "out" << false << none
            << QStringList{"b.jpg: copy B.jpg", "p.jpg: source-unusable"} << 1;
        // a.xmp is unknown to the reader; with --companions it is copied as X.xmp alongside a.jpg,
        // and its own entry says with-its-photo.
        QTest::newRow("a companion goes with its photo")
            << QStringList{"a.jpg|X", "a.xmp|~"} << none << "out" << false
            << QStringList{"--companions"}
            << QStringList{"a.jpg: copy X.jpg + a.xmp: copy X.xmp", "a.xmp: with-its-photo"} << 0;
        // Nothing exists at missing/deeper/out; it is planned as an empty folder, and the dry run
        // must not make it.
        QTest::newRow("a missing output folder is made (planned as empty)")
            << QStringList{"a.jpg|X", "b.jpg|X"} << none << "missing/deeper/out" << false << none
            << QStringList{"a.jpg: copy X.jpg", "b.jpg: copy X (2).jpg"} << 0;
        // With the output in src, a.jpg's name b.jpg is taken by the listed b.jpg, so it becomes b
        // (2).jpg, while c.jpg is free.
        QTest::newRow("the output folder is the listed folder")
            << QStringList{"a.jpg|b", "b.jpg|c"} << none << "src" << true << none
            << QStringList{"a.jpg: copy b (2).jpg", "b.jpg: copy c.jpg"} << 0;
        // Replace would overwrite the listed b.jpg, so a.jpg is refused as listed-file and the
        // exit is 1.
        QTest::newRow("the output folder is the listed folder, replace: a listed file is kept")
            << QStringList{"a.jpg|b", "b.jpg|c"} << none << "src" << true
            << QStringList{"--on-collision", "replace"}
            << QStringList{"a.jpg: listed-file", "b.jpg: copy c.jpg"} << 1;
        QTest::newRow("the output folder inside the listed folder")
            << QStringList{"a.jpg|X", "b.jpg|Y"} << none << "src/out" << true << none
            << QStringList{"a.jpg: copy X.jpg", "b.jpg: copy Y.jpg"} << 0;
        // X.jpg already sits in src/out; listing src does not take it as a source, and a.jpg is
        // numbered around it.
        QTest::newRow("the output folder inside the listed folder, run again: its files not listed")
            << QStringList{"a.jpg|X", "b.jpg|Y"} << QStringList{"X.jpg"} << "src/out" << true
            << none << QStringList{"a.jpg: copy X (2).jpg", "b.jpg: copy Y.jpg"} << 0;
        // On exFAT "?" is refused, and Card and CARD collide because letter case is ignored, so
        // CARD is numbered.
        QTest::newRow("exFAT: a name the card refuses, letter case ignored")
            << QStringList{"a.jpg|a?b", "b.jpg|Card", "c.jpg|CARD"} << none << "exfat" << false
            << none
            << QStringList{"a.jpg: unsafe-name", "b.jpg: copy Card.jpg", "c.jpg: copy CARD (2).jpg"}
            << 1;
        QTest::newRow("exFAT: names the card refuses, replaced")
            << QStringList{"a.jpg|a?b", "b.jpg|x*y<z>"} << none << "exfat" << false
            << QStringList{"--replace-unsafe", "_"}
            << QStringList{"a.jpg: copy a_b.jpg", "b.jpg: copy x_y_z_.jpg"} << 0;
        // An empty src listed as a folder gives no files: refused with exit 2 and no fates.
        QTest::newRow("refused: no files")
            << QStringList{} << none << "out" << true << none << QStringList{} << 2;
        QTest::newRow("refused: the output folder is a file")
            << QStringList{"a.jpg|X"} << none << "file" << false << none << QStringList{} << 2;
    }

    // Runs each row twice, dry run first, each pass in its own subfolder of one QTemporaryDir,
    // then requires equal summaries.
    void fates()
    {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, existing);
        QFETCH(QString, where);
        QFETCH(bool, listFolder);
        QFETCH(QStringList, flags);
        QFETCH(QStringList, fates);
        QFETCH(int, exit);

        std::unique_ptr<TestMount> card;
        // Only the exFAT rows need a mount; such a row is skipped where the mount cannot be made.
        if (where == QLatin1String("exfat")) {
            card = TestMount::exfat();
            if (!card->ok())
                QSKIP(qPrintable(card->skipReason()));
        }
        QTemporaryDir root;
        QVERIFY(root.isValid());
        std::map<bool, Output> outputs;
        // The dry run works in "dry" and the run in "run", so neither pass sees the other's files.
        for (const bool dryRun : {true, false}) {
            FakeTagReader reader;
            Fixture fixture;
            const QString mine =
                root.filePath(dryRun ? QStringLiteral("dry") : QStringLiteral("run"));
            QVERIFY(makeFixture(mine, sources, existing, where, card ? card->path() : QString(),
                                reader, fixture));
            QStringList arguments{QStringLiteral("--output"), fixture.output,
                                  QStringLiteral("--tag"), QStringLiteral("Model"),
                                  QStringLiteral("--json")};
            arguments << flags;
            if (dryRun)
                arguments << QStringLiteral("--dry-run");
            // listFolder passes mine/src itself; otherwise every source path is passed, in the
            // row's order.
            if (listFolder)
                arguments << mine + QStringLiteral("/src");
            else
                for (const QString &text : sources)
                    arguments << mine + QStringLiteral("/src/") + specOf(text).name;
            // Snapshots taken before the run, for the dry run's no-change check.
            const auto before = contents(fixture.root);
            const auto outputBefore = contents(fixture.output);
            const bool outputExisted = QFileInfo::exists(fixture.output);

            const Output output = run(arguments, reader);
            const char *what = dryRun ? "dry run" : "run";
            QVERIFY2(output.fates == fates,
                     qPrintable(QStringLiteral("%1:\n%2").arg(what, output.fates.join('\n'))));
            QVERIFY2(output.status == exit, qPrintable(QStringLiteral("%1: status %2\n%3")
                                                           .arg(what)
                                                           .arg(output.status)
                                                           .arg(output.err)));
            // A refused run writes no summary but must say why on stderr.
            if (exit == 2) {
                QVERIFY(output.summary.isEmpty()); // refused: no file was looked at
                QVERIFY(!output.err.isEmpty());
            } else {
                // The summary's listed count must match the number of file objects written.
                QCOMPARE(output.summary.value(QStringLiteral("summary"))
                             .toObject()
                             .value(QStringLiteral("listed"))
                             .toInt(),
                         int(output.files.size()));
            }

            if (dryRun) {
                // Nothing changed, no folder made.
                QCOMPARE(contents(fixture.root), before);
                QCOMPARE(contents(fixture.output), outputBefore);
                // A missing output folder must still be missing after a dry run.
                QCOMPARE(QFileInfo::exists(fixture.output), outputExisted);
            } else {
                // Each destination holds the last copy made to it, and nothing
                // else came into the output folder.
                QMap<QString, QString> copiedTo; // destination -> source
                // Walks each file and its companions; QMap::insert keeps the last source for a
                // destination, so with replace-earlier-copy b.jpg, not a.jpg, owns X.jpg.
                for (const QJsonObject &file : output.files) {
                    QList<QJsonObject> plans{file};
                    for (const QJsonValue &c : file.value(QStringLiteral("companions")).toArray())
                        plans << c.toObject();
                    for (const QJsonObject &plan : plans) {
                        const QString outcome = plan.value(QStringLiteral("outcome")).toString();
                        if (outcome == QLatin1String("copy") ||
                            outcome.startsWith(QLatin1String("replace")))
                            copiedTo.insert(plan.value(QStringLiteral("destination")).toString(),
                                            plan.value(QStringLiteral("source")).toString());
                    }
                }
                // Each destination must hold exactly its last source's content.
                for (auto it = copiedTo.cbegin(); it != copiedTo.cend(); ++it) {
                    QFile copy(it.key());
                    QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(it.key()));
                    QCOMPARE(copy.readAll(), "content of " + fileName(it.value()).toUtf8());
                }
                auto after = contents(fixture.output);
                // Removing every destination and every name present beforehand leaves whatever
                // else the run wrote, which must be nothing.
                for (const QString &destination : copiedTo.keys())
                    after.remove(QDir(fixture.output).relativeFilePath(destination));
                for (const QString &name : outputBefore.keys())
                    after.remove(name);
                QVERIFY2(after.isEmpty(), qPrintable(QStringList(after.keys()).join(' ')));
            }
            outputs[dryRun] = output;
        }
        // The summaries of the two passes must be equal.
        QCOMPARE(outputs[true].summary, outputs[false].summary);
    }

    // A name refused only for a character it cannot hold says how to copy it;
    // a name refused for another reason, or with a replacement given, does not.
    void unsafeNameSaysHowToCopyIt_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("flags");
        // The single stderr line mentioning --replace-unsafe that is expected, or empty when none
        // may appear.
        QTest::addColumn<QString>("said");
        const QString hint = QStringLiteral(
            " not copied for a character a name cannot hold; --replace-unsafe _ puts \"_\" in "
            "its place");
        // Only a.jpg is refused, so the line's count is singular.
        QTest::newRow("a value holding \"/\"")
            << QStringList{"a.jpg|Phase One A/S", "b.jpg|B"} << QStringList()
            << QStringLiteral("velmora: 1 file was") + hint;
        // Both files are refused, and one line covers the two.
        QTest::newRow("a date format that yields \"/\", twice")
            << QStringList{"a.jpg|2001/02", "b.jpg|2001/03"}
            << QStringList{"--date-format", "%Y/%m"}
            << QStringLiteral("velmora: 2 files were") + hint;
        // With a replacement given, the name is copied and no hint appears.
        QTest::newRow("replaced") << QStringList{"a.jpg|Phase One A/S"}
                                  << QStringList{"--replace-unsafe", "-"} << QString();
        // Refused for length, not for a character, so no hint appears.
        QTest::newRow("a name too long")
            << QStringList{QStringLiteral("a.jpg|") + QString(300, QLatin1Char('x'))}
            << QStringList() << QString();
    }

    void unsafeNameSaysHowToCopyIt()
    {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, flags);
        QFETCH(QString, said);
        QTemporaryDir root;
        FakeTagReader reader;
        Fixture fixture;
        // Always an empty "out" folder, with src listed as a folder.
        QVERIFY(makeFixture(root.path(), sources, {}, QStringLiteral("out"), QString(), reader,
                            fixture));
        QStringList arguments{QStringLiteral("--output"), fixture.output, QStringLiteral("--tag"),
                              QStringLiteral("Model"), QStringLiteral("--json")};
        arguments << flags << root.path() + QStringLiteral("/src");
        const Output output = run(arguments, reader);
        // Only stderr lines mentioning --replace-unsafe are kept, so other messages do not affect
        // the comparison.
        const QStringList lines = output.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("--replace-unsafe"));
        QCOMPARE(lines, said.isEmpty() ? QStringList() : QStringList{said});
    }

    // An ExifTool that cannot run at all: said once on stderr, no file is
    // copied, and the status is 2 for the dry run and the run alike.
    void exifToolThatCannotRun_data()
    {
        QTest::addColumn<bool>("dryRun");
        QTest::newRow("dry run") << true;
        QTest::newRow("run") << false;
    }
    void exifToolThatCannotRun()
    {
        QFETCH(bool, dryRun);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        FakeTagReader reader;
        Fixture fixture;
        QVERIFY(makeFixture(root.path(), {QStringLiteral("a.jpg|A"), QStringLiteral("b.jpg|B")}, {},
                            QStringLiteral("out"), {}, reader, fixture));
        // Each read throws, so no file gets a TagDump.
        reader.onRead = [](const QString &) {
            throw VelmoraError(QStringLiteral("ExifTool cannot be started here"));
        };
        QStringList arguments{QStringLiteral("--output"), fixture.output,
                              QStringLiteral("--tag"),    QStringLiteral("Model"),
                              QStringLiteral("--json"),   root.filePath(QStringLiteral("src"))};
        if (dryRun)
            arguments << QStringLiteral("--dry-run");
        const Output output = run(arguments, reader);
        // Both passes must end with kExitFailure; err is printed when they do not.
        QVERIFY2(output.status == cli::kExitFailure, qPrintable(output.err));
        // Every file is still reported, each as no-tag-dump.
        QCOMPARE(output.fates, (QStringList{QStringLiteral("a.jpg: no-tag-dump"),
                                            QStringLiteral("b.jpg: no-tag-dump")}));
        // Two reads fail, but the message appears only once.
        QCOMPARE(output.err.count(QStringLiteral("ExifTool cannot be started here")), 1);
        // The summary carries the failure's text under reader-failure.
        QVERIFY(!output.summary.value(QStringLiteral("reader-failure")).toString().isEmpty());
        // Nothing is copied, in the run as in the dry run.
        QVERIFY(QDir(fixture.output).isEmpty());
    }

    // A stop asked for once the first copy is there: the copies queued finish,
    // the files not reached are named, and the status says which signal.
    void stopAtAFileBoundary()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        FakeTagReader reader;
        QStringList sources;
        // Forty distinct names, f0.jpg to f39.jpg with Models M0 to M39, so there are no
        // collisions and enough files for the stop to land part way.
        for (int i = 0; i < 40; ++i)
            sources << QStringLiteral("f%1.jpg|M%1").arg(i);
        Fixture fixture;
        QVERIFY(makeFixture(root.path(), sources, {}, QStringLiteral("out"), {}, reader, fixture));
        const QString out = fixture.output;
        // Used as the run's stop check: 0 while out holds no file, SIGTERM from the first file
        // found there on.
        const auto stop = [&out] {
            return QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty() ? 0 : SIGTERM;
        };
        const Output output =
            run({QStringLiteral("--output"), out, QStringLiteral("--tag"), QStringLiteral("Model"),
                 QStringLiteral("--json"), root.filePath(QStringLiteral("src"))},
                reader, stop);
        // The status is 128 plus the signal number, 143 for SIGTERM's 15 on Linux.
        QVERIFY2(output.status == 128 + SIGTERM, qPrintable(output.err));
        // All 40 files are reported even though the stop came part way.
        QCOMPARE(output.files.size(), qsizetype(40));
        const QJsonObject counts = output.summary.value(QStringLiteral("summary")).toObject();
        const int copied = counts.value(QStringLiteral("copied")).toInt();
        const int notReached = counts.value(QStringLiteral("not-reached")).toInt();
        // Every file is either copied or not reached: at least one of each, adding up to 40.
        QVERIFY2(copied >= 1 && notReached >= 1 && copied + notReached == 40,
                 qPrintable(QJsonDocument(counts).toJson()));
        QCOMPARE(output.summary.value(QStringLiteral("stopped-by")).toString(),
                 QStringLiteral("SIGTERM"));
        // The fates agree with the summary's not-reached count.
        QCOMPARE(output.fates.filter(QStringLiteral(": not-reached")).size(), notReached);
        // Exactly the copies said to be made are there, each whole.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), copied);
        // Each copy must hold its source's full content, none cut short by the stop.
        for (const QJsonObject &file : output.files)
            if (file.value(QStringLiteral("outcome")).toString() == QLatin1String("copy")) {
                QFile copy(file.value(QStringLiteral("destination")).toString());
                QVERIFY(copy.open(QIODevice::ReadOnly));
                QCOMPARE(copy.readAll(),
                         "content of " +
                             fileName(file.value(QStringLiteral("source")).toString()).toUtf8());
            }
    }

    // A dry run stopped while it reads names every file as not reached, as when
    // every TagDump was read before any file was planned, though each file is
    // now planned as soon as it is read.
    void stoppedDryRunReachesNoFile_data()
    {
        // How many reads happen before the stop check returns SIGTERM.
        QTest::addColumn<int>("readBeforeStop");
        QTest::newRow("at the first file") << 1;
        QTest::newRow("half way") << 20;
    }
    void stoppedDryRunReachesNoFile()
    {
        QFETCH(int, readBeforeStop);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        FakeTagReader reader;
        QStringList sources;
        for (int i = 0; i < 40; ++i)
            sources << QStringLiteral("f%1.jpg|M%1").arg(i);
        Fixture fixture;
        QVERIFY(makeFixture(root.path(), sources, {}, QStringLiteral("out"), {}, reader, fixture));
        // The stop comes once that many files were read, and stays.
        const auto stop = [&reader, readBeforeStop] {
            // Compares the reader's recorded reads with the row's count.
            return int(reader.reads.size()) >= readBeforeStop ? SIGTERM : 0;
        };
        const Output output =
            run({QStringLiteral("--output"), fixture.output, QStringLiteral("--tag"),
                 QStringLiteral("Model"), QStringLiteral("--json"), QStringLiteral("--dry-run"),
                 root.filePath(QStringLiteral("src"))},
                reader, stop);
        QVERIFY2(output.status == 128 + SIGTERM, qPrintable(output.err));
        QCOMPARE(output.files.size(), qsizetype(40));
        // All 40 files are not reached even after 20 reads: a stopped dry run plans none of them.
        QCOMPARE(output.fates.filter(QStringLiteral(": not-reached")).size(), qsizetype(40));
        const QJsonObject counts = output.summary.value(QStringLiteral("summary")).toObject();
        QCOMPARE(counts.value(QStringLiteral("not-reached")).toInt(), 40);
        QCOMPARE(output.summary.value(QStringLiteral("stopped-by")).toString(),
                 QStringLiteral("SIGTERM"));
    }
};

QTEST_GUILESS_MAIN(TestCliFates)
#include "tst_cli_fates.moc"
