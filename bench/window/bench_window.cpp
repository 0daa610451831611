// The whole job as a user gets it: a real main window with a real ExifTool
// reader on the offscreen platform (dialogs answered by the platform fakes, the
// preview window really created, painted and closed), driven through its
// buttons, list and text box; and the same job from the command line
// (`velmora --output DIR --tag ... --no-cache FOLDER`, the real program in a
// process of its own). Measured in the same run, round by round and in the same
// order (window, command line, one pass, read floor, cp), against
//  - ExifTool's own one-pass copy-and-rename of the same files,
//  - the two-core read floor: two ExifTool processes, each reading half of
//    the files, side by side,
//  - cp of the same files,
// each into an empty output folder, each after the disk caches are written back
// and with the source files in the page cache; each output folder is emptied
// once its content is taken, so every run starts with the same free memory.
// Also reported: cp followed by sync (Velmora's job ends with its copies on
// the disk), and the CPU bound: the CPU seconds the read floor and cp used,
// together, over the machine's cores (on two cores, reading alone keeps both
// busy, so the copies' CPU time adds to the job's). The targets hold each job
// to the machine's own bound, from the same round: the command line to
// max(read floor, cp, CPU bound), as it reads and copies at once; the window to
// the read floor plus the faster of cp and its own renaming phase, as the user
// ticks the tags only once every file is read. Velmora's and ExifTool's
// folders must hold the same names with the same sizes and MD5 digests of
// their content. After the rounds, one ExifTool
// process per file and per action (extraction, preview, run), each waited for
// by polling every 100 ms, is timed on the first 100 files, next to the window
// on the same 100 files.
//
// The rename phase without the copying itself: the CPU time of the window's
// thread while "4. Rename Files" runs (the copies run on the copy workers'
// threads, so their reading and writing is not in it), per file.
//
// With --collisions N it measures something else: N tiny files that all get
// one new name, with "Keep all: add a number" against the default (the later
// copy replaces the earlier), in the window and from the command line, in
// interleaved rounds (see runCollisions).
//
// With --memory FOLDER it does something else: one program start, every file
// under FOLDER listed with "1. Add All Files In Folder" and read with the
// extraction, the listings kept in memory and on disk as the program keeps
// them; then the peak memory of the process (VmHWM).
//
// With --million FOLDER it measures the window at scale: every file under
// FOLDER listed, read, and previewed in one program start, with the tests'
// stand-in ExifTool (tests/support/FakeExifTool.h) first on PATH answering every
// file with one real listing (--listing FILE, or ExifTool's listing of the first
// file) and dates of its own; per action the seconds, the longest time the
// event loop did not run and the number of such stalls over 100 ms, with
// where the window's thread was meanwhile (on a CPU, waiting for one, asleep;
// see ThreadAccount), and the peak memory after listing and after reading (see
// runMillion).

#include <QAbstractItemModel>
#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QLocale>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "app/Form1.h"
#include "BenchCommon.h"
#include "BenchWindow.h"
#include "app/MainContext.h"
#include "app/ThumbnailService.h"
#include "rename/PreviewResults.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtPlatform.h"
#include "support/FakeExifTool.h"
#include "support/TaggedJpegs.h"
#include "tags/ExifToolReader.h"
#include "tags/TagDumpStore.h"

extern char **environ;

using namespace velmora;

namespace
{

const char *const kUsage =
    "usage: bench_window [--files N] [--rounds R] [--tiny] [--photos DIR]\n"
    "                    [--per-file N] [--dir DIR] [--keep]\n"
    "                    [--setting KEY=VALUE]... [--cli-arg ARG]...\n"
    "       bench_window --memory FOLDER [--dir DIR] [--keep]\n"
    "       bench_window --million FOLDER [--listing FILE] [--stall-stacks] [--dir DIR] [--keep]\n"
    "       bench_window --collisions N [--rounds R] [--dir DIR] [--keep]";

struct Options {
    int files = 300;
    int rounds = 3;
    bool tiny = false;
    QString photos;    // existing photos to use instead of generating them
    int perFile = 100; // files for the one-process-per-file baseline; 0: none
    QString dir;       // where the files and output folders live
    bool keep = false;
    // Set in the window's settings before it starts (KEY as the settings file
    // names it), and passed to the command line before the folder: a job with
    // other choices than the defaults.
    QList<std::pair<QString, QString>> settings;
    QStringList cliArgs;
    QString memory;           // --memory: the folder listed and read for the peak memory
    QString million;          // --million: the folder listed, read and previewed for the stalls
    QString listing;          // --listing: the one listing the stand-in ExifTool gives
    bool stallStacks = false; // --stall-stacks: the window thread's stack during stalls
    int collisions = 0;       // --collisions: files that all get one name
};

QString g_workingFolder; // kept after a failure, for a look at what went wrong

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "\nbench_window: FAILED: %s\n", qPrintable(what));
    if (!g_workingFolder.isEmpty())
        std::fprintf(stderr, "bench_window: the files are left in %s\n",
                     qPrintable(g_workingFolder));
    std::fflush(stderr);
    std::_Exit(1);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + path);
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        fail(QStringLiteral("cannot write ") + path);
}

QStringList sortedFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void freshFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot make ") + folder);
}

// Written-back caches before every measured run, so that no run pays for the
// writes of the one before; and every source file read once, so that every run
// starts with them in the page cache: a round writes four copies of them, which
// may push some out, and the run after a full read of them would otherwise
// start warmer than the others.
void settle(const QStringList &sources)
{
    ::sync();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QString &path : sources) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read ") + path);
        while (file.read(buffer.data(), buffer.size()) > 0) {
        }
    }
}

// Runs a program to its end; fails loudly unless it ends with 0.
double runTimed(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(program + QStringLiteral(" failed: ") +
             QString::fromLocal8Bit(process.readAllStandardError()));
    return bench::Seconds(timer);
}

// CPU seconds (user + system) used so far by this process, and by its children
// that have ended and been waited for (their own children included).
struct CpuUse {
    double self = 0;
    double children = 0;
};

CpuUse cpuUse()
{
    return {bench::CpuSeconds(RUSAGE_SELF), bench::CpuSeconds(RUSAGE_CHILDREN)};
}

// The CPU seconds that `run` used, in this process and its children.
template <typename Run> double cpuOf(Run &&run)
{
    const CpuUse before = cpuUse();
    run();
    const CpuUse after = cpuUse();
    return after.self - before.self + after.children - before.children;
}

// An argument file naming `paths`, one per line, in ExifTool's form.
QString writeArgumentFile(const QString &path, const QStringList &paths)
{
    QByteArray text;
    for (const QString &file : paths) {
        const std::optional<QByteArray> line = ExifToolFileArgumentLine(file);
        if (!line)
            fail(QStringLiteral("ExifTool cannot be handed ") + file);
        text += *line;
    }
    writeFile(path, text);
    return path;
}

// ---------------------------------------------------------------------------
// Velmora through its window.

struct WindowTimes {
    double startUp = 0; // not part of the job
    double listing = 0, extraction = 0, choosing = 0, preview = 0, rename = 0, whole = 0;
    double renameThreadCpu = 0; // the window's thread during the renaming
    int progressPaints = 0;     // during the job
};

// Watches the job: closes the preview window once its list has been painted
// and keeps what it showed; counts the progress bar's repaints.
class JobWatcher : public QObject
{
public:
    explicit JobWatcher(QWidget *progressBar) : m_progressBar(progressBar) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == m_progressBar)
            ++progressPaints;
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("Form2")) {
            m_dialog = qobject_cast<QDialog *>(watched);
            if (!m_dialog)
                return false;
            ++shown;
            m_list = m_dialog->findChild<QTreeView *>(QStringLiteral("ListView1"));
            if (!m_list)
                fail(QStringLiteral("the preview window has no result list"));
            const QAbstractItemModel *model = m_list->model();
            lines.clear();
            for (int row = 0; row < model->rowCount(); ++row)
                lines << model->index(row, 0).data().toString();
            // Closed when painted; a window that never paints is closed anyway
            // and reported.
            QPointer<QDialog> dialog = m_dialog;
            QTimer::singleShot(10000, dialog, [this, dialog] {
                if (dialog && dialog->isVisible()) {
                    unpainted = true;
                    dialog->close();
                }
            });
        } else if (event->type() == QEvent::Paint && m_list && watched == m_list->viewport()) {
            painted = true;
            QPointer<QDialog> dialog = m_dialog;
            m_list = nullptr;
            QTimer::singleShot(0, dialog, [dialog] {
                if (dialog)
                    dialog->close();
            });
        }
        return false;
    }

    int progressPaints = 0;
    int shown = 0;
    bool painted = false;
    bool unpainted = false;
    QStringList lines;

