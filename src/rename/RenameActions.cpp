#include "rename/RenameActions.h"

#include <algorithm>

#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "platform/FileSystemCalls.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "rename/RenamePlan.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpReader.h"
#include "tags/TagListModels.h"

namespace velmora
{

namespace
{

const char *const kNoFiles = "No files added.";
const char *const kNoFolder = "Folder does not exist. Please select another folder.";

void notice(const RenameInputs &in, const char *text)
{
    ShowNotice(in.messageBox, QString::fromUtf8(text));
}

// The TagDump of one file, or nullopt when the file gave none; then `reason`
// is what the reader said of it ("" when nothing).
std::optional<QString> readDump(const RenameInputs &in, const QString &path, int fileCount,
                                int tickMs, QString &reason)
{
    const WaitProgress progress{&in.progress, in.progress.text(), in.progress.value(), fileCount,
                                tickMs};
    return AwaitTagDump(in.reader, path, progress, &reason);
}

// The TagDumps of a job, one at a time. A reader that cannot run ExifTool at
// all is reported once; the files after it get no TagDump instead of a report each.
class DumpReading
{
public:
    DumpReading(const RenameInputs &in, GuardedHandler &guard, int fileCount, int tickMs)
        : m_in(in), m_guard(guard), m_fileCount(fileCount), m_tickMs(tickMs)
    {
    }
    // The TagDump of `path`; without one, `reason` says why, if the reader said.
    // What a reader that cannot run at all says is in its one report, not in
    // each file's reason.
    std::optional<QString> read(int step, const QString &path, QString &reason)
    {
        std::optional<QString> dump;
        reason.clear();
        if (!m_failed)
            m_failed = !m_guard.step(
                step, [&] { dump = readDump(m_in, path, m_fileCount, m_tickMs, reason); });
        if (m_failed)
            reason.clear();
        return dump;
    }

private:
    const RenameInputs &m_in;
    GuardedHandler &m_guard;
    int m_fileCount;
    int m_tickMs;
    bool m_failed = false;
};

// The listed files' identities, read on the thread of `calls` a part at a
// time: the files on a file system that does not answer are left out (they
// cannot be reached as destinations either). What was read when the stop
// came, once it came.
ListedFiles listedWithin(FileSystemCalls &calls, const QStringList &paths)
{
    constexpr qsizetype kPart = 256;
    ListedFiles listed;
    for (qsizetype at = 0; at < paths.size(); at += kPart) {
        QStringList part = paths.mid(at, kPart);
        for (;;) {
            const qsizetype before = part.size();
            part.removeIf([&](const QString &path) { return !calls.reachable(path); });
            if (part.isEmpty())
                break;
            CallEnd end = CallEnd::Done;
            const std::optional<ListedFiles> read = calls.result<ListedFiles>(
                part, [part] { return ListedFiles(part); }, &end);
            if (read) {
                listed.merge(*read);
                break;
            }
            if (end == CallEnd::Stopped)
                return listed;
            if (part.size() == before && end == CallEnd::TimedOut && calls.reachable(part.first()))
                break; // the file system that did not answer holds none of them
        }
    }
    return listed;
}

// The companions of the listed files and their identities, found on the thread
// of `calls`: the files on a file system that does not answer get none. None at
// all once the stop came.
struct FoundCompanions {
    CompanionFiles files;
    ListedFiles identities;
};

FoundCompanions companionsWithin(FileSystemCalls &calls, const QStringList &paths, Companions which)
{
    if (which == Companions::Off) // nothing to look up
        return {FindCompanions(paths, which), ListedFiles()};
    QStringList reachable = paths;
    for (;;) {
        QStringList touched;
        for (QString &path : reachable) {
            if (!path.isEmpty() && !calls.reachable(path))
                path.clear(); // such a path has no companions
            if (!path.isEmpty())
                touched << path;
        }
        CallEnd end = CallEnd::Done;
        std::optional<FoundCompanions> found = calls.result<FoundCompanions>(
            touched,
            [reachable, which] {
                CompanionFiles files = FindCompanions(reachable, which);
                ListedFiles identities = CompanionSet(files);
                return FoundCompanions{std::move(files), std::move(identities)};
            },
            &end);
        if (found)
            return std::move(*found);
        if (end == CallEnd::Stopped ||
            std::all_of(touched.cbegin(), touched.cend(),
                        [&](const QString &path) { return calls.reachable(path); })) {
            FoundCompanions none;
            none.files.of.resize(size_t(paths.size()));
            none.files.photoOf.assign(size_t(paths.size()), -1);
            return none;
        }
    }
}

// The output folder opened on the thread of `calls`; one not opened, saying
// why, when its file system does not answer or the stop came first.
std::shared_ptr<const OutputFolder> openWithin(FileSystemCalls &calls, const QString &path)
{
    CallEnd end = CallEnd::Done;
    const auto folder = calls.result<std::shared_ptr<const OutputFolder>>(
        {path},
        [path] {
            TouchingPath(path);
            return std::make_shared<const OutputFolder>(path);
        },
        &end);
    if (folder)
        return *folder;
    return std::make_shared<const OutputFolder>(
        path, end == CallEnd::Stopped
                  ? QStringLiteral("the action was stopped")
                  : calls.noAnswerReason(QStringLiteral("the output folder's")));
}

// The lists and the folder as they were when an action started: the user may
// change them while it runs, and every file must be planned against the same.
// The folder is opened once: every copy goes into this folder, whatever its
// path names later. Every look at the files is made through `calls`; a plan
// left behind there holds this start, and what its setup refers to, alive.
struct JobStart {
    JobStart(const RenameInputs &in, GuardedHandler &guard, const NamingOptions &options,
             FileSystemCalls &calls)
        : paths(in.files), tags(in.selectedTags.names()), folderText(in.outputFolder.text()),
          listed(listFiles(in, guard, paths, options, calls)),
          folder(openWithin(calls, folderText)),
          companions(companionsWithin(calls, paths, options.companions)), options(options)
    {
    }
    static ListedFiles listFiles(const RenameInputs &in, GuardedHandler &guard,
                                 const QStringList &paths, const NamingOptions &options,
                                 FileSystemCalls &calls)
    {
        ListedFiles listed;
        guard.step(106, [&] {
            in.reader.setListingOptions(ListingOptionsOf(options));
            in.reader.prefetch(paths);
        });
        guard.step(108, [&] { listed = listedWithin(calls, paths); });
        return listed;
    }
    RenameSetup setup() const
    {
        return RenameSetup{paths, tags, folderText, *folder, listed, options};
    }
    RenamePlanner planner() const
    {
        return RenamePlanner(setup(), companions.files, companions.identities);
    }
    int count() const { return int(paths.size()); }

