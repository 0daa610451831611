// How each engine step grows with the number of listed files: every step timed
// at a few list sizes (default 10,000, 100,000 and 1,000,000 files), with the
// growth exponent log(t2/t1)/log(n2/n1) between consecutive sizes. A step is
// "ok" when the exponent between the last two sizes is at most 1.1.
//
//   bench_scale [--rounds R] [--cap SECONDS] [--only TEXT] [--dir PARENT] [N...]
//
// Each size gets a tree of N empty files (100 per folder) under PARENT (default
// $TMPDIR, else /tmp), made once and removed at the end. Rounds are interleaved
// by size: round 1 runs every step at every size, then round 2, and so on. A
// step that runs past the cap in one go is given up (and not run at larger
// sizes); its verdict is then NOT LINEAR. --only runs just the steps whose
// names hold TEXT ("plan", "remove"; several as "find|walk").
//
// The steps run the code the user's actions run, on the platform fakes, with a
// reader that answers at once with a made-up TagDump per file instead of
// ExifTool: the folder walk (against `find DIR -type f`), the list's edits
// (adding, a Delete, dragging an entry), the extraction's bookkeeping, and
// planning a rename into an empty output folder with each naming option, then
// the preview lines and the report. The TARGET lines at the end: each step's
// exponent between the last two sizes (at most 1.1) and the walk against find
// at the largest size (at most 2x). Two steps have a bound timed beside them,
// and a REPORT line holds the step against it at both sizes: a Delete against
// the same shifts of the list's memory, and each report against its lines'
// strings made alone; a ratio that stays level while the exponent is over 1.1
// shows the memory's own growth, not the step's.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <map>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "BenchCommon.h"
#include "app/FileListActions.h"
#include "app/TagActions.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "filelist/FileListReorder.h"
#include "platform/ActionState.h"
#include "platform/fake/FakePlatform.h"
#include "rename/FateCounts.h"
#include "rename/PreviewResults.h"
#include "rename/RenameJobs.h"
#include "tags/TagDumpReader.h"
#include "tags/TagListModels.h"

using namespace velmora;