private:
    QWidget *m_progressBar;
    QPointer<QDialog> m_dialog;
    QTreeView *m_list = nullptr;
};

// Ticks the possible tag `name` by clicking its check box.
void tick(QTreeView *view, const QString &name)
{
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() != name)
            continue;
        view->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = name;
        const QRect box =
            view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
        if (index.data(Qt::CheckStateRole).toInt() != Qt::Checked)
            fail(QStringLiteral("a click on the check box of \"%1\" did not tick it").arg(name));
        return;
    }
    fail(QStringLiteral("extraction found no tag \"%1\" (%2 tags found)")
             .arg(name)
             .arg(model->rowCount()));
}

// One program start and the whole job, as a user does it: the files of
// `sourceFolder` listed with "1. Add All Files In Folder", the tags read, two of
// them ticked, the output folder typed, the preview looked at and closed, the
// renaming run and its final box closed.
double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// As the program starts: the listings kept in memory and in the cache folder.
void keepTagDumpsAsTheProgramDoes(ExifToolReader &reader, IFolders &folders)
{
    const std::optional<QString> cache = TagCacheFolder(folders);
    if (!cache)
        fail(QStringLiteral("no private cache folder"));
    reader.keepTagDumpsIn(*cache);
}

// The main window of `context`, loaded and shown on the offscreen screen.
std::unique_ptr<Form1> openWindow(MainContext &context)
{
    auto window = std::make_unique<Form1>(context);
    window->Form_Load();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        fail(QStringLiteral("the main window was never shown"));
    return window;
}

WindowTimes runWindow(const QString &sourceFolder, int fileCount, const QString &outFolder,
                      const QList<std::pair<QString, QString>> &settings,
                      const QStringList &tags = {bench::kTagA, bench::kTagB})
{
    WindowTimes times;
    bench::WindowPlatform services(sourceFolder, settings);
    auto &[fakes, clock, folders, events, platform] = services;

    QElapsedTimer timer;
    timer.start();
    ExifToolReader reader(folders, events);
    MainContext context(platform, reader);
    auto window = openWindow(context);
    times.startUp = bench::Seconds(timer);
    if (!fakes.messageBox.shown.empty())
        fail(QStringLiteral("the start-up showed: ") + fakes.messageBox.texts().join(u" | "));

    JobWatcher watcher(window->ProgressBar1());
    qApp->installEventFilter(&watcher);
    QElapsedTimer whole;
    whole.start();

    timer.restart();
    QTest::mouseClick(window->button(1), Qt::LeftButton);
    times.listing = bench::Seconds(timer);
    if (context.fileList.count() != fileCount)
        fail(QStringLiteral("the folder walk listed %1 files, not %2")
                 .arg(context.fileList.count())
                 .arg(fileCount));

    timer.restart();
    QTest::mouseClick(window->button(9), Qt::LeftButton);
    times.extraction = bench::Seconds(timer);

    timer.restart();
    for (const QString &tag : tags)
        tick(window->ListView2(), tag);
    if (context.selectedTags.names() != tags)
        fail(QStringLiteral("the selected tags are: ") + context.selectedTags.names().join(u", "));
    QLineEdit *text1 = window->Text1();
    text1->setFocus();
    text1->selectAll();
    QTest::keyClick(text1, Qt::Key_Backspace);
    QTest::keyClicks(text1, outFolder);
    if (context.outputFolder.text() != outFolder)
        fail(QStringLiteral("the output folder reads ") + context.outputFolder.text());
    times.choosing = bench::Seconds(timer);

    timer.restart();
    QTest::mouseClick(window->button(2), Qt::LeftButton);
    times.preview = bench::Seconds(timer);
    if (watcher.shown != 1 || !watcher.painted || watcher.unpainted)
        fail(QStringLiteral("the preview window was shown %1 times, painted: %2")
                 .arg(watcher.shown)
                 .arg(watcher.painted ? "yes" : "no"));
    // A photo's companion files, with that option, are indented lines below it.
    const auto photoLines =
        std::count_if(watcher.lines.begin(), watcher.lines.end(),
                      [](const QString &line) { return !line.startsWith(QLatin1String("    ")); });
    if (photoLines != fileCount)
        fail(QStringLiteral("the preview showed %1 lines for %2 files")
                 .arg(photoLines)
                 .arg(fileCount));
    for (const QString &line : std::as_const(watcher.lines))
        if (!line.contains(QLatin1String(" will be renamed to ")))
            fail(QStringLiteral("preview line: ") + line);

    timer.restart();
    const double cpu = threadCpuSeconds();
    QTest::mouseClick(window->button(8), Qt::LeftButton);
    times.renameThreadCpu = threadCpuSeconds() - cpu;
    times.rename = bench::Seconds(timer);
    times.whole = bench::Seconds(whole);
    qApp->removeEventFilter(&watcher);
    times.progressPaints = watcher.progressPaints;
    if (fakes.messageBox.shown.size() != 1 ||
        !fakes.messageBox.shown[0].text.startsWith(QLatin1String("Done.\n")))
        fail(QStringLiteral("the job showed: ") + fakes.messageBox.texts().join(u" | "));
    // The bar repaints on its own clock: its rest comes within one interval.
    if (!QTest::qWaitFor([&] { return window->ProgressBar1()->value() == 0; }, 1000))
        fail(QStringLiteral("the progress bar stayed at %1").arg(window->ProgressBar1()->value()));

    window->close();
    return times;
}

// ---------------------------------------------------------------------------
// Peak memory: every file under a folder listed and read in one program start.