    const QStringList paths;
    const QStringList tags;
    const QString folderText;
    const ListedFiles listed;
    const std::shared_ptr<const OutputFolder> folder;
    const FoundCompanions companions;
    const NamingOptions options;
};

// The reader looks at the files through the action's calls while it runs.
class ReaderCalls
{
public:
    ReaderCalls(ITagDumpReader &reader, FileSystemCalls &calls) : m_reader(reader)
    {
        m_reader.useFileSystemCalls(&calls);
    }
    ~ReaderCalls() { m_reader.useFileSystemCalls(nullptr); }
    ReaderCalls(const ReaderCalls &) = delete;
    ReaderCalls &operator=(const ReaderCalls &) = delete;

private:
    ITagDumpReader &m_reader;
};

// Ends the preview's reading progress however the loop ends.
struct ReadingProgressEnd {
    IProgressSink &bar;
    ~ReadingProgressEnd() { EndReadingProgress(bar); }
};

} // namespace

// The naming options an action starts with: the fixed ones, or those stored
// now (a store that refuses the read gives the defaults, after its report).
NamingOptions RenameActions::namingOptions(GuardedHandler &guard)
{
    if (m_fixedOptions)
        return *m_fixedOptions;
    NamingOptions options;
    guard.step(105, [&] { options = ReadNamingOptions(m_in.settings); });
    return options;
}

// The limit of each look at the files of an action: the one set, or the
// stored read limit ("ReadTimeoutSeconds").
int RenameActions::fileSystemLimitMs() const
{
    return m_fileSystemLimitMs > 0 ? m_fileSystemLimitMs : ReadTimeoutSeconds(m_in.settings) * 1000;
}

std::unique_ptr<FileSystemCalls> RenameActions::fileSystemCalls() const
{
    return std::make_unique<FileSystemCalls>(fileSystemLimitMs(),
                                             [&gate = m_in.gate] { return gate.abortRequested(); });
}

// The refusals both long actions start with. True when the action must stop.
// An output folder whose file system does not answer is not refused here: each
// file then reports it.
bool RenameActions::refuseToStart(GuardedHandler &guard, FileSystemCalls &calls)
{
    bool refused = false;
    guard.step(100, [&] {
        if (m_in.files.isEmpty()) {
            notice(m_in, kNoFiles);
            refused = true;
        }
    });
    if (refused)
        return true;
    guard.step(102, [&] {
        const QString folder = m_in.outputFolder.text();
        CallEnd end = CallEnd::Done;
        const std::optional<bool> isFolder = calls.result<bool>(
            {folder},
            [folder] {
                TouchingPath(folder);
                return IsFolder(folder);
            },
            &end);
        if (isFolder && !*isFolder) {
            notice(m_in, kNoFolder);
            refused = true;
        }
        refused = refused || end == CallEnd::Stopped;
    });
    return refused;
}

void RenameActions::RunPreview()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton2_Click")));
    const std::unique_ptr<FileSystemCalls> calls = fileSystemCalls();
    const ReaderCalls readerCalls(m_in.reader, *calls);
    if (refuseToStart(guard, *calls))
        return;

    std::unique_ptr<IPreviewWindow> window;
    guard.step(104, [&] {
        if (!m_previewFactory)
            throw VelmoraError(QStringLiteral("The preview window is not available."));
        window = m_previewFactory();
        window->results().clear();
    });

