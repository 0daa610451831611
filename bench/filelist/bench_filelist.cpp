// Adding a folder tree of 100,000 files to the FileList through the folder walk,
// timed against `find DIR -type f` over the same tree in the same run, with the
// peak memory of the process.
//
//   bench_filelist [rounds=5] [parent folder of the generated tree]
//
// The tree: 10 x 10 x 10 folders, 100 empty files in each of the 1,000 deepest
// ones. Each round runs find and the walk once each, in turn, on a warm cache.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "platform/fake/FakePlatform.h"

using namespace velmora;

namespace
{

// Ten folders on each of three levels give 10 x 10 x 10 = 1,000 deepest folders; with 100 files
// each that is the 100,000 files every round must find and add.
constexpr int kFanOut = 10;
constexpr int kFilesPerFolder = 100;

// ru_maxrss is this process's peak resident size, in kilobytes on Linux, so it never goes down and
// a later reading covers everything before it.
long maxRssKb()
{
    struct rusage usage {
    };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// QDir::mkpath makes the missing parents too, so the loop alone makes root, its 10 children, 100
// grandchildren and the 1,000 deepest folders. It stops at the first failure and returns false,
// leaving a partial tree for QTemporaryDir to remove.
bool makeTree(const QString &root)
{
    for (int a = 0; a < kFanOut; ++a)
        for (int b = 0; b < kFanOut; ++b)
            for (int c = 0; c < kFanOut; ++c) {
                const QString folder = QStringLiteral("%1/%2/%3/%4").arg(root).arg(a).arg(b).arg(c);
                if (!QDir().mkpath(folder))
                    return false;
                for (int i = 0; i < kFilesPerFolder; ++i) {
                    // Names run IMG_0000.jpg to IMG_0099.jpg, zero-padded to four digits, and
                    // match the walk's "*.*" pattern.
                    const QByteArray path = QFile::encodeName(
                        folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
                    // Plain open and close keep each file empty, so making the tree costs no data
                    // writes.
                    const int fd =
                        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0)
                        return false;
                    ::close(fd);
                }
            }
    return true;
}

// Milliseconds for find to print every file; -1 when it fails.
double timeFind(const QString &root, qsizetype &lines)
{
    // The timer starts before find is started, so process start-up and reading its output are in
    // the figure, as the walk's own set-up is in its figure.
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    // A timeout of -1 waits without limit; a nonzero exit, for example from an unreadable folder,
    // fails the round.
    if (!find.waitForFinished(-1) || find.exitCode() != 0)
        return -1;
    const QByteArray out = find.readAllStandardOutput();
    const double ms = timer.nsecsElapsed() / 1e6;
    // One path per line, since the generated names hold no newline.
    lines = out.count('\n');
    return ms;
}

double timeWalk(const QString &root, int &added)
{
    fake::FakeEventPump events;
    // A fresh model for each round, so its count holds only this round's files.
    FileListModel list;
    QElapsedTimer timer;
    timer.start();
    const FolderTreeResult result = AddFolderTree(root, QStringLiteral("*.*"), list, {events});
    const double ms = timer.nsecsElapsed() / 1e6;
    added = result.added;
    // -1 tells main that the walk reported errors or that its count disagrees with what the model
    // holds.
    if (!result.errors.empty() || list.count() != added)
        added = -1;
    return ms;
}

// Takes the upper middle for an even count: four values give index 2, the third smallest. main
// always passes at least one value, because rounds is at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A 0 or non-numeric argument makes atoi return 0, which max turns into 1 round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    // QTemporaryDir replaces XXXXXX with a unique name and removes the folder with the tree when
    // it goes out of scope.
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) +
                                     QStringLiteral("/bench-filelist-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench-filelist-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create the temporary folder\n");
        return 1;
    }
    const QString root = dir.filePath(QStringLiteral("tree"));
    const long rssStart = maxRssKb();
    QElapsedTimer made;
    made.start();
    if (!makeTree(root)) {
        std::fprintf(stderr, "cannot create the tree in %s\n", qPrintable(root));
        return 1;
    }
    const int expected = kFanOut * kFanOut * kFanOut * kFilesPerFolder;
    // The folder count includes root: 1 + 10 + 100 + 1,000 = 1,111.
    std::printf("tree: %d files in %d folders under %s, made in %.0f ms\n", expected,
                1 + kFanOut + kFanOut * kFanOut + kFanOut * kFanOut * kFanOut, qPrintable(root),
                made.nsecsElapsed() / 1e6);
    const long rssBefore = maxRssKb();

    std::vector<double> finds, walks, ratios;
    for (int round = 0; round < rounds; ++round) {
        qsizetype lines = 0;
        int added = 0;
        const double f = timeFind(root, lines);
        const double w = timeWalk(root, added);
        // A short count from either side ends the benchmark with exit 1 instead of being timed.
        if (f < 0 || lines != expected || added != expected) {
            std::fprintf(stderr, "round %d: find listed %lld, the walk added %d of %d\n", round + 1,
                         static_cast<long long>(lines), added, expected);
            return 1;
        }
        finds.push_back(f);
        walks.push_back(w);
        // The median of the per-round ratios and the ratio of the medians can differ, so both are
        // printed.
        ratios.push_back(w / f);
        std::printf("round %d: find %.1f ms, walk into FileListModel %.1f ms, ratio %.2f\n",
                    round + 1, f, w, w / f);
    }
    std::printf("median: find %.1f ms, walk %.1f ms, ratio of medians %.2f, median ratio %.2f\n",
                median(finds), median(walks), median(walks) / median(finds), median(ratios));
    // rssBefore minus rssStart is the cost of making the tree; the end figure, a peak, covers
    // every walk.
    std::printf("peak memory (ru_maxrss): %ld kB at start, %ld kB after making the tree, %ld kB at "
                "the end\n",
                rssStart, rssBefore, maxRssKb());
    return 0;
}