int runMemory(const QString &folder)
{
    // Counted without keeping the names, so the count adds nothing to the peak.
    int fileCount = 0;
    for (QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++fileCount;
    if (fileCount == 0)
        fail(folder + QStringLiteral(" holds no JPEG"));

    bench::WindowPlatform services(folder);
    auto &[fakes, clock, folders, events, platform] = services;
    ExifToolReader reader(folders, events);
    keepTagDumpsAsTheProgramDoes(reader, folders);
    MainContext context(platform, reader);
    auto window = openWindow(context);
    const long startUp = bench::StatusKb("VmHWM");

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(window->button(1), Qt::LeftButton);
    const double listing = bench::Seconds(timer);
    if (context.fileList.count() != fileCount)
        fail(QStringLiteral("the folder walk listed %1 files, not %2")
                 .arg(context.fileList.count())
                 .arg(fileCount));
    const long listed = bench::StatusKb("VmHWM");

    timer.restart();
    QTest::mouseClick(window->button(9), Qt::LeftButton);
    const double extraction = bench::Seconds(timer);
    const long read = bench::StatusKb("VmHWM");
    if (!fakes.messageBox.shown.empty())
        fail(QStringLiteral("the job showed: ") + fakes.messageBox.texts().join(u" | "));
    if (reader.cachedFiles() != fileCount)
        fail(QStringLiteral("%1 listings kept for %2 files")
                 .arg(reader.cachedFiles())
                 .arg(fileCount));

    std::printf("%d files under %s listed and read in one program start\n", fileCount,
                qPrintable(folder));
    std::printf("  1. files listed   %8.1f s\n", listing);
    std::printf("  2. extraction     %8.1f s   %d tag names, %.0f B kept per listing\n", extraction,
                context.possibleTags.count(),
                double(reader.cachedBytes()) / std::max(1, reader.cachedFiles()));
    std::printf("  peak memory (VmHWM): %.1f MB after start-up, %.1f MB after listing, %.1f MB "
                "after extraction\n",
                startUp / 1024.0, listed / 1024.0, read / 1024.0);
    // Where the resident memory is: what the heap hands out, what it holds free
    // between blocks (fragmentation), and large blocks mapped on their own.
    const struct mallinfo2 heap = ::mallinfo2();
    std::printf("  heap at the end: %.1f MB in use, %.1f MB free inside the heap, %.1f MB in "
                "large mapped blocks\n",
                double(heap.uordblks) / 1048576, double(heap.fordblks) / 1048576,
                double(heap.hblkhd) / 1048576);
    bench::PrintTarget(qPrintable(QStringLiteral("%1 files listed and read: peak memory")
                                      .arg(QLocale::c().toString(fileCount))),
                       {read / 1024.0}, 150, " MB");
    window->close();
    return 0;
}

// ---------------------------------------------------------------------------
// A million files: how long the window's event loop goes without running
// during each long action, and the peak memory.

// Measures the longest time the event loop did not run: a precise timer with a
// short interval notes each time it fires, and a stall is the time between two
// firings (or between the start or the end of the action and the nearest one).
// Timers fire only when the event loop runs, nested loops of the window's
// waits included, so the longest gap is the longest time nothing else could
// run either: no paint, no key, no click.
// With --stall-stacks: where the window's thread is while its event loop does
// not run. A watcher thread sees the monitor's last firing; once it is over
// 100 ms old it has the window's thread write its stack to stderr, every 50 ms
// while the stall lasts (symbols from scripts/bench/stall-stacks.sh).
class StallSampler
{
public:
    static void wake() { s_lastWakeNs = nowNs(); }
    static void watching(bool on) { s_watching = on; }

    StallSampler() : m_window(pthread_self())
    {
        void *frames[4];
        backtrace(frames, 4); // loads the unwinder now, not inside the handler
        struct sigaction action {
        };
        action.sa_handler = [](int) {
            static const char header[] = "--- the window's thread during a stall ---\n";
            ssize_t written = write(2, header, sizeof header - 1);
            (void)written;
            void *stack[64];
            backtrace_symbols_fd(stack, backtrace(stack, 64), 2);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, nullptr);
        m_thread = std::thread([this] {
            qint64 lastSample = 0;
            while (!m_done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const qint64 now = nowNs();
                if (s_watching && now - s_lastWakeNs > 100'000'000 &&
                    now - lastSample > 50'000'000) {
                    lastSample = now;
                    pthread_kill(m_window, SIGPROF);
                }
            }
        });
    }
    ~StallSampler()
    {
        m_done = true;
        m_thread.join();
    }
    StallSampler(const StallSampler &) = delete;
    StallSampler &operator=(const StallSampler &) = delete;

private:
    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static inline std::atomic<qint64> s_lastWakeNs = 0;
    static inline std::atomic<bool> s_watching = false;
    pthread_t m_window;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

// What the window's thread did between two looks: its time on a CPU and
// waiting on the run queue for one (the kernel's schedstat of the thread), its
// page faults and context switches, and the time the hypervisor gave the
// machine's CPUs to others (steal, summed over the CPUs, in 10 ms ticks). A
// stall whose time is mostly on the CPU is the program's own work; mostly on
// the run queue, other threads or processes had the cores; neither, the
// thread slept (a lock, the disk).
struct ThreadAccount {
    qint64 cpuNs = 0;
    qint64 queuedNs = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    long waited = 0;    // voluntary switches: the thread slept on something
    long preempted = 0; // involuntary ones: preempted, or gave its CPU up (sched_yield)
    qint64 stealTicks = 0;

    static ThreadAccount now(int schedstat)
    {
        ThreadAccount a;
        char text[128];
        const ssize_t n = schedstat < 0 ? -1 : pread(schedstat, text, sizeof text - 1, 0);
        if (n > 0) {
            text[n] = 0;
            long long run = 0;
            long long queued = 0;
            if (std::sscanf(text, "%lld %lld", &run, &queued) == 2) {
                a.cpuNs = run;
                a.queuedNs = queued;
            }
        }
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        a.minorFaults = usage.ru_minflt;
        a.majorFaults = usage.ru_majflt;
        a.waited = usage.ru_nvcsw;
        a.preempted = usage.ru_nivcsw;
        if (FILE *stat = std::fopen("/proc/stat", "r")) {
            long long v[8] = {};
            if (std::fscanf(stat, "cpu %lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1],
                            &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 8)
                a.stealTicks = v[7];
            std::fclose(stat);
        }
        return a;
    }

    // "on CPU 4.5 ms, waiting for a CPU 32.9 ms, 3 page faults (0 from disk),
    // 11 waits and 177 preemptions, steal 0 ms"
    static QString between(const ThreadAccount &from, const ThreadAccount &to)
    {
        return QStringLiteral("on CPU %1 ms, waiting for a CPU %2 ms, %3 page faults (%4 from "
                              "disk), %5 waits and %6 preemptions, steal %7 ms")
            .arg(double(to.cpuNs - from.cpuNs) / 1e6, 0, 'f', 1)
            .arg(double(to.queuedNs - from.queuedNs) / 1e6, 0, 'f', 1)
            .arg(to.minorFaults - from.minorFaults + to.majorFaults - from.majorFaults)
            .arg(to.majorFaults - from.majorFaults)
            .arg(to.waited - from.waited)
            .arg(to.preempted - from.preempted)
            .arg((to.stealTicks - from.stealTicks) * 1000 / sysconf(_SC_CLK_TCK));
    }
};

class StallMonitor : public QObject
{
public:
    static constexpr qint64 kStallNs = 100'000'000; // the stalls counted: over 100 ms

    struct Figures {
        double seconds = 0;
        double longestMs = 0;
        double longestEndedAt = 0; // seconds into the action
        int stalls = 0;            // gaps over 100 ms
        QStringList over;          // each: "ms at s (where the thread was)" (when it ended)
        QString longestAccount;    // where the thread was during the longest gap
    };

    StallMonitor()
    {
        m_schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { note(); });
    }
    ~StallMonitor() override
    {
        if (m_schedstat >= 0)
            close(m_schedstat);
    }
    StallMonitor(const StallMonitor &) = delete;
    StallMonitor &operator=(const StallMonitor &) = delete;

    void begin()
    {
        m_figures = {};
        m_longestNs = 0;
        m_longestEndNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_account = ThreadAccount::now(m_schedstat);
        m_timer.start();
        StallSampler::wake();
        StallSampler::watching(true);
    }

    Figures end()
    {
        note();
        m_timer.stop();
        StallSampler::watching(false);
        m_figures.seconds = double(m_clock.nsecsElapsed()) / 1e9;
        m_figures.longestMs = double(m_longestNs) / 1e6;
        m_figures.longestEndedAt = double(m_longestEndNs) / 1e9;
        return m_figures;
    }

private:
    void note()
    {
        StallSampler::wake();
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 gap = now - m_lastNs;
        m_lastNs = now;
        const ThreadAccount account = ThreadAccount::now(m_schedstat);
        if (gap > m_longestNs) {
            m_longestNs = gap;
            m_longestEndNs = now;
            m_figures.longestAccount = ThreadAccount::between(m_account, account);
        }
        if (gap > kStallNs) {
            ++m_figures.stalls;
            m_figures.over << QStringLiteral("%1 ms at %2 s (%3)")
                                  .arg(double(gap) / 1e6, 0, 'f', 0)
                                  .arg(double(now) / 1e9, 0, 'f', 2)
                                  .arg(ThreadAccount::between(m_account, account));
        }
        m_account = account;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestEndNs = 0;
    int m_schedstat = -1;
    ThreadAccount m_account;
    Figures m_figures;
};

// Runs the event loop (a real one, which sleeps while there is nothing to
// do) until `done` holds, looking every 5 ms; false after `timeoutMs`.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

// The monitor sees a known block: 300 ms spent inside one event.
void checkStallMonitor(StallMonitor &monitor)
{
    monitor.begin();
    QTimer::singleShot(50, [] { QThread::msleep(300); });
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= 500; }, 1000);
    const StallMonitor::Figures seen = monitor.end();
    if (seen.longestMs < 300 || seen.longestMs > 400 || seen.stalls != 1)
        fail(QStringLiteral("the stall monitor saw a 300 ms block as %1 ms, %2 stalls over 100 ms")
                 .arg(seen.longestMs)
                 .arg(seen.stalls));
    std::printf("stall monitor check: a 300 ms block inside one event measured %.1f ms (%s)\n",
                seen.longestMs, qPrintable(seen.longestAccount));
}

// Drives the open preview window as a user does: once its list has been
// painted, the list goes to its last line (End) and back to its first (Home),
// each shown with its picture when the window shows pictures, and the window
// is closed. The actions are measured on `monitor`.
class PreviewDriver : public QObject
{
public:
    // `pictures`: the window's pictures, or null when it shows none.
    PreviewDriver(StallMonitor &monitor, ThumbnailService *pictures)
        : m_monitor(monitor), m_pictures(pictures)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("Form2") &&
            !m_dialog) {
            m_dialog = qobject_cast<QDialog *>(watched);
            if (m_dialog)
                m_list = m_dialog->findChild<QTreeView *>(QStringLiteral("ListView1"));
            if (!m_list)
                fail(QStringLiteral("the preview window has no result list"));
            m_list->viewport()->installEventFilter(this);
        } else if (event->type() == QEvent::Paint && m_list && watched == m_list->viewport()) {
            ++m_paints;
            if (m_paints == 1)
                QTimer::singleShot(0, this, [this] { drive(); });
        }
        return false;
    }

    std::vector<std::pair<const char *, StallMonitor::Figures>> figures;
    int lines = 0;
    int picturesShown = 0; // of the two lines waited for