    const auto start = std::make_shared<const JobStart>(m_in, guard, namingOptions(guard), *calls);
    const int n = start->count();
    std::vector<std::optional<QString>> dumps(static_cast<size_t>(n));
    QStringList noDumpReasons(n);
    {
        ReadingProgressEnd progressEnd{m_in.progress};
        DumpReading reading(m_in, guard, n, m_waitTickMs);
        for (int i = 0; i < n; ++i) {
            if (m_in.gate.abortRequested())
                return;
            const QString &path = start->paths[i];
            ShowReadingProgress(m_in.progress, i, n, path);
            dumps[size_t(i)] = reading.read(110, path, noDumpReasons[i]);
            guard.step(114, [&] { m_in.events.yield(); });
            guard.step(116, [&] { m_in.events.yield(); });
        }
    }
    std::vector<PreviewLine> lines;
    bool stopped = false;
    guard.step(118, [&] {
        // PlanRename, each file planned through the calls.
        RenamePlanner planner = start->planner();
        std::vector<FilePlan> plans;
        plans.reserve(size_t(n));
        for (int i = 0; i < n && !stopped; ++i) {
            PlanWithinResult made =
                planner.planWithin(*calls, i, dumps[size_t(i)], start, noDumpReasons[i]);
            stopped = made.stopped;
            plans.push_back(std::move(made.plan));
            if (plans.back().copies())
                planner.copied(i, plans.back());
        }
        if (!stopped)
            lines = PreviewLinesOf(start->paths, plans);
    });
    if (!window || stopped)
        return;
    guard.step(120, [&] { window->results().setLines(std::move(lines)); });
    guard.step(122, [&] { window->showModal(); });
}

void RenameActions::RunRename()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton8_Click")));
    const std::unique_ptr<FileSystemCalls> calls = fileSystemCalls();
    const ReaderCalls readerCalls(m_in.reader, *calls);
    if (refuseToStart(guard, *calls))
        return;
    guard.step(104, [&] { m_in.pointer.set(Pointer::Busy); });

    const auto start = std::make_shared<const JobStart>(m_in, guard, namingOptions(guard), *calls);
    const int n = start->count();
    QString syncFailure;
    bool aborted = false;
    RenameJob job(start->setup(), start->planner());
    job.setFileSystemCalls(calls.get(), start);
    job.setStop([&gate = m_in.gate] { return gate.abortRequested(); });
    {
        DumpReading reading(m_in, guard, n, m_waitTickMs);
        for (int i = 0; i < n; ++i) {
            if (m_in.gate.abortRequested()) {
                aborted = true;
                break;
            }
            const QString &path = start->paths[i];
            guard.step(110, [&] { m_in.progress.setValue(int(qint64(i + 1) * 100 / n)); });
            guard.step(112, [&] {
                m_in.progress.setText(QStringLiteral("Processing: ") + FileNamePart(path));
            });
            guard.step(114, [&] {
                m_in.events.yield();
                m_in.pointer.set(Pointer::Busy);
            });
            QString noDumpReason;
            const std::optional<QString> dump = reading.read(116, path, noDumpReason);
            FilePlan plan;
            if (!guard.step(118, [&] { plan = job.plan(i, dump, noDumpReason); }))
                continue;
            if (job.planStopped()) {
                aborted = true;
                break;
            }
            if (!plan.copies()) {
                job.carryOut(i, std::move(plan));
                continue;
            }
            bool started = true;
            guard.step(120, [&] {
                started =
                    job.carryOut(i, std::move(plan), [&] { return m_in.gate.abortRequested(); });
            });
            if (!started) {
                aborted = true;
                break;
            }
            guard.step(122, [&] { m_in.events.yield(); });
        }
        // "Done." means the copies are on the disk: one flush of the folder's file
        // system, on the worker so that the window stays live meanwhile.
        guard.step(124, [&] { syncFailure = job.flush(m_folderSync); });
    }
    const RenameReport report = ReportOf(start->paths, job.outcomes(), syncFailure);

    guard.step(126, [&] { m_in.pointer.set(Pointer::Default); });
    guard.step(128, [&] { m_in.progress.setValue(0); });
    guard.step(130, [&] { m_in.progress.setText(QStringLiteral("Progress Bar")); });
    if (aborted)
        return;
    m_lastReport = report;
    guard.step(132,
               [&] { ShowNotice(m_in.messageBox, QStringLiteral("Done."), report.details()); });
}

void RenameActions::PushButton7_Click()
{
    const RenameInputs &p = m_in;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton7_Click")));
    QString last;
    QString picked;
    guard.step(100, [&] { last = p.settings.read(QStringLiteral("LastFolderDot"), QString()); });
    guard.step(102, [&] {
        picked = p.folderPicker.browse(QStringLiteral("Please select folder:"), last);
    });
    if (picked.isEmpty())
        return;
    guard.step(104, [&] { p.settings.write(QStringLiteral("LastFolderDot"), picked); });
    guard.step(106, [&] {
        m_in.outputFolder.setText(picked.endsWith(QLatin1Char('/')) ? picked
                                                                    : picked + QLatin1Char('/'));
    });
}

} // namespace velmora
