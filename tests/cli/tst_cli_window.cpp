// The command line and the window on the same generated folder: --list-tags
// prints the Possible Tags list, --dry-run prints the preview window's lines, and
// a run makes the same files as the window's run. The command line runs as the
// real program in a process of its own, with no display and its own temporary
// and settings folders, and must leave no setting behind.

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/Form1.h"
#include "app/MainContext.h"
#include "rename/NamingOptions.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolReader.h"
#include "support/QuickTimeFiles.h"
#include "support/TaggedJpegs.h"
#include "support/TestMounts.h"

using namespace velmora;

namespace
{

class CapturedPreview : public IPreviewWindow
{
public:
    explicit CapturedPreview(QStringList &lines) : m_lines(lines) {}
    PreviewResultModel &results() override { return m_results; }
    void setSummary(const QString &) override {}
    void showModal() override
    {
        for (const PreviewLine &line : m_results.lines())
            m_lines << line.text;
    }

private:
    PreviewResultModel m_results;
    QStringList &m_lines;
};

// The main window on the platform fakes with a real reader, its preview lines
// captured instead of shown.
struct WindowOnFakes {
    WindowOnFakes(const QString &temp, const QString &exiftool)
    {
        fake.folders.env.insert(QStringLiteral("TEMP"), temp);
        fake.folders.executables.insert(QStringLiteral("exiftool"), exiftool);
        window.renameActions().setPreviewWindowFactory(
            [this] { return std::make_unique<CapturedPreview>(previewLines); });
    }
    fake::FakePlatform fake;
    ExifToolReader reader{fake.folders, fake.events};
    MainContext context{fake.platform, reader};
    Form1 window{context};
    QStringList previewLines;
};

struct Result {
    int status = -1;
    QStringList out;
    QString err;
};

// Every file below `folder` with its content, keyed by its relative path.
QMap<QString, QByteArray> contents(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            out.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return out;
}

// A dry run's lines in the preview window's words: "SOURCE: copy -> DEST" (or
// a numbered copy, or one that replaces) is "SOURCE will be renamed to DEST";
// other lines stay as they are, and the summary line goes.
QStringList asPreview(const QStringList &dryRun)
{
    static const QRegularExpression kCopy(QStringLiteral(
        "^( *)(.*?): (?:copy(?: as \".*\")?|replace the earlier copy of .*|replace a file "
        "already there) -> (.*)$"));
    QStringList lines;
    for (const QString &line : dryRun) {
        if (line.startsWith(QLatin1String("Summary: ")))
            continue;
        const QRegularExpressionMatch copy = kCopy.match(line);
        lines << (copy.hasMatch() ? copy.captured(1) + copy.captured(2) +
                                        QStringLiteral(" will be renamed to ") + copy.captured(3)
                                  : line);
    }
    return lines;
}

} // namespace

class TestCliAgainstWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_photos;
    QString m_exiftool;

    QString at(const QString &name) const { return m_root.filePath(name); }

    Result runCli(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TEMP"), at(QStringLiteral("cli-temp")));
        env.insert(QStringLiteral("HOME"), at(QStringLiteral("cli-home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), at(QStringLiteral("cli-home/.config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), at(QStringLiteral("cli-cache")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMORA_PROGRAM), arguments);
        Result result;
        if (!process.waitForFinished(120000))
            return result;
        result.status = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    void writeTag(const QString &file, const QString &assignment)
    {
        QVERIFY(bench::WriteTags(m_exiftool, file, {assignment}));
    }

private slots:
    void initTestCase()
    {
        m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (m_exiftool.isEmpty())
            QSKIP("ExifTool is not installed (scripts/deps.sh --test installs it)");
        QVERIFY(m_root.isValid());
        for (const char *folder :
             {"photos/sub", "cli-temp", "cli-home", "temp", "window-out", "cli-out", "long-out"})
            QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(folder)));
        // The shipped samples, some of them a second time in a subfolder, with
        // other dates, so the walk's order and the copies' names both matter.
        m_photos = at(QStringLiteral("photos"));
        const QDir samples(QStringLiteral(VELMORA_SAMPLES_DIR));
        const QStringList names = samples.entryList(QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 4);
        for (const QString &name : names)
            QVERIFY(QFile::copy(samples.filePath(name), m_photos + QLatin1Char('/') + name));
        for (const QString &name : names.mid(0, 2)) {
            const QString copy = m_photos + QStringLiteral("/sub/") + name;
            QVERIFY(QFile::copy(samples.filePath(name), copy));
            QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            writeTag(copy, QStringLiteral("-DateTimeOriginal=2001:02:03 04:05:06"));
        }
    }

    void sameTagsLinesAndFiles()
    {
        WindowOnFakes w(at(QStringLiteral("temp")), m_exiftool);
        Form1 &window = w.window;
        MainContext &context = w.context;
        QStringList &previewLines = w.previewLines;

        // "velmora photos/" lists the folder as a drop does.
        window.fileListActions().dropPaths({m_photos});
        QVERIFY(context.fileList.count() > 4);
        QTest::mouseClick(window.button(9), Qt::LeftButton);
        QStringList possible;
        for (int i = 0; i < context.possibleTags.count(); ++i)
            possible << context.possibleTags.nameAt(i);
        QVERIFY(possible.contains(QStringLiteral("Date/Time Original")));

        Result listed = runCli({QStringLiteral("--list-tags"), m_photos});
        QCOMPARE(listed.status, 0);
        QStringList listedNames; // each line: the listed name, the ExifTool name, "N of M"
        for (const QString &line : std::as_const(listed.out))
            listedNames << line.section(QLatin1Char('\t'), 0, 0);
        QCOMPARE(listedNames, possible);

        // The tags ticked in the window, in the Selected Tags order.
        for (const char *tag : {"Date/Time Original", "Camera Model Name"})
            for (int i = 0; i < context.possibleTags.count(); ++i)
                if (context.possibleTags.nameAt(i) == QLatin1String(tag))
                    context.possibleTags.setChecked(i, true);
        const QStringList tags = context.selectedTags.names();
        QCOMPARE(tags.size(), 2);
        // The window's defaults, which the command line gives only when asked.
        QStringList tagArguments{QStringLiteral("--on-collision"), QStringLiteral("replace"),
                                 QStringLiteral("--when-missing"), QStringLiteral("dot")};
        for (const QString &tag : tags)
            tagArguments << QStringLiteral("--tag") << tag;

        window.Text1()->setText(at(QStringLiteral("window-out")));
        QTest::mouseClick(window.button(2), Qt::LeftButton);
        QCOMPARE(previewLines.size(), context.fileList.count());
        Result dry =
            runCli(QStringList{QStringLiteral("--output"), at(QStringLiteral("window-out")),
                               QStringLiteral("--dry-run")} +
                   tagArguments + QStringList{m_photos});
        QCOMPARE(dry.status, 0);
        QCOMPARE(asPreview(dry.out), previewLines);
        QVERIFY(contents(at(QStringLiteral("window-out"))).isEmpty()); // a dry run copies nothing

        QTest::mouseClick(window.button(8), Qt::LeftButton);
        Result run = runCli(QStringList{QStringLiteral("--output"), at(QStringLiteral("cli-out"))} +
                            tagArguments + QStringList{m_photos});
        QCOMPARE(run.status, 0);
        // The summary ends the output.
        QVERIFY2(run.out.constLast().startsWith(
                     QStringLiteral("Summary: %1 files: ").arg(context.fileList.count())),
                 qPrintable(run.out.join(QLatin1Char('\n'))));
        const auto windowFiles = contents(at(QStringLiteral("window-out")));
        QVERIFY(windowFiles.size() >= 4);
        QCOMPARE(contents(at(QStringLiteral("cli-out"))), windowFiles);

        // No setting was read into being or written by the command line (it keeps
        // only its cache of TagDumps, in the cache folder).
        QCOMPARE(contents(at(QStringLiteral("cli-home"))).size(), 0);
    }

    // A file that is not copied makes the status 1 and is named in the report;
    // usage errors and a missing output folder are 2, with a message.
    // The naming options: the window with them stored and the command line with
    // the flags preview the same lines, and the run makes those copies. Three
    // photos of one second and one without the date.
    void namingOptionsAgree()
    {
        const QString burst = at(QStringLiteral("burst"));
        QVERIFY(QDir().mkpath(burst));
        QVERIFY(QDir().mkpath(at(QStringLiteral("burst-out"))));
        const QDir samples(QStringLiteral(VELMORA_SAMPLES_DIR));
        const QStringList names =
            samples.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 4);
        const QStringList files{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
        for (int i = 0; i < 4; ++i) {
            const QString file = burst + QLatin1Char('/') + files[i];
            QVERIFY(QFile::copy(samples.filePath(names[i]), file));
            QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            writeTag(file, i < 3 ? QStringLiteral("-DateTimeOriginal=2001:02:03 04:05:06")
                                 : QStringLiteral("-all="));
        }

        WindowOnFakes w(at(QStringLiteral("temp")), m_exiftool);
        Form1 &window = w.window;
        MainContext &context = w.context;
        QStringList &previewLines = w.previewLines;
        WriteNamingOptions(w.fake.settings, {OnCollision::Number, WhenMissing::Original});
        window.fileListActions().dropPaths({burst});
        QCOMPARE(context.fileList.count(), 4);
        context.selectedTags.setNames({QStringLiteral("Date/Time Original")});
        window.Text1()->setText(at(QStringLiteral("burst-out")));
        QTest::mouseClick(window.button(2), Qt::LeftButton);

        const QStringList arguments{QStringLiteral("--output"),
                                    at(QStringLiteral("burst-out")),
                                    QStringLiteral("--tag"),
                                    QStringLiteral("Date/Time Original"),
                                    QStringLiteral("--on-collision"),
                                    QStringLiteral("number"),
                                    QStringLiteral("--when-missing=original"),
                                    burst};
        Result dry = runCli(arguments + QStringList{QStringLiteral("--dry-run")});
        QCOMPARE(dry.status, 0);
        QCOMPARE(asPreview(dry.out), previewLines);
        Result run = runCli(arguments);
        QCOMPARE(run.status, 0);
        // The folder is walked in its own order: the dated files are numbered in
        // the order they are listed, d.jpg keeps its name.
        const auto made = contents(at(QStringLiteral("burst-out")));
        QCOMPARE(made.size(), 4);
        QCOMPARE(previewLines.size(), 4);
        const QStringList numbered{"2001-02-03 04-05-06.jpg", "2001-02-03 04-05-06 (2).jpg",
                                   "2001-02-03 04-05-06 (3).jpg"};
        int dated = 0;
        for (const QString &line : previewLines) {
            const QString source = line.section(QStringLiteral(" will be renamed to "), 0, 0);
            const QString copy = line.section(QLatin1Char('/'), -1);
            QCOMPARE(copy, source.endsWith(QLatin1String("/d.jpg")) ? QStringLiteral("d.jpg")
                                                                    : numbered.value(dated++));
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(made.value(copy) == file.readAll(), qPrintable(line));
        }
    }

    // Dates in a format, a video's date in local time and sidecars: the window
    // with the options stored and the command line with the flags preview the
    // same lines and make the same copies. Then the same files without the
    // options: TagDumps read with the options are not used for plain ones, in
    // memory or on disk.
    void datesAndCompanionsAgree()
    {
        const QByteArray tzBefore = qgetenv("TZ");
        qputenv("TZ", "Asia/Tokyo");
        auto restoreTz = qScopeGuard([&] {
            if (tzBefore.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", tzBefore);
        });
        const QString dir = at(QStringLiteral("dated"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub")));
        const QString out = at(QStringLiteral("dated-out"));
        QVERIFY(QDir().mkpath(out));
        const QDir samples(QStringLiteral(VELMORA_SAMPLES_DIR));
        const QStringList names =
            samples.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 3);
        const QStringList photos{"IMG_0001.JPG", "IMG_0002.JPG", "sub/IMG_0003.JPG"};
        for (int i = 0; i < 3; ++i) {
            const QString file = dir + QLatin1Char('/') + photos[i];
            QVERIFY(QFile::copy(samples.filePath(names[i]), file));
            QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            // The third has no dates at all.
            writeTag(file, i < 2 ? QStringLiteral("-AllDates=2001:02:0%1 04:05:06").arg(i + 3)
                                 : QStringLiteral("-all="));
        }
        for (const char *sidecar : {"IMG_0001.xmp", "IMG_0002.JPG.xmp", "sub/IMG_0003.aae"}) {
            QFile file(dir + QLatin1Char('/') + QLatin1String(sidecar));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("sidecar ") + sidecar);
        }
        // Made 2024-05-01 01:00 UTC: 10:00 in Tokyo.
        QVERIFY(test::WriteQuickTime(dir + QStringLiteral("/MVI_0004.MP4"),
                                     QDateTime(QDate(2024, 5, 1), QTime(1, 0), Qt::UTC)));

        WindowOnFakes w(at(QStringLiteral("temp")), m_exiftool);
        NamingOptions options(OnCollision::Replace, WhenMissing::Original);
        options.dateFormat = QStringLiteral("%Y-%m-%d %H.%M.%S");
        options.quickTimeUtc = true;
        options.companions = Companions::Sidecars;
        WriteNamingOptions(w.fake.settings, options);
        w.window.fileListActions().dropPaths({dir});
        QCOMPARE(w.context.fileList.count(), 7);
        w.context.selectedTags.setNames({QStringLiteral("Create Date")});
        w.window.Text1()->setText(out);
        QTest::mouseClick(w.window.button(2), Qt::LeftButton);

        const QStringList arguments{QStringLiteral("--output"),
                                    out,
                                    QStringLiteral("--tag"),
                                    QStringLiteral("Create Date"),
                                    QStringLiteral("--when-missing=original"),
                                    QStringLiteral("--date-format"),
                                    options.dateFormat,
                                    QStringLiteral("--quicktime-utc"),
                                    QStringLiteral("--companions"),
                                    dir};
        Result dry = runCli(arguments + QStringList{QStringLiteral("--dry-run")});
        QCOMPARE(dry.status, 0);
        QCOMPARE(asPreview(dry.out), w.previewLines);
        Result run = runCli(arguments);
        QCOMPARE(run.status, 0);
        const QMap<QString, QByteArray> made = contents(out);
        QCOMPARE(QStringList(made.keys()),
                 (QStringList{"2001-02-03 04.05.06.JPG", "2001-02-03 04.05.06.xmp",
                              "2001-02-04 04.05.06.JPG", "2001-02-04 04.05.06.JPG.xmp",
                              "2024-05-01 10.00.00.MP4", "IMG_0003.JPG", "IMG_0003.aae"}));
        QCOMPARE(made.value(QStringLiteral("2001-02-04 04.05.06.JPG.xmp")),
                 QByteArray("sidecar IMG_0002.JPG.xmp"));
        // Companion lines are indented below their photo's.
        QCOMPARE(dry.out.filter(QRegularExpression(QStringLiteral("^    /"))).size(), 3);
        // In another time zone the kept TagDump of the video is not used.
        qputenv("TZ", "America/New_York");
        Result elsewhere = runCli(arguments + QStringList{QStringLiteral("--dry-run")});
        QCOMPARE(elsewhere.status, 0);
        QVERIFY2(elsewhere.out.filter(QStringLiteral("/2024-04-30 21.00.00.MP4")).size() == 1,
                 qPrintable(elsewhere.out.join(QLatin1Char('\n'))));
        qputenv("TZ", "Asia/Tokyo");

        // Without the options, in the same window and on the command line's disk cache.
        WriteNamingOptions(w.fake.settings,
                           NamingOptions(OnCollision::Replace, WhenMissing::Original));
        w.previewLines.clear();
        QTest::mouseClick(w.window.button(2), Qt::LeftButton);
        Result plain = runCli(QStringList{
            QStringLiteral("--output"), out, QStringLiteral("--tag"), QStringLiteral("Create Date"),
            QStringLiteral("--when-missing=original"), QStringLiteral("--dry-run"), dir});
        QCOMPARE(plain.status, 0);
        QCOMPARE(asPreview(plain.out), w.previewLines);
        QCOMPARE(asPreview(plain.out).size(), 7);
        QVERIFY2(plain.out.filter(QStringLiteral("/2001-02-03 04-05-06.JPG")).size() == 1 &&
                     plain.out.filter(QStringLiteral("/2024-05-01 01-00-00.MP4")).size() == 1,
                 qPrintable(plain.out.join(QLatin1Char('\n'))));
        QCOMPARE(QDir(at(QStringLiteral("cli-cache/velmora")))
                     .entryList({QStringLiteral("listings*")}, QDir::Files)
                     .size(),
                 2); // the plain listings and those read with the options
    }

    // A date format that puts "/" in a name: the file is refused, nothing is
    // written outside the output folder or in a folder below it.
    void dateFormatCannotLeaveTheFolder()
    {
        const QString dir = at(QStringLiteral("slashed"));
        const QString out = at(QStringLiteral("slashed-out/inner"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir().mkpath(out));
        const QString file = dir + QStringLiteral("/a.jpg");
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/harbour_sunset.jpg"), file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        writeTag(file, QStringLiteral("-DateTimeOriginal=2001:02:03 04:05:06"));
        for (const char *format : {"../%Y", "%Y/%m", "/%Y", ".."}) {
            Result run =
                runCli({QStringLiteral("--output"), out, QStringLiteral("--tag"),
                        QStringLiteral("Date/Time Original"), QStringLiteral("--date-format"),
                        QString::fromLatin1(format), file});
            const QString report = run.out.join(QLatin1Char('\n'));
            if (QByteArray(format) == "..") {
                // ".." + ".jpg" is a name like any other.
                QCOMPARE(run.status, 0);
                QVERIFY(QFile::remove(out + QStringLiteral("/...jpg")));
                continue;
            }
            QCOMPARE(run.status, 1);
            QVERIFY2(report.contains(file), qPrintable(report));
            QCOMPARE(QDir(at(QStringLiteral("slashed-out")))
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"inner"});
            QVERIFY(contents(at(QStringLiteral("slashed-out"))).isEmpty());
        }
    }

    // The same format with a replacement: the dry run shows the name the run
    // then writes, inside the output folder; a replacement that is not one
    // character a name can hold is bad usage.
    void dateFormatSlashReplaced()
    {
        const QString dir = at(QStringLiteral("replaced"));
        const QString out = at(QStringLiteral("replaced-out"));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/a.jpg");
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/harbour_sunset.jpg"), file));
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        writeTag(file, QStringLiteral("-DateTimeOriginal=2001:02:03 04:05:06"));
        const QStringList arguments{QStringLiteral("--output"),
                                    out,
                                    QStringLiteral("--tag"),
                                    QStringLiteral("Date/Time Original"),
                                    QStringLiteral("--date-format"),
                                    QStringLiteral("%Y/%m"),
                                    QStringLiteral("--replace-unsafe"),
                                    QStringLiteral("_"),
                                    file};
        Result dry = runCli(arguments + QStringList{QStringLiteral("--dry-run")});
        QCOMPARE(dry.status, 0);
        QVERIFY2(dry.out.contains(file + QStringLiteral(": copy -> ") + out +
                                  QStringLiteral("/2001_02.jpg")),
                 qPrintable(dry.out.join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(out));
        Result run = runCli(arguments);
        QCOMPARE(run.status, 0);
        QCOMPARE(contents(out).keys(), QStringList{QStringLiteral("2001_02.jpg")});

        for (const char *bad : {"__", "/", ""}) {
            QStringList badArguments = arguments;
            badArguments[7] = QString::fromLatin1(bad);
            Result usage = runCli(badArguments);
            QCOMPARE(usage.status, 2);
            QVERIFY2(usage.err.contains(QStringLiteral("--replace-unsafe")), qPrintable(usage.err));
        }
        QCOMPARE(contents(out).keys(), QStringList{QStringLiteral("2001_02.jpg")});
    }

    void exitStatus()
    {
        const QString longName = m_photos + QStringLiteral("/sub/long.jpg");
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/harbour_sunset.jpg"), longName));
        writeTag(longName, QStringLiteral("-Artist=") + QString(300, QLatin1Char('x')));
        Result notAll = runCli({QStringLiteral("--output"), at(QStringLiteral("long-out")),
                                QStringLiteral("--tag"), QStringLiteral("Artist"), longName});
        QCOMPARE(notAll.status, 1);
        QCOMPARE(notAll.out.value(0), QStringLiteral("1 file was not copied:"));
        QCOMPARE(notAll.out.constLast(), QStringLiteral("Summary: 1 file: 1 not copied."));
        QVERIFY2(notAll.out.join(QLatin1Char('\n')).contains(longName),
                 qPrintable(notAll.out.join(QLatin1Char('\n'))));
        QVERIFY(contents(at(QStringLiteral("long-out"))).isEmpty());

        // An output folder that is a file; a missing one would be made.
        Result noFolder = runCli({QStringLiteral("--output"), longName, QStringLiteral("--tag"),
                                  QStringLiteral("Artist"), longName});
        QCOMPARE(noFolder.status, 2);
        QVERIFY2(
            noFolder.err.contains(QStringLiteral("the output folder is not a folder: ") + longName),
            qPrintable(noFolder.err));

        Result usage = runCli({QStringLiteral("--tag"), QStringLiteral("Artist"), longName});
        QCOMPARE(usage.status, 2);
        QVERIFY(usage.err.contains(QStringLiteral("--output")));
    }

    // A listed path that does not exist stops the run before anything is
    // copied, even the files listed before it.
    // Without a display and without a command-line action the program says so
    // in one line and how to get help, instead of aborting in the window system.
    void withoutADisplayTheWindowSaysSo()
    {
        for (const QStringList &arguments : {QStringList{}, QStringList{m_photos}}) {
            const Result result = runCli(arguments);
            QCOMPARE(result.status, 1);
            QVERIFY(result.out.isEmpty());
            QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
            QVERIFY2(result.err.contains(QStringLiteral("no display")) &&
                         result.err.contains(QStringLiteral("velmora --help")),
                     qPrintable(result.err));
        }
    }

    void missingPathCopiesNothing()
    {
        const QString out = at(QStringLiteral("missing-path-out"));
        QVERIFY(QDir().mkpath(out));
        const QString missing = at(QStringLiteral("photos/nowhere.jpg"));
        Result run = runCli({QStringLiteral("--output"), out, QStringLiteral("--tag"),
                             QStringLiteral("Camera Model Name"),
                             m_photos + QStringLiteral("/harbour_sunset.jpg"), missing});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(QStringLiteral("no such file or folder: ") + missing),
                 qPrintable(run.err));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // A photo whose sidecar does not fit on the card: the photo is copied, the
    // sidecar is reported as not copied and the status is 1.
    void companionThatFailsIsNotCopied()
    {
        auto card = test::TestMount::tmpfs(QStringLiteral("size=1m"));
        if (!card->ok())
            QSKIP(qPrintable(card->skipReason()));
        const QString dir = at(QStringLiteral("with-sidecar"));
        QVERIFY(QDir().mkpath(dir));
        const QString photo = dir + QStringLiteral("/IMG_0001.JPG");
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/harbour_sunset.jpg"), photo));
        const QString sidecar = dir + QStringLiteral("/IMG_0001.xmp");
        {
            QFile file(sidecar);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(2 << 20, 'x')), qint64(2 << 20));
        }

        Result run = runCli({QStringLiteral("--output"), card->path(), QStringLiteral("--tag"),
                             QStringLiteral("File Name"), QStringLiteral("--companions"), photo});

        const QString report = run.out.join(QLatin1Char('\n'));
        QCOMPARE(run.status, 1);
        QVERIFY2(report.contains(QStringLiteral("1 file was not copied:\n  ") + sidecar +
                                 QStringLiteral(": the copy failed (No space left on device)")),
                 qPrintable(report));
        QCOMPARE(QDir(card->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"IMG_0001.JPG.JPG"});
    }

    // The copy is made but the flush at the end fails: the report says so and
    // the status is 1, not 0.
    void failedFlushExitsOne()
    {
        auto card = test::TestMount::unflushable();
        if (!card->ok())
            QSKIP(qPrintable(card->skipReason()));
        // Big enough to need blocks of the card that were never written out.
        const QString photo = at(QStringLiteral("big.jpg"));
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_SAMPLES_DIR "/harbour_sunset.jpg"), photo));
        {
            QFile file(photo);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(QByteArray(1 << 20, '\0')), qint64(1 << 20));
        }
        Result run = runCli({QStringLiteral("--output"), card->path(), QStringLiteral("--tag"),
                             QStringLiteral("File Name"), photo});
        const QString report = run.out.join(QLatin1Char('\n'));
        QCOMPARE(run.status, 1);
        QVERIFY2(report.contains(QStringLiteral("flushing the output folder failed")),
                 qPrintable(report));
        QVERIFY(QFile::exists(card->path() + QStringLiteral("/big.jpg.jpg")));
    }
};

QTEST_MAIN(TestCliAgainstWindow)
#include "tst_cli_window.moc"