namespace
{

constexpr int kFilesPerFolder = 100;
constexpr int kFoldersPerParent = 100;
constexpr int kCompanionEvery = 10;

double g_cap = 300; // seconds a step may take in one go
QStringList g_only; // when set, only the steps whose names hold one of these run
// Set by SIGINT or SIGTERM: the steps give up and the trees are removed.
volatile std::sig_atomic_t g_interrupted = 0;

bool selected(const QString &step)
{
    return g_only.isEmpty() || std::any_of(g_only.begin(), g_only.end(), [&](const QString &text) {
               return step.contains(text);
           });
}

// ---------------------------------------------------------------------------
// The generated tree: FOLDER/dAAAA/dBB/IMG_NNNNNNN.jpg, 100 files per folder,
// 100 folders per parent; file i of the list (in natural order) is IMG_i.

QString fileName(int i)
{
    return QStringLiteral("IMG_%1.jpg").arg(i, 7, 10, QLatin1Char('0'));
}

QString folderOf(const QString &root, int i)
{
    const int folder = i / kFilesPerFolder;
    return QStringLiteral("%1/d%2/d%3")
        .arg(root)
        .arg(folder / kFoldersPerParent, 4, 10, QLatin1Char('0'))
        .arg(folder % kFoldersPerParent, 2, 10, QLatin1Char('0'));
}

bool touch(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool makeTree(const QString &root, int n)
{
    QString folder;
    for (int i = 0; i < n; ++i) {
        if (i % kFilesPerFolder == 0) {
            folder = folderOf(root, i);
            if (!QDir().mkpath(folder))
                return false;
        }
        if (g_interrupted || !touch(folder + QLatin1Char('/') + fileName(i)))
            return false;
    }
    return true;
}

int foldersOf(int n)
{
    const int leaves = (n + kFilesPerFolder - 1) / kFilesPerFolder;
    return leaves + (leaves + kFoldersPerParent - 1) / kFoldersPerParent + 1;
}

// The sidecars the companion step needs: IMG_i.xmp beside every 10th file.
bool makeSidecars(const QString &root, int n, bool remove)
{
    for (int i = 0; i < n; i += kCompanionEvery) {
        QString path = folderOf(root, i) + QLatin1Char('/') + fileName(i);
        path.chop(3);
        path += QStringLiteral("xmp");
        if (remove ? ::unlink(QFile::encodeName(path).constData()) != 0 : !touch(path))
            return false;
    }
    return true;
}

// Gives file i of the tree 8 bytes of its own (its number), or empties it again.
bool fillFiles(const QString &root, int n, bool fill)
{
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray path =
            QFile::encodeName(folderOf(root, int(i)) + QLatin1Char('/') + fileName(int(i)));
        const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = !fill || ::write(fd, &i, sizeof i) == ssize_t(sizeof i);
        ::close(fd);
        if (!ok || g_interrupted)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// A reader that answers every request at once with a made-up TagDump for the
// file's number: the same Make for all, a model out of 7, a capture time of its
// own, a group of 10 files, a lens on every other file and one of 40 other
// tags, in ExifTool's layout.

class MadeUpReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &) override {}
    void request(const QString &path) override
    {
        if (onRequest)
            onRequest();
        const qsizetype underscore = path.lastIndexOf(QLatin1Char('_'));
        bool ok = false;
        const int i = path.mid(underscore + 1, 7).toInt(&ok);
        if (!ok) {
            emit failed(path, QString());
            return;
        }
        emit tagDumpReady(path, tagDumpOf(i));
    }
    void setTagDumpOptions(const TagDumpOptions &options) override { m_options = options; }
    void cancel() override {}

    std::function<void()> onRequest;

private:
    static QString line(const char *name, const QString &value)
    {
        return QString::fromLatin1(name).leftJustified(32) + QStringLiteral(": ") + value +
               QLatin1Char('\n');
    }
    QString tagDumpOf(int i) const
    {
        const QDateTime taken =
            QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 7);
        const QString date = m_options.dateFormat.isEmpty()
                                 ? taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"))
                                 : taken.toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QString text = line("Make", QStringLiteral("Velmora Test")) +
                       line("Camera Model Name", QStringLiteral("Model %1").arg(i % 7)) +
                       line("Date/Time Original", date) +
                       line("Group", QStringLiteral("G%1").arg(i / 10));
        if (i % 2 == 0)
            text += line("Lens Model", QStringLiteral("Lens %1").arg(i));
        text += line(qPrintable(QStringLiteral("Extra %1").arg(i % 40)), QStringLiteral("x"));
        return text;
    }
    TagDumpOptions m_options;
};

// ---------------------------------------------------------------------------
// Timing with a cap.

struct Timed {
    double seconds = 0;
    double cpu = 0; // CPU seconds of the process and its children meanwhile
    bool gaveUp = false;
    QString note; // what was done before giving up
};

double cpuSeconds()
{
    return bench::CpuSeconds(RUSAGE_SELF) + bench::CpuSeconds(RUSAGE_CHILDREN);
}

class Deadline
{
public:
    Deadline() : m_cpu(cpuSeconds()) { m_timer.start(); }
    bool passed() const { return g_interrupted || bench::Seconds(m_timer) > g_cap; }
    double seconds() const { return bench::Seconds(m_timer); }
    // The time and CPU since the start, into `t`.
    void stop(Timed &t) const
    {
        t.seconds = seconds();
        t.cpu = cpuSeconds() - m_cpu;
    }

private:
    QElapsedTimer m_timer;
    double m_cpu;
};

// A stop flag for engine calls: true once the cap has passed (checked on every
// call, cheap).
std::function<bool()> stopAfterCap(const Deadline &deadline, bool &gaveUp)
{
    return [&deadline, &gaveUp] {
        if (deadline.passed())
            gaveUp = true;
        return gaveUp;
    };
}

bool fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "FAILED: %s %s\n", what, qPrintable(detail));
    return false;
}

// ---------------------------------------------------------------------------
// The list and its actions on fakes, wired as the window wires them.

struct ListState {
    fake::FakePlatform fakes;
    FileListModel list;
    QItemSelectionModel selection{&list};
    PointerState pointer;
    ActionGate gate;
    FileListActions actions{FileListInputs{list, selection, pointer, gate, fakes.messageBox,
                                           fakes.fileDialog, fakes.inputPrompt, fakes.folderPicker,
                                           fakes.settings, fakes.events, [] {}, [] {}}};
};