private:
    // Waits for the list to be painted again with `row` on screen, and for the
    // line's picture (at most 10 s: a picture may not come).
    void waitShown(int row)
    {
        const int before = m_paints;
        const QModelIndex at = m_list->model()->index(row, 0);
        if (!runUntil(
                [&] {
                    return m_paints > before &&
                           m_list->viewport()->rect().intersects(m_list->visualRect(at));
                },
                60000))
            fail(QStringLiteral("the preview's line %1 was never shown").arg(row + 1));
        const QString source = at.data(PreviewResultModel::SourceRole).toString();
        if (m_pictures &&
            runUntil(
                [&] {
                    return m_pictures->thumbnail(source, Form1::kPreviewPictureSide).state ==
                           ThumbnailState::Picture;
                },
                10000))
            ++picturesShown;
    }

    void drive()
    {
        figures.emplace_back("3. preview opened (shown, painted)", m_monitor.end());
        lines = m_list->model()->rowCount();
        m_monitor.begin();
        m_list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_list, Qt::Key_End);
        waitShown(lines - 1);
        QTest::keyClick(m_list, Qt::Key_Home);
        waitShown(0);
        figures.emplace_back("   preview scrolled to the end and back", m_monitor.end());
        m_monitor.begin();
        m_dialog->close();
    }

    StallMonitor &m_monitor;
    ThumbnailService *m_pictures;
    QPointer<QDialog> m_dialog;
    QTreeView *m_list = nullptr;
    int m_paints = 0;
};

