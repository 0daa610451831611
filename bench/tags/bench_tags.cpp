// Metadata reading speed: Velmora's extraction against one ExifTool process per
// file and against ExifTool reading every file in one stay-open process, all on
// the same generated JPEGs in the same run. Also the second pass that the rename
// preview makes (answered from memory), the memory kept per file, and a new
// user's first extraction of the sample files.
//
// Usage: bench_tags [file count, default 1000]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchCommon.h"
#include "support/TaggedJpegs.h"
#include "app/Form1.h"
#include "app/MainContext.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolReader.h"
#include "app/TagActions.h"

using namespace velmora;

namespace
{

// ExifTool alone: every file requested at once on one stay-open process.
double floorSeconds(const QString &exiftool, const QStringList &paths)
{
    // Every request is written in one go, each followed by -execute and a number counting from 1.
    // The timer stops when the output ends with the ready marker of the last number: for 1000
    // paths, "{ready1000}\n".
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(exiftool, {QStringLiteral("-stay_open"), QStringLiteral("True"),
                             QStringLiteral("-@"), QStringLiteral("-")});
    QByteArray requests;
    // A path for which ExifToolFileArgumentLine gives nothing still gets its -execute line, so the
    // numbering and the awaited marker stay in step with paths.size().
    for (int i = 0; i < paths.size(); ++i)
        requests += ExifToolFileArgumentLine(paths[i]).value_or(QByteArray()) + "-execute" +
                    QByteArray::number(i + 1) + "\n";
    process.write(requests);
    const QByteArray last = "{ready" + QByteArray::number(paths.size()) + "}\n";
    QByteArray tail;
    // Only the last 64 bytes of output are kept, which is enough to match the short marker while
    // little is held in memory. The loop also ends when no output arrives for 60 s.
    while (!tail.endsWith(last) && process.waitForReadyRead(60000))
        tail = (tail + process.readAllStandardOutput()).right(64);
    // The time is taken before ExifTool is told to quit, so the shutdown is not counted.
    const double seconds = timer.nsecsElapsed() / 1e9;
    process.write("-stay_open\nFalse\n");
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return seconds;
}

// The original way: one ExifTool process per file, waited for.
double perProcessSeconds(const QString &exiftool, const QStringList &paths)
{
    // Each file pays for a whole process start and exit. The output is read and thrown away, and
    // each wait is capped at 60 s.
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(exiftool, {path});
        process.waitForFinished(60000);
        process.readAllStandardOutput();
    }
    return timer.nsecsElapsed() / 1e9;
}

struct Extraction {
    double seconds;
    int tags;
};

// Only RunExtraction is timed; the tag count is read once it returns.
Extraction extract(MainContext &context, TagActions &actions)
{
    QElapsedTimer timer;
    timer.start();
    actions.RunExtraction();
    return {timer.nsecsElapsed() / 1e9, context.possibleTags.count()};
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A count that is not a number reads as 0, which the check below rejects.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty() || count <= 0) {
        std::fprintf(stderr, "needs exiftool on PATH and a positive file count\n");
        return 2;
    }
    QTemporaryDir data;
    QElapsedTimer made;
    made.start();
    const QStringList paths = bench::MakeTaggedJpegs(data.path(), count, exiftool);
    if (paths.size() != count) {
        std::fprintf(stderr, "could not make the JPEGs\n");
        return 2;
    }
    std::printf("made %d JPEGs with distinct tags in %.1f s\n", count, made.nsecsElapsed() / 1e9);

    fake::FakePlatform fakes;
    QTemporaryDir temp;
    fakes.folders.env.insert(QStringLiteral("TEMP"), temp.path());
    fakes.folders.executables.insert(QStringLiteral("exiftool"), exiftool);
    fakes.folders.program = QStringLiteral(VELMORA_SOURCE_DIR);

    // Velmora: extraction, then a second pass over unchanged files.
    const long rssBefore = bench::StatusKb("VmRSS");
    ExifToolReader reader(fakes.folders, fakes.events);
    MainContext context(fakes.platform, reader);
    TagActions actions(context);
    context.fileList.append(paths);
    const Extraction first = extract(context, actions);
    // Taken between the passes; its difference from the final count is the number of requests the
    // second pass sent.
    const auto sent = reader.requestsSent();
    const Extraction second = extract(context, actions);
    const long rssAfter = bench::StatusKb("VmRSS");

    const double floor = floorSeconds(exiftool, paths);
    const double perProcess = perProcessSeconds(exiftool, paths);

    std::printf("\nreading %d files (seconds, ms per file):\n", count);
    std::printf("  one exiftool process per file : %8.2f  %7.2f\n", perProcess,
                perProcess * 1000 / count);
    std::printf("  exiftool stay-open, all at once (floor): %6.2f  %7.2f\n", floor,
                floor * 1000 / count);
    std::printf("  Velmora extraction            : %8.2f  %7.2f   (%d tag names, %lld requests)\n",
                first.seconds, first.seconds * 1000 / count, first.tags,
                static_cast<long long>(sent));
    std::printf("  Velmora again, files unchanged: %8.2f  %7.2f   (%lld more requests)\n",
                second.seconds, second.seconds * 1000 / count,
                static_cast<long long>(reader.requestsSent() - sent));
    // For example, 300 s per process against 5 s for Velmora prints 60.0x.
    std::printf("\n  per-process / Velmora = %.1fx faster (target >= 30x)\n",
                perProcess / first.seconds);
    std::printf("  Velmora / floor       = %.2fx (target <= 1.5x)\n", first.seconds / floor);

    // Bytes per file are scaled to 100,000 files in MiB: 2000 B per file gives about 190.7 MiB.
    const double perFile = double(reader.cachedBytes()) / reader.cachedFiles();
    std::printf(
        "\nmemory: %d listings kept in %.1f KiB (%.0f bytes per file, %.1f MiB for 100,000 files);"
        " RSS grew %ld KiB\n",
        reader.cachedFiles(), reader.cachedBytes() / 1024.0, perFile, perFile * 100000 / 1048576.0,
        rssAfter - rssBefore);

    // A new user: the sample files through the main window, cold reader.
    {
        // A separate fake platform and a new reader, so nothing kept by the first reader is
        // reused. TEMP and the desktop point at a new temporary folder.
        fake::FakePlatform fresh;
        QTemporaryDir home;
        fresh.folders = fakes.folders;
        fresh.folders.env.insert(QStringLiteral("TEMP"), home.path());
        fresh.folders.desktop = home.path();
        ExifToolReader coldReader(fresh.folders, fresh.events);
        MainContext sampleContext(fresh.platform, coldReader);
        Form1 form(sampleContext);
        form.Form_Load();
        form.button(4)->click();
        // The timer starts after Form_Load and the click on button(4), so only the click on
        // button(9) is measured, up to the point it returns.
        QElapsedTimer timer;
        timer.start();
        form.button(9)->click();
        std::printf("\nsamples: %d files, %d tag names listed %.2f s after the click (cold start "
                    "of ExifTool)\n",
                    sampleContext.fileList.count(), sampleContext.possibleTags.count(),
                    timer.nsecsElapsed() / 1e9);
    }
    return 0;
}