// The planning variants: the tags ticked and the naming options.
struct Variant {
    const char *name;
    QStringList tags;
    NamingOptions options;
    bool sidecars = false;
    bool distinct = false; // the files hold 8 bytes each, all different
};

std::vector<Variant> variants()
{
    const QStringList pair{bench::kTagA, bench::kTagB};
    std::vector<Variant> list;
    list.push_back({"plan: default", pair, {}});
    list.push_back(
        {"plan: number, one name for all", {QStringLiteral("Make")}, {OnCollision::Number}});
    list.push_back(
        {"plan: number, groups of 10", {QStringLiteral("Group")}, {OnCollision::Number}});
    list.push_back({"plan: skip, groups of 10", {QStringLiteral("Group")}, {OnCollision::Skip}});
    list.push_back({"plan: when missing = original",
                    {QStringLiteral("Lens Model")},
                    {OnCollision::Replace, WhenMissing::Original}});
    Variant dated{"plan: date format", {bench::kTagB}, {}};
    dated.options.dateFormat = QStringLiteral("%Y%m%d_%H%M%S");
    list.push_back(dated);
    // Every file holds its own 8 bytes: one size, each content new, so each
    // file is held against every file of its size before it.
    Variant onlyNew{"plan: only new files (one size)", pair, {}};
    onlyNew.options.onlyNew = true;
    onlyNew.distinct = true;
    list.push_back(onlyNew);
    Variant companions{"plan: companions (1 in 10)", pair, {}, true};
    companions.options.companions = Companions::Sidecars;
    list.push_back(companions);
    return list;
}

// What the preview and the final box make of a job's result.
struct Reported {
    qsizetype lines = 0;
    qsizetype details = 0;
    QString counts;
};

Reported reportOf(const RenameResult &result, PreviewResultModel &model)
{
    std::vector<PreviewLine> lines = PreviewLinesOf(
        result.paths, [&result](qsizetype i) { return result.file(i).value_or(FilePlan{}); });
    Reported reported;
    reported.lines = qsizetype(lines.size());
    model.setLines(std::move(lines));
    reported.counts = FateCountsLine(result.summary());
    reported.details = result.report().details().size();
    return reported;
}

// Each line's strings in memory of their own, as making them takes: not
// shared with the lines copied.
std::vector<PreviewLine> DeepCopies(const std::vector<PreviewLine> &lines)
{
    const auto own = [](const QString &text) {
        return text.isNull() ? QString() : QString(text.constData(), text.size());
    };
    std::vector<PreviewLine> copies;
    copies.reserve(lines.size());
    for (const PreviewLine &line : lines)
        copies.push_back({own(line.text), line.mark, own(line.toolTip), own(line.source)});
    return copies;
}

// Gives the heap's free memory back to the system (glibc).
void TrimHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// ---------------------------------------------------------------------------
// The figures.

struct Figures {
    std::vector<QString> order;
    std::map<QString, std::map<int, std::vector<double>>> times;
    std::map<QString, std::map<int, std::vector<double>>> cpu;
    std::map<QString, std::pair<int, double>> gaveUp; // step -> size, seconds
    std::map<int, std::vector<double>> walkOverFind;

    void add(const QString &step, int n, const Timed &t)
    {
        if (std::find(order.begin(), order.end(), step) == order.end())
            order.push_back(step);
        if (t.gaveUp) {
            if (!gaveUp.count(step))
                gaveUp[step] = {n, t.seconds};
            std::printf("  %-36s gave up after %.0f s at n=%d (%s)\n", qPrintable(step), t.seconds,
                        n, qPrintable(t.note));
        } else {
            times[step][n].push_back(t.seconds);
            cpu[step][n].push_back(t.cpu);
            std::printf("  %-36s %10.3f s  (CPU %.3f s)\n", qPrintable(step), t.seconds, t.cpu);
        }
        std::fflush(stdout);
    }
    bool skip(const QString &step, int n) const
    {
        const auto it = gaveUp.find(step);
        return it != gaveUp.end() && n >= it->second.first;
    }
};