// The first JPEG under `folder`, found without listing the rest.
QString firstJpeg(const QString &folder)
{
    QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

int runMillion(const QString &folder, QString listing, const QString &root)
{
    StallMonitor monitor;
    checkStallMonitor(monitor);

    // One real listing, which the stand-in ExifTool gives every file with
    // dates of its own.
    if (listing.isEmpty()) {
        const QString first = firstJpeg(folder);
        if (first.isEmpty())
            fail(folder + QStringLiteral(" holds no JPEG"));
        const QString exiftool = QtFolders().findExecutable(QStringLiteral("exiftool"));
        if (exiftool.isEmpty())
            fail(QStringLiteral("exiftool is not installed; name a listing with --listing"));
        QProcess process;
        process.start(exiftool, {first});
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            fail(QStringLiteral("exiftool could not read ") + first);
        listing = root + QStringLiteral("/listing.txt");
        writeFile(listing, process.readAllStandardOutput());
        std::printf("listing of %s by %s\n", qPrintable(first), qPrintable(exiftool));
    }
    const QByteArray listingText = readAll(listing);
    std::printf("every file answered with the %lld-byte listing %s (%lld lines)\n",
                qlonglong(listingText.size()), qPrintable(listing),
                qlonglong(listingText.count('\n')));
    const QString fakeBin = root + QStringLiteral("/fake-bin");
    QDir().mkpath(fakeBin);
    if (test::WriteFakeExifTool(fakeBin).isEmpty())
        fail(QStringLiteral("cannot write the stand-in ExifTool"));
    qputenv("PATH", QFile::encodeName(fakeBin) + ':' + qgetenv("PATH"));
    qputenv("VELMORA_FAKE_EXIFTOOL_LISTING", QFile::encodeName(listing));
    const QString outFolder = root + QStringLiteral("/out/");
    freshFolder(outFolder);

    bench::WindowPlatform services(folder);
    auto &[fakes, clock, folders, events, platform] = services;
    ExifToolReader reader(folders, events);
    keepTagDumpsAsTheProgramDoes(reader, folders);
    MainContext context(platform, reader);
    auto window = openWindow(context);
    const long startUp = bench::StatusKb("VmHWM");

    std::vector<std::pair<const char *, StallMonitor::Figures>> actions;
    monitor.begin();
    QTest::mouseClick(window->button(1), Qt::LeftButton);
    actions.emplace_back("1. files listed (walk, list built)", monitor.end());
    const int fileCount = context.fileList.count();
    const long listed = bench::StatusKb("VmHWM");
    if (!fakes.messageBox.shown.empty())
        fail(QStringLiteral("the listing showed: ") + fakes.messageBox.texts().join(u" | "));

    monitor.begin();
    QTest::mouseClick(window->button(9), Qt::LeftButton);
    actions.emplace_back("2. extraction", monitor.end());
    const long read = bench::StatusKb("VmHWM");
    if (!fakes.messageBox.shown.empty())
        fail(QStringLiteral("the extraction showed: ") + fakes.messageBox.texts().join(u" | "));
    if (reader.cachedFiles() != fileCount)
        fail(QStringLiteral("%1 listings kept for %2 files")
                 .arg(reader.cachedFiles())
                 .arg(fileCount));

    monitor.begin();
    for (const QString &tag : {bench::kTagA, bench::kTagB})
        tick(window->ListView2(), tag);
    QLineEdit *text1 = window->Text1();
    text1->setFocus();
    text1->selectAll();
    QTest::keyClick(text1, Qt::Key_Backspace);
    QTest::keyClicks(text1, outFolder);
    actions.emplace_back("two tags ticked, folder typed", monitor.end());
    if (context.selectedTags.names() != QStringList{bench::kTagA, bench::kTagB})
        fail(QStringLiteral("the selected tags are: ") + context.selectedTags.names().join(u", "));

    PreviewDriver driver(monitor, window->thumbnails());
    qApp->installEventFilter(&driver);
    monitor.begin();
    QTest::mouseClick(window->button(2), Qt::LeftButton);
    const StallMonitor::Figures closing = monitor.end();
    qApp->removeEventFilter(&driver);
    if (driver.figures.size() != 2)
        fail(QStringLiteral("the preview window was not shown and driven (%1)")
                 .arg(fakes.messageBox.texts().join(u" | ")));
    actions.insert(actions.end(), driver.figures.begin(), driver.figures.end());
    actions.emplace_back("   preview closed", closing);
    if (driver.lines != fileCount)
        fail(QStringLiteral("the preview showed %1 lines for %2 files")
                 .arg(driver.lines)
                 .arg(fileCount));
    const long previewed = bench::StatusKb("VmHWM");
    if (window->thumbnails())
        std::printf("the preview's pictures: %d of the 2 lines waited for showed theirs\n",
                    driver.picturesShown);
    window->close();

    // Counted and measured once the window is done, so the walk's is the first look at the tree.
    int counted = 0;
    for (QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++counted;
    if (counted != fileCount)
        fail(QStringLiteral("the window listed %1 files; %2 holds %3 JPEGs")
                 .arg(fileCount)
                 .arg(folder)
                 .arg(counted));
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-sk"), folder});
    du.waitForFinished(-1);
    const double treeMb = QString::fromLocal8Bit(du.readAllStandardOutput())
                              .section(QLatin1Char('\t'), 0, 0)
                              .toDouble() /
                          1024.0;

    const QString files = QLocale::c().toString(fileCount);
    std::printf("%s files under %s (%.0f MB on disk), listed, read and previewed in one "
                "program start\n",
                qPrintable(files), qPrintable(folder), treeMb);
    std::printf("  %-42s %9s %12s %10s %9s\n", "action", "seconds", "longest ms", "ended at s",
                ">100 ms");
    for (const auto &[what, seen] : actions)
        std::printf("  %-42s %9.2f %12.1f %10.2f %9d\n", what, seen.seconds, seen.longestMs,
                    seen.longestEndedAt, seen.stalls);
    for (const auto &[what, seen] : actions)
        if (!seen.over.isEmpty())
            std::printf("  over 100 ms in \"%s\": %s\n", QByteArray(what).trimmed().constData(),
                        qPrintable(seen.over.join(QStringLiteral("; "))));
    for (const auto &[what, seen] : actions)
        std::printf("  longest gap in \"%s\": %s\n", QByteArray(what).trimmed().constData(),
                    qPrintable(seen.longestAccount));
    std::printf("  %d tag names, %.0f B kept per listing\n", context.possibleTags.count(),
                double(reader.cachedBytes()) / std::max(1, reader.cachedFiles()));
    std::printf("  peak memory (VmHWM): %.1f MB after start-up, %.1f MB after listing, %.1f MB "
                "after extraction, %.1f MB after the preview\n",
                startUp / 1024.0, listed / 1024.0, read / 1024.0, previewed / 1024.0);
    std::printf("\n");
    for (const auto &[what, seen] : actions) {
        const QString label = QStringLiteral("%1 files in the window, longest stall: %2")
                                  .arg(files, QString::fromLatin1(what).trimmed());
        bench::PrintTarget(qPrintable(label), {seen.longestMs}, 100, " ms");
    }
    bench::PrintTarget(
        qPrintable(QStringLiteral("%1 files in the window: peak memory after listing and reading")
                       .arg(files)),
        {std::max(listed, read) / 1024.0}, 1024, " MB");
    return 0;
}

// ---------------------------------------------------------------------------
// One name for every file: "Keep all: add a number" against the default.
//
// Every file gets the name "Fake.jpg", so with OnCollision "number" the copies
// are "Fake.jpg", "Fake (2).jpg" ... "Fake (N).jpg", and with "replace" each
// copy replaces the one before. What is measured is the plan of each name and
// the copies, not the reading, so the listings come from the tests' stand-in
// ExifTool (tests/support/FakeExifTool.h: "Make: Fake" for every file, put
// first on PATH for the window and the command line alike): ExifTool on
// 10,000 files would take most of each run and hide the difference.

// The output folder holds what the choice gives: N numbered copies, or one
// copy, of the last file.
void checkCollisionOutput(const QString &folder, const QStringList &paths, bool numbered,
                          const QString &what)
{
    const QStringList names = sortedFiles(folder);
    if (!numbered) {
        if (names != QStringList{QStringLiteral("Fake.jpg")} ||
            readAll(folder + names[0]) != readAll(paths.last()))
            fail(what + QStringLiteral(": the folder holds %1 files, not the last file's copy")
                            .arg(names.size()));
        return;
    }
    if (names.size() != paths.size())
        fail(what + QStringLiteral(": %1 copies of %2 files").arg(names.size()).arg(paths.size()));
    for (int i = 0; i < int(paths.size()); ++i) {
        const QString name =
            i == 0 ? QStringLiteral("Fake.jpg") : QStringLiteral("Fake (%1).jpg").arg(i + 1);
        if (readAll(folder + name) != readAll(paths[i]))
            fail(what + QStringLiteral(": \"%1\" is not the copy of %2").arg(name, paths[i]));
    }
}

int runCollisions(const Options &options, const QString &root)
{
    const QString fakeBin = root + QStringLiteral("/fake-bin");
    QDir().mkpath(fakeBin);
    if (test::WriteFakeExifTool(fakeBin).isEmpty())
        fail(QStringLiteral("cannot write the stand-in ExifTool"));
    qputenv("PATH", QFile::encodeName(fakeBin) + ':' + qgetenv("PATH"));

    const int n = options.collisions;
    const QString source = root + QStringLiteral("/collisions");
    freshFolder(source);
    QStringList paths;
    for (int i = 1; i <= n; ++i) {
        paths << source + QStringLiteral("/photo-%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        writeFile(paths.last(), "photo " + QByteArray::number(i));
    }
    const QString out = root + QStringLiteral("/out-collisions/");
    const QString tag = QStringLiteral("Make");
    std::printf("%d tiny files that all get the name \"Fake.jpg\", %d rounds, working in %s\n", n,
                options.rounds, qPrintable(root));
    std::printf("round   window: number  replace   command line: number  replace   (seconds)\n");

    std::vector<double> windowNumber, windowReplace, cliNumber, cliReplace;
    auto inWindow = [&](const char *choice) {
        freshFolder(out);
        settle(paths);
        const double seconds =
            runWindow(source, n, out, {{QStringLiteral("OnCollision"), QLatin1String(choice)}},
                      {tag})
                .whole;
        checkCollisionOutput(out, paths, qstrcmp(choice, "number") == 0,
                             QStringLiteral("the window with ") + QLatin1String(choice));
        return seconds;
    };
    auto fromCommandLine = [&](const char *choice) {
        freshFolder(out);
        settle(paths);
        const double seconds = runTimed(
            QStringLiteral(VELMORA_PROGRAM),
            {QStringLiteral("--output"), out, QStringLiteral("--tag"), tag,
             QStringLiteral("--extension"), QStringLiteral("jpg"), QStringLiteral("--no-cache"),
             QStringLiteral("--on-collision"), QLatin1String(choice), source});
        checkCollisionOutput(out, paths, qstrcmp(choice, "number") == 0,
                             QStringLiteral("the command line with ") + QLatin1String(choice));
        return seconds;
    };
    for (int round = 1; round <= options.rounds; ++round) {
        // Each round swaps which choice goes first.
        const bool numberFirst = round % 2 == 1;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == numberFirst)
                windowNumber.push_back(inWindow("number"));
            else
                windowReplace.push_back(inWindow("replace"));
        }
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == numberFirst)
                cliNumber.push_back(fromCommandLine("number"));
            else
                cliReplace.push_back(fromCommandLine("replace"));
        }
        std::printf("%5d %16.3f %8.3f %22.3f %8.3f\n", round, windowNumber.back(),
                    windowReplace.back(), cliNumber.back(), cliReplace.back());
    }
    freshFolder(out);
    auto ratios = [](const char *label, const std::vector<double> &number,
                     const std::vector<double> &replace) {
        std::vector<double> values;
        for (size_t i = 0; i < number.size(); ++i)
            values.push_back(number[i] / replace[i]);
        std::printf("  %-24s %6.2fx %6.2fx %6.2fx\n", label,
                    *std::min_element(values.begin(), values.end()), bench::Median(values),
                    *std::max_element(values.begin(), values.end()));
        return values;
    };
    std::printf("Per-round ratios, number / replace    min  median     max\n");
    const std::vector<double> window = ratios("in the window", windowNumber, windowReplace);
    const std::vector<double> cli = ratios("on the command line", cliNumber, cliReplace);
    std::printf("\n");
    const QByteArray files = QStringLiteral("%1 files of one name").arg(n).toUtf8();
    bench::PrintTarget((files + ", window: keep all (number) / replace").constData(), window, 1.3,
                       "x");
    bench::PrintTarget((files + ", command line: number / replace").constData(), cli, 1.3, "x");
    return 0;
}

// ---------------------------------------------------------------------------
// The per-file baseline: one ExifTool process per file and per action, started
// through a one-line script whose output goes to a dump file, and waited for by
// polling every 100 ms with the window's events let through.

class PerFileDesign
{
public:
    PerFileDesign(QString work, QString exiftool)
        : m_work(std::move(work)), m_exiftool(std::move(exiftool))
    {
    }

