// The whole rename job (extraction, preview, rename run into an empty folder) on
// generated JPEGs with two selected tags, measured in one run against
//  - ExifTool's own one-pass copy-and-rename of the same files into another
//    empty folder, and
//  - the per-file baseline: one ExifTool process per file and per action, started
//    through a one-line script and polled every 100 ms, with a TagDump file.
// Both output folders must hold the same names and byte-identical content.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/MainContext.h"
#include "base/FileRoutines.h"
#include "platform/PlatformFiles.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtPlatform.h"
#include "rename/NameComposition.h"
#include "rename/OutputFolder.h"
#include "app/RenameActions.h"
#include "tags/ExifToolCopy.h"
#include "tags/ExifToolReader.h"
#include "app/TagActions.h"
#include "tags/TagDump.h"
#include "BenchCommon.h"

// posix_spawn takes the environment explicitly; passing environ gives the spawned shell this
// process's environment, including TEMP once main sets it.
extern char **environ;

using namespace velmora;

namespace
{

// Defaults: 1,000 generated JPEGs, the first 100 of them for the per-file baseline, 3 rounds; keep
// leaves the temporary folder in place.
struct Options {
    int files = 1000;
    int originalFiles = 100;
    int repeat = 3;
    bool keep = false;
};

// std::exit does not destroy automatic objects, so after a failure the temporary folder of main
// stays on disk whatever keep says, and no results are printed.
void fail(const QString &what)
{
    std::fprintf(stderr, "bench_rename: %s\n", qPrintable(what));
    std::exit(1);
}

QStringList sortedFiles(const QString &folder)
{
    // Hidden files are listed too, and the list is sorted by name, so two folders compare element
    // by element.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Fails when the program cannot start or does not finish (waitForFinished returns false), crashes,
// or exits nonzero; its stderr goes into the message.
void runOrFail(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") +
             QString::fromLocal8Bit(process.readAllStandardError()));
}

// `count` small JPEGs img_0001.jpg ... in `folder`, each with its own capture
// time and one of a few camera models, so that every composed name differs.
// One picture is drawn, copied, and all tags are written by one ExifTool run.
QStringList generateJpegs(const QString &folder, int count)
{
    // The dot-named base picture is read into memory and removed, so it is never among the
    // numbered files in the source folder.
    const QString base = folder + QStringLiteral("/.base.jpg");
    runOrFail(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("160x120"),
                                          QStringLiteral("gradient:#ffb347-#5b2a86"),
                                          QStringLiteral("-quality"), QStringLiteral("80"), base});
    const QByteArray picture = readAll(base);
    QFile::remove(base);
    // The model is picked by i % 4, so consecutive files cycle through the four models.
    const char *const models[] = {"Canon EOS 80D", "QM-1 Mark II", "Pixel 7", "X100V"};
    QStringList paths;
    QByteArray arguments;
    for (int i = 1; i <= count; ++i) {
        const QString path = folder + QStringLiteral("/img_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size())
            fail(QStringLiteral("cannot write ") + path);
        paths << path;
        // s = i x 7 gives each file its own time: i = 1000 gives 7,000 s, written as 01:56:40.
        const int s = i * 7; // seconds after the start of the day
        // Each file adds one block ending in -execute, so one ExifTool process reading the
        // argument file with -@ writes every file as a separate command; -overwrite_original keeps
        // no backup copies beside the JPEGs.
        arguments += QStringLiteral("-DateTimeOriginal=2021:08:31 %1:%2:%3\n-Model=%4\n"
                                    "-overwrite_original\n%5\n-execute\n")
                         .arg(s / 3600, 2, 10, QLatin1Char('0'))
                         .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(s % 60, 2, 10, QLatin1Char('0'))
                         .arg(QLatin1String(models[i % 4]), path)
                         .toUtf8();
    }
    // The argument file sits in the parent of the source folder, so it is not among the files that
    // ExifTool's one pass later reads from that folder.
    const QString argFile = folder + QStringLiteral("/../generate.args");
    QFile file(argFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(arguments) != arguments.size())
        fail(QStringLiteral("cannot write ") + argFile);
    file.close();
    runOrFail(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-@"), argFile});
    return paths;
}

// One ExifTool run for one file, as the per-file baseline makes it.
class PerFileRun
{
public:
    PerFileRun(QString workFolder, QString exiftool)
        : m_work(std::move(workFolder)), m_exiftool(std::move(exiftool))
    {
    }

    // Deletes the working files, writes the one-line script, runs it and polls
    // every 100 ms until it ends, reads the TagDump file back, deletes the files.
    std::optional<QString> readTagDump(const QString &path)
    {
        // The same two fixed names serve every call; removing them first means a dump left from an
        // earlier file is never read back.
        const QString script = m_work + QStringLiteral("/dump.sh");
        const QString tagDump = m_work + QStringLiteral("/dump.txt");
        QFile::remove(script);
        QFile::remove(tagDump);
        {
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly))
                fail(QStringLiteral("cannot write ") + script);
            // Generated names only: no quoting problems in this baseline.
            file.write("\"" + QFile::encodeName(m_exiftool) + "\" \"" + QFile::encodeName(path) +
                       "\" > \"" + QFile::encodeName(tagDump) + "\"");
        }
        runAndWait(script);
        std::optional<QString> text;
        // An unset result only means no dump file appeared; an existing empty dump gives the text
        // "empty file", so it still counts as read.
        if (QFile::exists(tagDump)) {
            QString read = QString::fromUtf8(readAll(tagDump));
            text = read.isEmpty() ? QStringLiteral("empty file") : read;
        }
        QFile::remove(script);
        QFile::remove(tagDump);
        return text;
    }

private:
    // Starts /bin/sh with the script and returns at once, silently, if that fails. Each WNOHANG
    // check is followed by a 100 ms sleep between two processEvents calls, even when the shell has
    // already ended, so every run costs at least 100 ms.
    static void runAndWait(const QString &script)
    {
        const QByteArray native = QFile::encodeName(script);
        char sh[] = "/bin/sh";
        char *argv[] = {sh, const_cast<char *>(native.constData()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
            return;
        for (;;) {
            int status = 0;
            const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
            QCoreApplication::processEvents();
            ::usleep(100 * 1000);
            QCoreApplication::processEvents();
            if (ended)
                return;
        }
    }

    QString m_work;
    QString m_exiftool;
};

// Seconds per phase; flush is measured inside the rename run and is part of run, not added to it.
struct VelmoraTimes {
    double extraction = 0, preview = 0, run = 0;
    double flush = 0; // the part of the run that flushes the output folder to the disk
};

// The whole job through the actions the buttons run, with a fresh reader (so
// nothing is remembered from an earlier round): extraction, ticking the two
// tags, preview, rename run.
VelmoraTimes runVelmora(Platform &platform, fake::FakePlatform &fakes, IFolders &folders,
                        IEventPump &events, const QStringList &paths, const QString &outFolder)
{
    VelmoraTimes times;
    size_t previewLines = 0;
    // Cleared so the check after the run sees only this round's message boxes.
    fakes.messageBox.shown.clear();
    ExifToolReader reader(folders, events);
    MainContext context(platform, reader);
    TagActions tagActions(context);
    RenameActions renameActions(context);
    // Stands in for the preview window: showing it only records how many lines the preview
    // produced.
    struct CountingWindow : IPreviewWindow {
        PreviewResultModel model;
        size_t *lines;
        explicit CountingWindow(size_t *l) : lines(l) {}
        PreviewResultModel &results() override { return model; }
        void setSummary(const QString &) override {}
        void showModal() override { *lines = model.lines().size(); }
    };
    renameActions.setPreviewWindowFactory(
        [&] { return std::make_unique<CountingWindow>(&previewLines); });
    // Wraps the output folder sync to time it and passes its result on unchanged.
    renameActions.setFolderSync([&](const OutputFolder &folder) {
        QElapsedTimer flushTimer;
        flushTimer.start();
        const QString result = folder.sync();
        times.flush = bench::Seconds(flushTimer);
        return result;
    });
    context.fileList.append(paths);
    context.outputFolder.setText(outFolder);

    QElapsedTimer timer;
    timer.start();
    tagActions.RunExtraction();
    times.extraction = bench::Seconds(timer);
    // Finds each tag's row by name (the last row wins if a name repeats) and ticks it, rebuilding
    // the selected tags after each tick as the window does.
    for (const QString &tag : {bench::kTagA, bench::kTagB}) {
        int row = -1;
        for (int i = 0; i < context.possibleTags.count(); ++i)
            if (context.possibleTags.nameAt(i) == tag)
                row = i;
        if (row < 0)
            fail(QStringLiteral("extraction found no tag \"%1\" (%2 tags found)")
                     .arg(tag)
                     .arg(context.possibleTags.count()));
        context.possibleTags.setChecked(row, true);
        tagActions.RebuildSelectedTags();
    }
    // The order must be kTagA then kTagB, because the composed names join the values in that
    // order.
    if (context.selectedTags.names() != QStringList{bench::kTagA, bench::kTagB})
        fail(QStringLiteral("the selected tags are not the two ticked ones"));
    timer.restart();
    renameActions.RunPreview();
    times.preview = bench::Seconds(timer);
    timer.restart();
    renameActions.RunRename();
    times.run = bench::Seconds(timer);
    // Exactly one message box, beginning "Done.", must follow the run; an error box or any extra
    // box fails the benchmark.
    if (fakes.messageBox.shown.size() != 1 ||
        !fakes.messageBox.shown[0].text.startsWith(QLatin1String("Done.\n")))
        fail(QStringLiteral("the run ended with: ") +
             fakes.messageBox.texts().join(QLatin1String(" | ")));
    if (previewLines != size_t(paths.size()))
        fail(QStringLiteral("the preview showed %1 lines").arg(previewLines));
    return times;
}

// Both folders hold the same names, every file byte for byte the same.
void checkSameOutputs(const QString &velmoraOut, const QString &exiftoolOut, int files)
{
    // Both folder strings end in "/", so joining a name gives its path.
    const QStringList velmoraNames = sortedFiles(velmoraOut);
    if (velmoraNames.size() != files)
        fail(QStringLiteral("Velmora wrote %1 files").arg(velmoraNames.size()));
    if (velmoraNames != sortedFiles(exiftoolOut))
        fail(QStringLiteral("the output folders hold different names"));
    for (const QString &name : velmoraNames)
        if (readAll(velmoraOut + name) != readAll(exiftoolOut + name))
            fail(QStringLiteral("different content: ") + name);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    // toInt gives 0 for non-numeric text; only repeat is raised to at least 1.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--files") && i + 1 < args.size())
            options.files = args[++i].toInt();
        else if (args[i] == QLatin1String("--original-files") && i + 1 < args.size())
            options.originalFiles = args[++i].toInt();
        else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            options.repeat = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep"))
            options.keep = true;
        else
            fail(QStringLiteral(
                "usage: bench_rename [--files N] [--original-files M] [--repeat K] [--keep]"));
    }
    // The baseline sample never exceeds the generated files.
    options.originalFiles = std::min(options.originalFiles, options.files);

    QTemporaryDir root;
    root.setAutoRemove(!options.keep);
    if (!root.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString sourceFolder = root.path() + QStringLiteral("/src");
    const QString velmoraOut = root.path() + QStringLiteral("/out-velmora/");
    const QString exiftoolOut = root.path() + QStringLiteral("/out-exiftool/");
    const QString originalOut = root.path() + QStringLiteral("/out-original/");
    const QString originalWork = root.path() + QStringLiteral("/work-original");
    for (const QString &folder : {sourceFolder, velmoraOut, exiftoolOut, originalOut, originalWork})
        QDir().mkpath(folder);
    // Velmora's private working folder lives in the benchmark's own folder.
    qputenv("TEMP", QFile::encodeName(root.path()));

    std::printf("generating %d JPEGs ...\n", options.files);
    const QStringList paths = generateJpegs(sourceFolder, options.files);
    if (paths.size() != options.files)
        fail(QStringLiteral("the generator made %1 files, not %2")
                 .arg(paths.size())
                 .arg(options.files));

    QtFolders folders;
    QtClock clock;
    QtEventPump events;
    // exiftool is found once here and used both by the one-pass run and by every baseline script.
    const QString exiftool = folders.findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        fail(QStringLiteral("exiftool is not installed"));

    // --- Velmora's whole job and ExifTool's one pass, alternated so that both
    // see the same load on this shared machine; the medians are compared.
    fake::FakePlatform fakes;
    // Dialogs, settings and message boxes are scripted fakes; clock, folders and event pump are
    // real, as in the window.
    Platform platform{fakes.messageBox, fakes.inputPrompt,
                      fakes.fileDialog, fakes.folderPicker,
                      fakes.settings,   fakes.desktop,
                      fakes.random,     clock,
                      folders,          events};
    // Done once before the rounds, outside every timer.
    InstallExifToolCopy(folders, events, LoadExifToolProgram(folders));
    std::vector<double> extractions, previews, runs, flushes, wholes, onePasses;
    for (int round = 0; round < options.repeat; ++round) {
        // Both output folders are emptied each round, so each job writes into an empty folder.
        for (const QString &folder : {velmoraOut, exiftoolOut}) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
        }
        const VelmoraTimes times = runVelmora(platform, fakes, folders, events, paths, velmoraOut);
        extractions.push_back(times.extraction);
        previews.push_back(times.preview);
        runs.push_back(times.run);
        flushes.push_back(times.flush);
        // The whole job is the three timed phases only; adding the files and setting the output
        // folder happen before the timer starts.
        wholes.push_back(times.extraction + times.preview + times.run);

        QElapsedTimer timer;
        timer.start();
        QProcess one;
        // -o writes renamed copies into the output folder and leaves the sources unchanged; the
        // name expression is the one shared with the rename job.
        one.start(exiftool, {QStringLiteral("-q"), QStringLiteral("-o"), exiftoolOut,
                             QString::fromUtf8(bench::kOnePassName), sourceFolder});
        if (!one.waitForFinished(-1) || one.exitCode() != 0)
            fail(QStringLiteral("exiftool failed: ") +
                 QString::fromLocal8Bit(one.readAllStandardError()));
        onePasses.push_back(bench::Seconds(timer));
        // Checked every round, so a round that writes different output ends the benchmark.
        checkSameOutputs(velmoraOut, exiftoolOut, options.files);
        std::printf("  round %d: whole job %.3f s, ExifTool one pass %.3f s (%.2fx)\n", round + 1,
                    wholes.back(), onePasses.back(), wholes.back() / onePasses.back());
    }
    const double extraction = bench::Median(extractions);
    const double preview = bench::Median(previews);
    const double run = bench::Median(runs);
    const double flush = bench::Median(flushes);
    const double velmora = bench::Median(wholes);
    const double onePass = bench::Median(onePasses);

    // --- The per-file baseline, on the first M files: per file and per action one
    // ExifTool process, polled every 100 ms.
    PerFileRun original(originalWork, exiftool);
    // The first M generated files, M being at most the file count.
    const QStringList sample = paths.mid(0, options.originalFiles);
    const QStringList tags{bench::kTagA, bench::kTagB};
    QElapsedTimer timer;
    timer.start();
    {
        // Each of the three actions reads every file's TagDump again, so M files cost 3 x M
        // ExifTool runs, each at least 100 ms long because of the polling.
        QSet<QString> names; // extraction
        for (const QString &path : sample)
            if (auto tagDump = original.readTagDump(path))
                for (const TagEntry &entry : ParseTagDump(*tagDump, LinesWithoutColon::Ignore))
                    names.insert(entry.name);
        QStringList lines; // preview
        for (const QString &path : sample)
            if (auto tagDump = original.readTagDump(path))
                lines << DestinationPath(
                    originalOut,
                    ComposeNewName(path, ParseTagDump(*tagDump, LinesWithoutColon::AsEmptyEntries),
                                   tags));
        // The destination is deleted first, then copied over, so a file from an earlier round
        // could not block QFile::copy, which does not overwrite.
        for (const QString &path : sample) { // rename run
            if (auto tagDump = original.readTagDump(path)) {
                const QString destination = DestinationPath(
                    originalOut,
                    ComposeNewName(path, ParseTagDump(*tagDump, LinesWithoutColon::AsEmptyEntries),
                                   tags));
                DeleteFileQuietly(destination, events);
                QFile::copy(path, destination); // the old routine: a plain copy
            }
        }
    }
    const double originalSample = bench::Seconds(timer);

    const QStringList velmoraNames = sortedFiles(velmoraOut);
    // The baseline composes names as Velmora does, so each of its files is compared with the file
    // of the same name in Velmora's output.
    for (const QString &name : sortedFiles(originalOut))
        if (readAll(velmoraOut + name) != readAll(originalOut + name))
            fail(QStringLiteral("the per-file baseline's copy differs: ") + name);
    // Fewer files than the sample means some dumps were missing or two names collided.
    if (sortedFiles(originalOut).size() != sample.size())
        fail(QStringLiteral("the per-file baseline wrote %1 files")
                 .arg(sortedFiles(originalOut).size()));

    std::printf("\n%d JPEGs, tags \"%s\" and \"%s\"\n", options.files, qPrintable(bench::kTagA),
                qPrintable(bench::kTagB));
    std::printf("medians of %d rounds\n", options.repeat);
    std::printf("  Velmora extraction            %8.3f s\n", extraction);
    std::printf("  Velmora preview               %8.3f s\n", preview);
    std::printf("  Velmora rename run            %8.3f s\n", run);
    std::printf("    of which the final flush    %8.3f s\n", flush);
    std::printf("  Velmora whole job             %8.3f s\n", velmora);
    std::printf("  ExifTool one pass (-o)        %8.3f s\n", onePass);
    std::printf("  per-file baseline, %4d files %8.3f s  (3 actions)\n", int(sample.size()),
                originalSample);
    // With, for example, a whole job of 2 s for 1,000 files (0.002 s each) and a baseline of 35 s
    // for 100 files (0.35 s each), the per-file ratio printed below is 175x.
    std::printf("\n  whole job / ExifTool one pass  %6.2fx   (target <= 0.60x)\n",
                velmora / onePass);
    // Both costs per file, each measured on the files it ran on; nothing scaled up.
    std::printf("  per-file baseline / whole job %6.0fx   per file (target >= 100x)\n",
                (originalSample / double(sample.size())) / (velmora / double(options.files)));
    // Velmora's output was already checked to hold exactly the file count, the same names as
    // ExifTool's one pass and the same bytes.
    std::printf("  outputs: %d names, byte-identical in both folders\n", int(velmoraNames.size()));
    return 0;
}