// One round of every step at size n over the tree at `root`; false when a step
// gave a wrong result.
bool runRound(int n, const QString &root, const QString &output, Figures &figures)
{
    auto timeStep = [&](const QString &step, const std::function<bool(Timed &)> &body) {
        if (!selected(step))
            return true;
        if (figures.skip(step, n)) {
            std::printf("  %-36s skipped (gave up at n=%d in an earlier round or size)\n",
                        qPrintable(step), figures.gaveUp.at(step).first);
            return true;
        }
        // Every step starts alike, with the memory the steps before it freed
        // given back: none reuses pages another touched, however many ran
        // before it in this process.
        TrimHeap();
        Timed t;
        if (!body(t))
            return false;
        figures.add(step, n, t);
        return true;
    };

    // The folder walk against find.
    double findSeconds = 0;
    bool ok = timeStep(QStringLiteral("find -type f"), [&](Timed &t) {
        Deadline deadline;
        QProcess find;
        find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
        if (!find.waitForFinished(-1) || find.exitCode() != 0)
            return fail("find");
        const QByteArray out = find.readAllStandardOutput();
        deadline.stop(t);
        findSeconds = t.seconds;
        return out.count('\n') == n || fail("find's count");
    });
    QStringList paths;
    ok = ok && timeStep(QStringLiteral("walk (Add All Files In Folder)"), [&](Timed &t) {
             fake::FakeEventPump events;
             FileListModel list;
             Deadline deadline;
             const FolderTreeResult result = AddFolderTree(
                 root, QStringLiteral("*.*"), list, {events, stopAfterCap(deadline, t.gaveUp)});
             deadline.stop(t);
             if (t.gaveUp) {
                 t.note = QStringLiteral("%1 files listed").arg(list.count());
                 return true;
             }
             if (!result.errors.empty() || list.count() != n)
                 return fail("walk", QString::number(list.count()));
             paths = list.entries();
             if (findSeconds > 0)
                 figures.walkOverFind[n].push_back(t.seconds / findSeconds);
             return true;
         });
    if (!ok)
        return false;
    if (paths.isEmpty()) { // the walk gave up: list the tree's files in order
        for (int i = 0; i < n; ++i)
            paths << folderOf(root, i) + QLatin1Char('/') + fileName(i);
    }

    // The list's edits.
    ok = timeStep(QStringLiteral("list: drop n files"), [&](Timed &t) {
        ListState state;
        Deadline deadline;
        constexpr qsizetype kPerDrop = 1000;
        for (qsizetype at = 0; at < paths.size(); at += kPerDrop) {
            if (deadline.passed()) {
                t.gaveUp = true;
                t.note = QStringLiteral("%1 of %2 added").arg(at).arg(n);
                break;
            }
            state.actions.dropPaths(paths.mid(at, kPerDrop));
        }
        deadline.stop(t);
        return t.gaveUp || state.list.entries() == paths || fail("drop");
    });
    // Removal: select an entry, press Delete; the list removes the selected one
    // (the list has one selection, so removing m entries is m Deletes). Timed:
    // the same number of Deletes at every size, spread over the list, so the
    // growth is that of one Delete.
    ok = ok && timeStep(QStringLiteral("list: 2,000 Deletes over the list"), [&](Timed &t) {
             constexpr int kDeletes = 2000;
             ListState state;
             state.list.append(paths);
             QStringList removed;
             Deadline deadline;
             for (int k = 0; k < kDeletes && state.list.count() > 0; ++k) {
                 if (k % 256 == 0 && deadline.passed()) {
                     t.gaveUp = true;
                     t.note = QStringLiteral("%1 of %2 Deletes").arg(k).arg(kDeletes);
                     break;
                 }
                 const int row = int((qint64(k) * 7919) % state.list.count());
                 removed.append(state.list.at(row));
                 state.selection.setCurrentIndex(state.list.index(row),
                                                 QItemSelectionModel::ClearAndSelect);
                 state.actions.removeSelected();
             }
             deadline.stop(t);
             if (t.gaveUp)
                 return true;
             // What is left and what went make up the list, each path once.
             QStringList all = state.list.entries() + removed;
             if (state.list.count() != n - int(removed.size()) || all.size() != paths.size())
                 return fail("removal", QString::number(state.list.count()));
             std::sort(all.begin(), all.end());
             QStringList expected = paths;
             std::sort(expected.begin(), expected.end());
             return all == expected || fail("removal left other entries");
         });
    // The Delete's bound: a list kept in one array shifts the entries after the
    // removed one. The same 2,000 shifts of the same bytes, with nothing else.
    ok = ok && timeStep(QStringLiteral("baseline: 2,000 shifts of the list"), [&](Timed &t) {
             // Each entry's place holds its number, so the shifts can be checked.
             constexpr size_t kEntry = sizeof(QString);
             std::vector<char> bytes(size_t(n) * kEntry);
             for (qint64 i = 0; i < n; ++i)
                 std::memcpy(bytes.data() + i * kEntry, &i, sizeof i);
             Deadline deadline;
             qint64 size = n;
             for (int k = 0; k < 2000 && size > 0; ++k) {
                 const qint64 row = (qint64(k) * 7919) % size;
                 char *at = bytes.data() + row * kEntry;
                 std::memmove(at, at + kEntry, size_t(size - row - 1) * kEntry);
                 --size;
             }
             deadline.stop(t);
             // What is left: the numbers not removed, in order.
             qint64 previous = -1;
             for (qint64 i = 0; i < size; ++i) {
                 qint64 number = 0;
                 std::memcpy(&number, bytes.data() + i * kEntry, sizeof number);
                 if (number <= previous)
                     return fail("shifts");
                 previous = number;
             }
             return size == std::max<qint64>(0, n - 2000) || fail("shifts' count");
         });
    // Reordering: drag the first entry down to the last row, one row per move.
    ok = ok && timeStep(QStringLiteral("list: drag first entry to the end"), [&](Timed &t) {
             ListState state;
             state.list.append(paths);
             FileListReorder reorder(state.list, state.selection);
             Deadline deadline;
             state.selection.setCurrentIndex(state.list.index(0),
                                             QItemSelectionModel::ClearAndSelect);
             reorder.itemClicked();
             reorder.buttonPressed();
             for (int row = 1; row < n; ++row) {
                 if (row % 256 == 0 && deadline.passed()) {
                     t.gaveUp = true;
                     t.note = QStringLiteral("%1 of %2 moves").arg(row).arg(n - 1);
                     break;
                 }
                 reorder.pointerMoved(row);
             }
             reorder.buttonReleased();
             deadline.stop(t);
             return t.gaveUp ||
                    (state.list.at(n - 1) == paths.at(0) && state.list.at(0) == paths.at(1)) ||
                    fail("drag");
         });
    if (!ok)
        return false;

    // The extraction's bookkeeping, as "2. Start Extracting EXIF Tags" runs it.
    ok = timeStep(QStringLiteral("extraction bookkeeping"), [&](Timed &t) {
        fake::FakePlatform fakes;
        MadeUpReader reader;
        PossibleTagModel possible;
        SelectedTagModel selected;
        QItemSelectionModel selectedSelection{&selected};
        PointerState pointer;
        ProgressState progress;
        ActionGate gate;
        TagActions actions(TagInputs{paths, reader, possible, selected, selectedSelection, pointer,
                                     progress, gate, fakes.messageBox});
        Deadline deadline;
        int requests = 0;
        reader.onRequest = [&] {
            if (++requests % 256 == 0 && deadline.passed() && !t.gaveUp) {
                t.gaveUp = true;
                t.note = QStringLiteral("%1 of %2 read").arg(requests).arg(n);
                gate.requestAbort();
            }
        };
        actions.RunExtraction();
        deadline.stop(t);
        if (t.gaveUp)
            return true;
        // 4 tags every file has, the lens, 40 extras.
        if (possible.count() != 45 || !fakes.messageBox.shown.empty())
            return fail("extraction", QString::number(possible.count()));
        return true;
    });

    // Planning a rename into the empty output folder, and its report.
    for (const Variant &variant : variants()) {
        if (!ok)
            break;
        const QString step = QString::fromLatin1(variant.name);
        if (!selected(step))
            continue;
        if (variant.sidecars && !makeSidecars(root, n, false))
            return fail("sidecars");
        if (variant.distinct && !fillFiles(root, n, true))
            return fail("filling the files");
        RenameResult result;
        ok = timeStep(step, [&](Timed &t) {
            MadeUpReader reader;
            IRenameSink sink;
            RenameRequest request;
            request.paths = paths;
            request.tags = variant.tags;
            request.outputFolder = output;
            request.options = variant.options;
            // As both front ends plan: each file's outcome kept small as it
            // is planned.
            request.lean = true;
            Deadline deadline;
            result = PlanRenameJob(request, reader, sink, stopAfterCap(deadline, t.gaveUp));
            deadline.stop(t);
            if (t.gaveUp) {
                t.note = QStringLiteral("stopped");
                return true;
            }
            if (result.refusal != JobRefusal::None || result.stopped || result.kept.size() != n)
                return fail("plan", step);
            return true;
        });
        if (variant.sidecars && !makeSidecars(root, n, true))
            return fail("sidecars");
        if (variant.distinct && !fillFiles(root, n, false))
            return fail("emptying the files");
        if (!ok || result.kept.size() != n)
            continue;
        PreviewResultModel model;
        ok = timeStep(QStringLiteral("  report: ") + step.mid(6), [&](Timed &t) {
            Deadline deadline;
            const Reported reported = reportOf(result, model);
            deadline.stop(t);
            return reported.lines >= n || fail("report");
        });
        // The report's bound: its lines' strings made again, each of the same
        // length, with nothing else. The report cannot make them for less.
        ok = ok && timeStep(QStringLiteral("baseline: lines, ") + step.mid(6), [&](Timed &t) {
                 Deadline deadline;
                 const std::vector<PreviewLine> copies = DeepCopies(model.lines());
                 deadline.stop(t);
                 return copies == model.lines() || fail("copied lines");
             });
        // The result is a few hundred MB at a million files: let it go first.
        model.clear();
        result = RenameResult{};
    }
    return ok;
}