    QString readTagDump(const QString &path)
    {
        const QString script = m_work + QStringLiteral("/dump.sh");
        const QString dump = m_work + QStringLiteral("/dump.txt");
        QFile::remove(script);
        QFile::remove(dump);
        // Generated names only: nothing in them needs quoting beyond this.
        writeFile(script, "\"" + QFile::encodeName(m_exiftool) + "\" \"" + QFile::encodeName(path) +
                              "\" > \"" + QFile::encodeName(dump) + "\"\n");
        runAndPoll(script);
        const QString text = QString::fromUtf8(readAll(dump));
        QFile::remove(script);
        QFile::remove(dump);
        return text;
    }

private:
    static void runAndPoll(const QString &script)
    {
        const QByteArray native = QFile::encodeName(script);
        char sh[] = "/bin/sh";
        char *argv[] = {sh, const_cast<char *>(native.constData()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
            fail(QStringLiteral("cannot start /bin/sh"));
        for (;;) {
            int status = 0;
            const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
            QCoreApplication::processEvents();
            if (ended)
                return;
            ::usleep(100 * 1000);
        }
    }

    QString m_work;
    QString m_exiftool;
};

// The value of the first listing line named `tag`, after its ":" (untrimmed);
// nullopt when there is none.
std::optional<QString> firstValue(const QString &dump, const QString &tag)
{
    for (const QString &line : dump.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0 && line.left(colon).trimmed() == tag)
            return line.mid(colon + 1).chopped(line.endsWith(QLatin1Char('\r')) ? 1 : 0);
    }
    return std::nullopt;
}

// The new name from the two tags, composed the way the window composes it.
QString composeName(const QString &path, const QString &dump)
{
    QString name;
    for (const QString &tag : {bench::kTagA, bench::kTagB})
        if (const std::optional<QString> value = firstValue(dump, tag))
            name = name.trimmed() + *value + QLatin1Char(' ');
    name = name.trimmed().replace(QLatin1Char(':'), QLatin1Char('-'));
    return (name + QLatin1Char('.') + path.section(QLatin1Char('.'), -1)).trimmed();
}

double runPerFileDesign(const QStringList &paths, const QString &outFolder, const QString &work,
                        const QString &exiftool)
{
    PerFileDesign design(work, exiftool);
    QElapsedTimer timer;
    timer.start();
    QSet<QString> names; // extraction
    for (const QString &path : paths)
        for (const QString &line : design.readTagDump(path).split(QLatin1Char('\n')))
            if (const qsizetype colon = line.indexOf(QLatin1Char(':')); colon > 0)
                names.insert(line.left(colon).trimmed());
    if (!names.contains(bench::kTagA) || !names.contains(bench::kTagB))
        fail(QStringLiteral("the per-file extraction did not find both tags"));
    QStringList preview;
    for (const QString &path : paths)
        preview << path + QStringLiteral(" will be renamed to ") + outFolder +
                       composeName(path, design.readTagDump(path));
    for (const QString &path : paths) { // the run
        const QString destination = outFolder + composeName(path, design.readTagDump(path));
        QFile::remove(destination);
        if (!QFile::copy(path, destination))
            fail(QStringLiteral("cannot copy to ") + destination);
    }
    return bench::Seconds(timer);
}

// ---------------------------------------------------------------------------

// What an output folder holds: each file's name with its size and a digest of
// its bytes, in name order.
using FolderContent = QMap<QString, QByteArray>;

FolderContent contentOf(const QString &folder)
{
    FolderContent content;
    for (const QString &name : sortedFiles(folder)) {
        QFile file(folder + name);
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            fail(QStringLiteral("cannot read ") + folder + name);
        content.insert(name, QByteArray::number(file.size()) + ' ' + hash.result().toHex());
    }
    return content;
}

// Both folders held the same names, `count` of them (any number for -1), each
// file with the same size and digest.
void checkSameOutputs(const FolderContent &a, const FolderContent &b, int count,
                      const QString &what)
{
    if (count < 0)
        count = int(a.size());
    if (a.size() != count || b.size() != count)
        fail(QStringLiteral("%1: %2 and %3 files, not %4")
                 .arg(what)
                 .arg(a.size())
                 .arg(b.size())
                 .arg(count));
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key())
            fail(QStringLiteral("%1: the folders hold different names (\"%2\" and \"%3\")")
                     .arg(what, i.key(), j.key()));
        if (i.value() != j.value())
            fail(QStringLiteral("%1: different content in \"%2\"").arg(what, i.key()));
    }
}

// The output folder's content, taken while it is still in the page cache; the
// folder is emptied then, so that every run starts with as much free memory
// as the others (a run after others' copies would otherwise pay for evicting
// them).
FolderContent takeContent(const QString &folder)
{
    FolderContent content = contentOf(folder);
    freshFolder(folder);
    return content;
}

Options parseOptions(const QStringList &args)
{
    Options options;
    auto number = [&](int &i, int minimum) {
        bool ok = false;
        const int value = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
        if (!ok || value < minimum)
            fail(QStringLiteral("%1 needs a number >= %2\n%3")
                     .arg(args[i - 1])
                     .arg(minimum)
                     .arg(QLatin1String(kUsage)));
        return value;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--files"))
            options.files = number(i, 2);
        else if (arg == QLatin1String("--rounds"))
            options.rounds = number(i, 1);
        else if (arg == QLatin1String("--per-file"))
            options.perFile = number(i, 0);
        else if (arg == QLatin1String("--tiny"))
            options.tiny = true;
        else if (arg == QLatin1String("--keep"))
            options.keep = true;
        else if (arg == QLatin1String("--photos") && i + 1 < args.size())
            options.photos = args[++i];
        else if (arg == QLatin1String("--dir") && i + 1 < args.size())
            options.dir = args[++i];
        else if (arg == QLatin1String("--memory") && i + 1 < args.size())
            options.memory = args[++i];
        else if (arg == QLatin1String("--million") && i + 1 < args.size())
            options.million = args[++i];
        else if (arg == QLatin1String("--stall-stacks"))
            options.stallStacks = true;
        else if (arg == QLatin1String("--listing") && i + 1 < args.size())
            options.listing = args[++i];
        else if (arg == QLatin1String("--collisions"))
            options.collisions = number(i, 2);
        else if (arg == QLatin1String("--cli-arg") && i + 1 < args.size())
            options.cliArgs << args[++i];
        else if (arg == QLatin1String("--setting") && i + 1 < args.size() &&
                 args[i + 1].indexOf(QLatin1Char('=')) > 0) {
            const QString &pair = args[++i];
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            options.settings.append({pair.left(equals), pair.mid(equals + 1)});
        } else
            fail(QLatin1String(kUsage));
    }
    if (options.tiny && !options.photos.isEmpty())
        fail(QStringLiteral("--tiny makes its own files; --photos names existing ones"));
    return options;
}

std::vector<double> printRatios(const char *label, const std::vector<double> &velmora,
                                const std::vector<double> &baseline, const char *target = "")
{
    std::vector<double> ratios;
    for (size_t i = 0; i < velmora.size(); ++i)
        ratios.push_back(velmora[i] / baseline[i]);
    const QByteArray line = QStringLiteral("  Velmora / %1 %2x %3x %4x  %5")
                                .arg(QLatin1String(label), -24)
                                .arg(*std::min_element(ratios.begin(), ratios.end()), 6, 'f', 2)
                                .arg(bench::Median(ratios), 6, 'f', 2)
                                .arg(*std::max_element(ratios.begin(), ratios.end()), 6, 'f', 2)
                                .arg(QLatin1String(target))
                                .trimmed()
                                .toUtf8();
    std::printf("  %s\n", line.constData());
    return ratios;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options options = parseOptions(args);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::unique_ptr<QTemporaryDir> temporary;
    if (options.dir.isEmpty())
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                    QStringLiteral("/bench_window-XXXXXX"));
    else
        temporary = std::make_unique<QTemporaryDir>(options.dir + QStringLiteral("/bench-XXXXXX"));
    if (!temporary->isValid())
        fail(QStringLiteral("no working folder"));
    temporary->setAutoRemove(!options.keep);
    const QString root = temporary->path();
    g_workingFolder = root;
    // Velmora's private working folder lives in the benchmark's own folder.
    qputenv("TEMP", QFile::encodeName(root));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = root + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!options.memory.isEmpty()) {
        // The cache folder starts empty, inside the benchmark's own folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        return runMemory(QDir(options.memory).absolutePath());
    }
    if (!options.million.isEmpty()) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/cache")));
        std::optional<StallSampler> sampler;
        if (options.stallStacks)
            sampler.emplace();
        return runMillion(QDir(options.million).absolutePath(),
                          options.listing.isEmpty() ? QString()
                                                    : QFileInfo(options.listing).absoluteFilePath(),
                          root);
    }
    if (options.collisions > 0)
        return runCollisions(options, root);

    QtFolders folders;
    const QString exiftool = folders.findExecutable(QStringLiteral("exiftool"));
    if (exiftool.isEmpty())
        fail(QStringLiteral("exiftool is not installed"));

    // --- The files.
    QString source = root + QStringLiteral("/photos");
    QStringList paths;
    if (!options.photos.isEmpty()) {
        source = QDir(options.photos).absolutePath();
        for (const QString &name :
             QDir(source).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            paths << source + QLatin1Char('/') + name;
        if (paths.size() < 2)
            fail(QStringLiteral("%1 holds %2 JPEGs").arg(source).arg(paths.size()));
    } else if (options.tiny) {
        QDir().mkpath(source);
        std::printf("making %d tiny JPEGs ...\n", options.files);
        paths = bench::MakeTaggedJpegs(source, options.files, exiftool);
        if (paths.size() != options.files)
            fail(QStringLiteral("the tiny files could not be made"));
    } else {
        std::printf("making %d photos ...\n", options.files);
        runTimed(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/bench/make-photos.sh"),
                 {QStringLiteral("--files"), QString::number(options.files), source});
        for (const QString &name :
             QDir(source).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            paths << source + QLatin1Char('/') + name;
        if (paths.size() != options.files)
            fail(QStringLiteral("the generator made %1 files").arg(paths.size()));
    }
    const int n = int(paths.size());
    qint64 bytes = 0;
    for (const QString &path : std::as_const(paths))
        bytes += QFileInfo(path).size();

    // Argument files for the baselines: all files, and each half for the read
    // floor (alternating, so both halves hold pictures of every size).
    QStringList even, odd;
    for (int i = 0; i < n; ++i)
        (i % 2 ? odd : even) << paths[i];
    const QString allArgs = writeArgumentFile(root + QStringLiteral("/all.args"), paths);
    const QString evenArgs = writeArgumentFile(root + QStringLiteral("/even.args"), even);
    const QString oddArgs = writeArgumentFile(root + QStringLiteral("/odd.args"), odd);

    const QString velmoraOut = root + QStringLiteral("/out-velmora/");
    const QString cliOut = root + QStringLiteral("/out-cli/");
    const QString onePassOut = root + QStringLiteral("/out-onepass/");
    const QString cpOut = root + QStringLiteral("/out-cp/");

    std::printf("%d %s JPEGs, %.1f MB (%.0f kB a file), %d rounds, working in %s\n", n,
                options.tiny ? "tiny" : "realistic", double(bytes) / 1e6, double(bytes) / n / 1e3,
                options.rounds, qPrintable(root));

    // Other choices than the defaults give other names than ExifTool's
    // expression; then the window and the command line are held to each other.
    const bool defaults = options.settings.isEmpty() && options.cliArgs.isEmpty();
    for (const auto &[key, value] : options.settings)
        std::printf("window setting %s=%s\n", qPrintable(key), qPrintable(value));
    if (!options.cliArgs.isEmpty())
        std::printf("command line adds: %s\n", qPrintable(options.cliArgs.join(u' ')));

    std::printf("round  Velmora  command line  one pass  read floor       cp   (seconds)\n");
    std::vector<WindowTimes> windowRuns;
    std::vector<double> velmora, commandLine, onePass, floor, cp;
    // CPU seconds of the same runs, and the least time the read floor's and
    // cp's work together take on this machine's cores.
    std::vector<double> velmoraCpu, commandLineCpu, floorCpu, cpCpu, cpuBound;
    std::vector<double> cpThenSync; // cp, then sync() until its copies are on the disk
    int cliNames = 0;
    const int cores = std::max(1, QThread::idealThreadCount());
    for (int round = 1; round <= options.rounds; ++round) {
        for (const QString &folder : {velmoraOut, cliOut, onePassOut, cpOut})
            freshFolder(folder);

        settle(paths);
        velmoraCpu.push_back(cpuOf(
            [&] { windowRuns.push_back(runWindow(source, n, velmoraOut, options.settings)); }));
        velmora.push_back(windowRuns.back().whole);
        const FolderContent windowContent = takeContent(velmoraOut);

        // The same tags in the Selected Tags order (the window ticks them in
        // the sorted list), cold like the window's reader.
        settle(paths);
        commandLineCpu.push_back(cpuOf([&] {
            commandLine.push_back(
                runTimed(QStringLiteral(VELMORA_PROGRAM),
                         QStringList{QStringLiteral("--output"), cliOut, QStringLiteral("--tag"),
                                     bench::kTagA, QStringLiteral("--tag"), bench::kTagB,
                                     QStringLiteral("--extension"), QStringLiteral("jpg"),
                                     QStringLiteral("--no-cache")} +
                             options.cliArgs + QStringList{source}));
        }));
        const FolderContent cliContent = takeContent(cliOut);
        cliNames = int(cliContent.size());

        settle(paths);
        onePass.push_back(runTimed(exiftool, {QStringLiteral("-q"), QStringLiteral("-o"),
                                              onePassOut, QString::fromUtf8(bench::kOnePassName),
                                              QStringLiteral("-@"), allArgs}));
        const FolderContent onePassContent = takeContent(onePassOut);

        settle(paths);
        const CpuUse beforeFloor = cpuUse();
        {
            QElapsedTimer timer;
            timer.start();
            QProcess halves[2];
            halves[0].setStandardOutputFile(QProcess::nullDevice());
            halves[1].setStandardOutputFile(QProcess::nullDevice());
            halves[0].start(exiftool, {QStringLiteral("-@"), evenArgs});
            halves[1].start(exiftool, {QStringLiteral("-@"), oddArgs});
            for (QProcess &half : halves)
                if (!half.waitForFinished(-1) || half.exitCode() != 0)
                    fail(QStringLiteral("the read floor's ExifTool failed"));
            floor.push_back(bench::Seconds(timer));
        }
        floorCpu.push_back(cpuUse().children - beforeFloor.children);

        settle(paths);
        cpCpu.push_back(cpuOf([&] {
            cp.push_back(runTimed(QStringLiteral("cp"),
                                  QStringList{QStringLiteral("--")} + paths + QStringList{cpOut}));
        }));
        cpuBound.push_back((floorCpu.back() + cpCpu.back()) / cores);
        // Velmora's job ends with its copies on the disk; cp's does not.
        {
            QElapsedTimer timer;
            timer.start();
            ::sync();
            cpThenSync.push_back(cp.back() + bench::Seconds(timer));
        }
        if (sortedFiles(cpOut).size() != n)
            fail(QStringLiteral("cp copied %1 files").arg(sortedFiles(cpOut).size()));
        freshFolder(cpOut);

        if (defaults) {
            checkSameOutputs(windowContent, onePassContent, n,
                             QStringLiteral("Velmora's and ExifTool's output folders"));
            checkSameOutputs(cliContent, onePassContent, n,
                             QStringLiteral("the command line's and ExifTool's output folders"));
        } else {
            // Other choices may copy companions too, or fewer files.
            checkSameOutputs(windowContent, cliContent, -1,
                             QStringLiteral("the window's and the command line's output folders"));
        }
        std::printf("%5d %8.3f %13.3f %9.3f %11.3f %8.3f\n", round, velmora.back(),
                    commandLine.back(), onePass.back(), floor.back(), cp.back());
    }

    auto phase = [&](double WindowTimes::*member) {
        std::vector<double> values;
        for (const WindowTimes &times : windowRuns)
            values.push_back(times.*member);
        return bench::Median(values);
    };
    const double ms = 1000.0 / n;
    std::printf("\nVelmora in the window, medians of %d rounds      seconds   ms/file\n",
                options.rounds);
    const struct {
        const char *label;
        double WindowTimes::*member;
    } phases[] = {
        {"start-up (not in the job)", &WindowTimes::startUp},
        {"1. files listed (folder walk)", &WindowTimes::listing},
        {"2. extraction", &WindowTimes::extraction},
        {"two tags ticked, folder typed", &WindowTimes::choosing},
        {"3. preview (shown, painted, closed)", &WindowTimes::preview},
        {"4. renaming (to the final box)", &WindowTimes::rename},
        {"   window thread's CPU, copies not in it", &WindowTimes::renameThreadCpu},
        {"whole job", &WindowTimes::whole},
    };
    for (const auto &p : phases)
        std::printf("  %-40s %8.3f %9.3f\n", p.label, phase(p.member), phase(p.member) * ms);
    std::vector<double> paints;
    for (const WindowTimes &times : windowRuns)
        paints.push_back(times.progressPaints / times.whole);
    std::printf("  progress bar repainted %.0f times a second (median)\n", bench::Median(paints));
    std::printf("  %-40s %8.3f %9.3f\n", "the same job from the command line",
                bench::Median(commandLine), bench::Median(commandLine) * ms);
    std::printf("Baselines, medians                               seconds   ms/file\n");
    std::printf("  %-40s %8.3f %9.3f\n", "ExifTool one-pass copy-and-rename",
                bench::Median(onePass), bench::Median(onePass) * ms);
    std::printf("  %-40s %8.3f %9.3f\n", "read floor (two ExifTools, half each)",
                bench::Median(floor), bench::Median(floor) * ms);
    std::printf("  %-40s %8.3f %9.3f\n", "cp", bench::Median(cp), bench::Median(cp) * ms);
    std::printf("  %-40s %8.3f %9.3f\n", "cp, then sync", bench::Median(cpThenSync),
                bench::Median(cpThenSync) * ms);
    std::printf("  %-40s %8.3f %9.3f\n", "CPU bound: (floor's + cp's CPU) / cores",
                bench::Median(cpuBound), bench::Median(cpuBound) * ms);
    std::printf("CPU seconds (user + system, children included), medians, %d cores\n", cores);
    std::printf("  window %.3f   command line %.3f   read floor %.3f   cp %.3f\n",
                bench::Median(velmoraCpu), bench::Median(commandLineCpu), bench::Median(floorCpu),
                bench::Median(cpCpu));
    std::printf("Per-round ratios, whole job                       min  median     max\n");
    printRatios("ExifTool one pass", velmora, onePass);
    printRatios("read floor", velmora, floor);
    printRatios("cp", velmora, cp);
    std::vector<double> larger;
    for (size_t i = 0; i < floor.size(); ++i)
        larger.push_back(std::max(floor[i], cp[i]));
    printRatios("max(read floor, cp)", velmora, larger);
    printRatios("CPU bound", velmora, cpuBound);
    printRatios("cp, then sync", velmora, cpThenSync);
    std::printf("Per-round ratios, the command line's job          min  median     max\n");
    printRatios("ExifTool one pass", commandLine, onePass);
    printRatios("max(read floor, cp)", commandLine, larger);
    printRatios("CPU bound", commandLine, cpuBound);
    printRatios("cp, then sync", commandLine, cpThenSync);
    // The bounds the jobs are held to, per round. The command line reads and
    // copies at once, so it can be no faster than the slower of the two alone,
    // nor than their CPU seconds spread over the cores. The window reads every
    // file before the user can tick the tags that name the copies, so its
    // bound is the read floor followed by the copying: cp's, or the job's own
    // renaming phase, whichever was faster.
    std::vector<double> cliBound, windowBound;
    for (size_t i = 0; i < floor.size(); ++i) {
        cliBound.push_back(std::max({floor[i], cp[i], cpuBound[i]}));
        windowBound.push_back(floor[i] + std::min(cp[i], windowRuns[i].rename));
    }
    std::printf("Bounds, medians                                  seconds   ms/file\n");
    std::printf("  %-40s %8.3f %9.3f\n", "command line: max(floor, cp, CPU bound)",
                bench::Median(cliBound), bench::Median(cliBound) * ms);
    std::printf("  %-40s %8.3f %9.3f\n", "window: floor + min(cp, its renaming)",
                bench::Median(windowBound), bench::Median(windowBound) * ms);
    std::printf("Per-round ratios against the bounds               min  median     max\n");
    const std::vector<double> cliToBound =
        printRatios("command line / its bound", commandLine, cliBound, "(target: at most 1.1x)");
    const std::vector<double> windowToBound =
        printRatios("window / its bound", velmora, windowBound, "(target: at most 1.15x)");
    std::vector<double> floorAndCpCpu;
    for (size_t i = 0; i < floorCpu.size(); ++i)
        floorAndCpCpu.push_back(floorCpu[i] + cpCpu[i]);
    std::printf("Per-round ratios, CPU seconds used                min  median     max\n");
    printRatios("floor + cp, window", velmoraCpu, floorAndCpCpu);
    printRatios("floor + cp, command line", commandLineCpu, floorAndCpCpu);
    if (defaults)
        std::printf(
            "Outputs: %d names, the same sizes and digests in Velmora's, the command line's and "
            "ExifTool's folders, every round\n",
            n);
    else
        std::printf(
            "Outputs: %d names for %d files, the same sizes and digests in the window's and the "
            "command line's folders, every round\n",
            cliNames, n);
    std::vector<double> renameCpu;
    for (const WindowTimes &times : windowRuns)
        renameCpu.push_back(times.renameThreadCpu * ms);
    const QByteArray files =
        QStringLiteral("%1 %2 files (%3 kB avg)")
            .arg(n)
            .arg(options.tiny ? QStringLiteral("tiny") : QStringLiteral("photo"))
            .arg(double(bytes) / n / 1e3, 0, 'f', 0)
            .toUtf8();
    std::printf("\n");
    auto target = [&](const char *what, const std::vector<double> &values, double limit,
                      const char *unit) {
        bench::PrintTarget((files + ", " + what).constData(), values, limit, unit);
    };
    target("whole job, command line / max(read floor, cp, CPU bound)", cliToBound, 1.1, "x");
    target("whole job, window / (read floor + min(cp, its renaming))", windowToBound, 1.15, "x");
    target("rename phase in the window but the copies (thread CPU)", renameCpu, 0.1, " ms/file");

    // --- One process per file and action, on the first files only, next to
    // the window on the same files. Measured once each; nothing is scaled up.
    const int sample = std::min(options.perFile, n);
    if (sample > 0) {
        const QString sampleSource = root + QStringLiteral("/sample");
        freshFolder(sampleSource);
        QStringList sampled;
        for (int i = 0; i < sample; ++i) {
            const QString link = sampleSource + QLatin1Char('/') + QFileInfo(paths[i]).fileName();
            if (::link(QFile::encodeName(paths[i]).constData(),
                       QFile::encodeName(link).constData()))
                fail(QStringLiteral("cannot link ") + link);
            sampled << link;
        }
        const QString perFileOut = root + QStringLiteral("/out-per-file/");
        const QString perFileWork = root + QStringLiteral("/work-per-file");
        freshFolder(velmoraOut);
        freshFolder(perFileOut);
        freshFolder(perFileWork);
        settle(sampled);
        const double perFile = runPerFileDesign(sampled, perFileOut, perFileWork, exiftool);
        settle(sampled);
        const double window = runWindow(sampleSource, sample, velmoraOut, options.settings).whole;
        if (defaults)
            checkSameOutputs(contentOf(velmoraOut), contentOf(perFileOut), sample,
                             QStringLiteral("Velmora's and the per-file design's output folders"));
        std::printf("\nOne ExifTool process per file and action (3 actions, 100 ms polling), "
                    "timed on %d files, one run each:\n",
                    sample);
        std::printf("  per-file processes %8.3f s   Velmora's window %8.3f s   ratio %.0fx\n",
                    perFile, window, perFile / window);
        if (defaults)
            std::printf("  outputs: %d names, the same sizes and digests\n", sample);
    }
    return 0;
}