long peakRssKb()
{
    struct rusage usage {
    };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString cell(const std::vector<double> &values)
{
    if (values.empty())
        return QStringLiteral("-");
    const double low = *std::min_element(values.begin(), values.end());
    const double high = *std::max_element(values.begin(), values.end());
    return QStringLiteral("%1/%2/%3")
        .arg(low, 0, 'f', 3)
        .arg(bench::Median(values), 0, 'f', 3)
        .arg(high, 0, 'f', 3);
}

using Times = std::map<QString, std::map<int, std::vector<double>>>;

// One row per step: min/median/max at each size, the exponents between
// consecutive sizes from the medians, and the verdict on the last one.
void printTimes(const char *title, const Times &all, const Figures &figures,
                const std::vector<int> &sizes)
{
    std::printf("\n%s, min/median/max of the rounds; exponent from the medians\n", title);
    QString header = QStringLiteral("%1").arg(QStringLiteral("step"), -36);
    for (int n : sizes)
        header += QStringLiteral(" %1").arg(QStringLiteral("n=%1").arg(n), -23);
    for (size_t k = 1; k < sizes.size(); ++k)
        header += QStringLiteral(" %1").arg(
            QStringLiteral("exp %1-%2").arg(sizes[k - 1]).arg(sizes[k]), -17);
    std::printf("%s verdict\n", qPrintable(header));
    for (const QString &step : figures.order) {
        const auto timesIt = all.find(step);
        const std::map<int, std::vector<double>> none;
        const auto &times = timesIt == all.end() ? none : timesIt->second;
        QString row = QStringLiteral("%1").arg(step, -36);
        for (int n : sizes) {
            const auto it = times.find(n);
            row += QStringLiteral(" %1").arg(
                cell(it == times.end() ? std::vector<double>{} : it->second), -23);
        }
        std::optional<double> last;
        for (size_t k = 1; k < sizes.size(); ++k) {
            const auto a = times.find(sizes[k - 1]);
            const auto b = times.find(sizes[k]);
            QString text = QStringLiteral("-");
            last.reset();
            if (a != times.end() && b != times.end()) {
                const double ta = bench::Median(a->second);
                const double tb = bench::Median(b->second);
                if (ta > 0 && tb > 0) {
                    last = std::log(tb / ta) / std::log(double(sizes[k]) / sizes[k - 1]);
                    text = QString::number(*last, 'f', 2);
                }
            }
            row += QStringLiteral(" %1").arg(text, -17);
        }
        QString verdict;
        const auto gave = figures.gaveUp.find(step);
        if (gave != figures.gaveUp.end())
            verdict = QStringLiteral("NOT LINEAR (gave up after %1 s at n=%2)")
                          .arg(gave->second.second, 0, 'f', 0)
                          .arg(gave->second.first);
        else if (!last)
            verdict = QStringLiteral("-");
        else
            verdict = *last <= 1.1 ? QStringLiteral("ok") : QStringLiteral("NOT LINEAR");
        std::printf("%s %s\n", qPrintable(row), qPrintable(verdict));
    }
}

void printTable(const Figures &figures, const std::vector<int> &sizes)
{
    printTimes("seconds", figures.times, figures, sizes);
    QString ratios = QStringLiteral("walk / find, min/median/max of the rounds:");
    for (int n : sizes) {
        const auto it = figures.walkOverFind.find(n);
        if (it != figures.walkOverFind.end())
            ratios += QStringLiteral(" n=%1 %2").arg(n).arg(cell(it->second));
    }
    std::printf("%s\n", qPrintable(ratios));
    // The machine's other work stretches the seconds, not the CPU time.
    printTimes("CPU seconds (this process and its children)", figures.cpu, figures, sizes);
}

// The targets: each step's growth exponent between the last two sizes, from
// the medians, and the walk against find at the largest size.
void printTargets(const Figures &figures, const std::vector<int> &sizes)
{
    if (sizes.size() < 2)
        return;
    const int a = sizes[sizes.size() - 2];
    const int b = sizes.back();
    std::printf("\n");
    for (const QString &step : figures.order) {
        if (step.startsWith(QLatin1String("find")) || step.startsWith(QLatin1String("baseline")))
            continue; // what the steps are held against
        const QString what = QStringLiteral("growth exponent of \"%1\", %2 to %3 files")
                                 .arg(step.trimmed())
                                 .arg(QLocale::c().toString(a), QLocale::c().toString(b));
        const auto gave = figures.gaveUp.find(step);
        if (gave != figures.gaveUp.end() && gave->second.first <= b) {
            std::printf("TARGET %s: gave up after %.0f s at n=%d (at most 1.1): NOT MET\n",
                        qPrintable(what), gave->second.second, gave->second.first);
            continue;
        }
        const auto times = figures.times.find(step);
        if (times == figures.times.end() || !times->second.count(a) || !times->second.count(b))
            continue;
        const double ta = bench::Median(times->second.at(a));
        const double tb = bench::Median(times->second.at(b));
        if (ta <= 0 || tb <= 0)
            continue;
        bench::PrintTarget(qPrintable(what), {std::log(tb / ta) / std::log(double(b) / a)}, 1.1,
                           "");
    }
    // A Delete shifts the entries after it: its bound is that shift alone.
    const QString deletes = QStringLiteral("list: 2,000 Deletes over the list");
    const QString shifts = QStringLiteral("baseline: 2,000 shifts of the list");
    if (figures.times.count(deletes) && figures.times.count(shifts)) {
        for (int n : {a, b}) {
            const auto d = figures.times.at(deletes).find(n);
            const auto m = figures.times.at(shifts).find(n);
            if (d != figures.times.at(deletes).end() && m != figures.times.at(shifts).end() &&
                bench::Median(m->second) > 0)
                std::printf("REPORT 2,000 Deletes / the same shifts of the list's memory alone, "
                            "%s files: %.2f (medians)\n",
                            qPrintable(QLocale::c().toString(n)),
                            bench::Median(d->second) / bench::Median(m->second));
        }
    }
    // A report makes its lines' strings: its bound is making them alone.
    for (const QString &step : figures.order) {
        if (!step.startsWith(QLatin1String("  report: ")))
            continue;
        const QString what = step.mid(10);
        const auto report = figures.times.find(step);
        const auto alone = figures.times.find(QStringLiteral("baseline: lines, ") + what);
        if (alone == figures.times.end())
            continue;
        for (int n : {a, b}) {
            const auto r = report->second.find(n);
            const auto l = alone->second.find(n);
            if (r != report->second.end() && l != alone->second.end() &&
                bench::Median(l->second) > 0)
                std::printf("REPORT report \"%s\" / its lines' strings made alone, %s files: %.2f "
                            "(medians)\n",
                            qPrintable(what), qPrintable(QLocale::c().toString(n)),
                            bench::Median(r->second) / bench::Median(l->second));
        }
    }
    const auto ratios = figures.walkOverFind.find(b);
    if (ratios != figures.walkOverFind.end())
        bench::PrintTarget(
            qPrintable(QStringLiteral("walk of %1 files / find").arg(QLocale::c().toString(b))),
            ratios->second, 2.0, "x");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    QString parent = qEnvironmentVariableIsEmpty("TMPDIR") ? QStringLiteral("/tmp")
                                                           : qEnvironmentVariable("TMPDIR");
    std::vector<int> sizes;
    const QStringList args = app.arguments();
    for (qsizetype k = 1; k < args.size(); ++k) {
        const QString &arg = args[k];
        if (arg == QLatin1String("--rounds") && k + 1 < args.size())
            rounds = std::max(1, args[++k].toInt());
        else if (arg == QLatin1String("--cap") && k + 1 < args.size())
            g_cap = std::max(1.0, args[++k].toDouble());
        else if (arg == QLatin1String("--only") && k + 1 < args.size())
            g_only = args[++k].split(QLatin1Char('|'), Qt::SkipEmptyParts);
        else if (arg == QLatin1String("--dir") && k + 1 < args.size())
            parent = args[++k];
        else if (arg.toInt() > 0)
            sizes.push_back(arg.toInt());
        else {
            std::fprintf(stderr, "usage: bench_scale [--rounds R] [--cap SECONDS] [--only TEXT] "
                                 "[--dir PARENT] [N...]\n");
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    // What the trees take: an inode per file and folder, a 4 KiB block per
    // folder (100 short names fit in one), plus the sidecars of the companion
    // step while it runs, and a block per file of the largest tree while the
    // only-new step has given its files 8 bytes each.
    long long inodes = 0, blocks = 0;
    for (int n : sizes) {
        inodes += n + n / kCompanionEvery + foldersOf(n);
        blocks += foldersOf(n);
    }
    if (selected(QStringLiteral("plan: only new files (one size)")))
        blocks += sizes.back();
    struct statvfs fs {
    };
    if (::statvfs(QFile::encodeName(parent).constData(), &fs) != 0) {
        std::fprintf(stderr, "cannot look at %s\n", qPrintable(parent));
        return 1;
    }
    const double needMb = blocks * 4096.0 / 1e6;
    const double freeMb = double(fs.f_bavail) * fs.f_frsize / 1e6;
    std::printf("trees under %s: %lld inodes (%llu free), about %.0f MB of blocks "
                "(%.0f MB free); the files are empty but during the only-new step\n",
                qPrintable(parent), inodes, static_cast<unsigned long long>(fs.f_favail), needMb,
                freeMb);
    if (double(fs.f_favail) < inodes * 1.05 || freeMb < needMb * 2) {
        std::fprintf(stderr, "not enough room for the trees\n");
        return 1;
    }
    QTemporaryDir dir(parent + QStringLiteral("/bench-scale-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(parent));
        return 1;
    }
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });
    std::map<int, QString> roots;
    const QString output = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(output);
    for (int n : sizes) {
        roots[n] = dir.filePath(QStringLiteral("n%1").arg(n));
        QElapsedTimer made;
        made.start();
        if (!makeTree(roots[n], n)) {
            std::fprintf(stderr, "cannot make the tree in %s\n", qPrintable(roots[n]));
            return 1;
        }
        std::printf("tree of %d files in %d folders made in %.1f s\n", n, foldersOf(n),
                    bench::Seconds(made));
    }
    std::printf("rounds: %d, cap per step: %.0f s, sizes:", rounds, g_cap);
    for (int n : sizes)
        std::printf(" %d", n);
    std::printf("\n");

    Figures figures;
    for (int round = 1; round <= rounds && !g_interrupted; ++round) {
        for (int n : sizes) {
            if (g_interrupted)
                break;
            std::printf("round %d, n=%d\n", round, n);
            if (!runRound(n, roots[n], output, figures))
                return 1;
            std::printf("  peak RSS %.0f MB (now %.0f MB)\n", peakRssKb() / 1024.0,
                        bench::StatusKb("VmRSS") / 1024.0);
        }
    }
    if (g_interrupted)
        std::printf("interrupted: the figures so far\n");
    printTable(figures, sizes);
    printTargets(figures, sizes);
    QElapsedTimer removed;
    removed.start();
    const bool gone = dir.remove();
    std::printf("trees removed in %.1f s%s\n", bench::Seconds(removed),
                gone ? "" : " (NOT all: remove them by hand)");
    return 0;
}
