#include "rename/RenameJobs.h"

#include <algorithm>
#include <memory>

#include "base/DisposeAside.h"
#include "base/FileRoutines.h"
#include "base/VelmoraError.h"
#include "platform/FileSystemCalls.h"
#include "rename/ContentIndex.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "rename/RenamePlan.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpReader.h"

namespace velmora
{

namespace
{

// The listed files' identities, read on the thread of `calls` a part at a
// time: the files on a file system that does not answer are left out (they
// cannot be reached as destinations either). What was read when the stop
// came, once it came.
ListedFiles listedWithin(FileSystemCalls &calls, const QStringList &paths, bool foldedNames,
                         IRenameSink &sink)
{
    constexpr qsizetype kPart = 256;
    std::vector<ListedFiles> listed;
    for (qsizetype at = 0; at < paths.size(); at += kPart) {
        sink.settingUp();
        QStringList part = paths.mid(at, kPart);
        for (;;) {
            const qsizetype before = part.size();
            part.removeIf([&](const QString &path) { return !calls.reachable(path); });
            if (part.isEmpty())
                break;
            CallEnd end = CallEnd::Done;
            std::optional<ListedFiles> read = calls.result<ListedFiles>(
                part, [part, foldedNames] { return ListedFiles(part, foldedNames); }, &end);
            if (read) {
                listed.push_back(std::move(*read));
                break;
            }
            if (end == CallEnd::Stopped)
                return ListedFiles::joined(std::move(listed));
            if (part.size() == before && end == CallEnd::TimedOut && calls.reachable(part.first()))
                break; // the file system that did not answer holds none of them
        }
    }
    return ListedFiles::joined(std::move(listed));
}

// The companions of the listed files and their identities, found on the thread
// of `calls`: the files on a file system that does not answer get none. None at
// all once the stop came.
struct FoundCompanions {
    CompanionFiles files;
    ListedFiles identities;
};

FoundCompanions companionsWithin(FileSystemCalls &calls, const QStringList &paths, Companions which,
                                 IRenameSink &sink)
{
    if (which == Companions::Off) // nothing to look up, nor to keep per file
        return {CompanionFiles(), ListedFiles()};
    QStringList reachable = paths;
    for (;;) {
        QStringList touched;
        qsizetype looked = 0;
        for (QString &path : reachable) {
            if (++looked % 4096 == 0)
                sink.settingUp();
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

// What the output folder path names, looked at on the thread of `calls`.
enum class FolderState { Folder, Missing, NotAFolder, NoAnswer, Stopped };

FolderState folderState(FileSystemCalls &calls, const QString &path)
{
    CallEnd end = CallEnd::Done;
    const std::optional<FolderState> state = calls.result<FolderState>(
        {path},
        [path] {
            TouchingPath(path);
            if (IsFolder(path))
                return FolderState::Folder;
            return PathExists(path) ? FolderState::NotAFolder : FolderState::Missing;
        },
        &end);
    if (state)
        return *state;
    return end == CallEnd::Stopped ? FolderState::Stopped : FolderState::NoAnswer;
}

// The output folder opened on the thread of `calls`; one not opened, saying
// why, when its file system does not answer or the stop came first.
std::shared_ptr<const OutputFolder> openWithin(FileSystemCalls &calls, const QString &path,
                                               bool notYetMade)
{
    CallEnd end = CallEnd::Done;
    const auto folder = calls.result<std::shared_ptr<const OutputFolder>>(
        {path},
        [path, notYetMade] {
            TouchingPath(path);
            return notYetMade
                       ? std::make_shared<const OutputFolder>(path, OutputFolder::NotYetMade{})
                       : std::make_shared<const OutputFolder>(path);
        },
        &end);
    if (folder)
        return *folder;
    return std::make_shared<const OutputFolder>(
        path, end == CallEnd::Stopped
                  ? QStringLiteral("the action was stopped")
                  : calls.noAnswerReason(QStringLiteral("the output folder's")));
}

// What the output folder holds, by content, found on the thread of `calls`;
// nullptr when its file system does not answer or the stop came first (the
// files are then planned as if the option were off).
std::shared_ptr<ContentIndex> contentWithin(FileSystemCalls &calls,
                                            const std::shared_ptr<const OutputFolder> &folder,
                                            const QString &cacheFolder, CallEnd *end)
{
    *end = CallEnd::Done;
    if (!folder->isOpen())
        return nullptr;
    // A folder a dry run plans as empty holds nothing, but listed files with
    // the same content are still one copy, as in the run that makes it.
    if (folder->notYetMade())
        return std::make_shared<ContentIndex>(*folder, QString());
    return calls
        .result<std::shared_ptr<ContentIndex>>(
            {folder->path()},
            [folder, cacheFolder] { return std::make_shared<ContentIndex>(*folder, cacheFolder); },
            end)
        .value_or(nullptr);
}

// The request as the job started with it: every file is planned against the
// same lists and the same folder, opened once, whatever its path names later.
// Every look at the files is made through `calls`; a plan left behind there
// holds this start, and what its setup refers to, alive.
struct JobStart {
    JobStart(const RenameRequest &request, FileSystemCalls &calls, bool notYetMade,
             IRenameSink &sink)
        : paths(request.paths), tags(request.tags), folderText(request.outputFolder),
          folder(openWithin(calls, folderText, notYetMade)),
          // The names in another letter case matter only where the folder
          // ignores case. A folder not made yet holds none of the listed
          // files: nothing is read for it.
          listed(
              folder->notYetMade()
                  ? ListedFiles()
                  : listedWithin(calls, paths, !folder->isOpen() || folder->ignoresCase(), sink)),
          companions(companionsWithin(calls, paths, request.options.companions, sink)),
          options(request.options),
          content(request.options.onlyNew
                      ? contentWithin(calls, folder, request.contentHashFolder, &contentEnd)
                      : nullptr)
    {
    }
    RenameSetup setup() const
    {
        return RenameSetup{paths, tags, folderText, *folder, listed, options, content};
    }
    RenamePlanner planner() const
    {
        return RenamePlanner(setup(), companions.files, companions.identities);
    }
    int count() const { return int(paths.size()); }

    const QStringList paths;
    const QStringList tags;
    const QString folderText;
    const std::shared_ptr<const OutputFolder> folder;
    const ListedFiles listed;
    const FoundCompanions companions;
    const NamingOptions options;
    // How the look through the folder's contents ended (Done without one).
    CallEnd contentEnd = CallEnd::Done;
    const std::shared_ptr<ContentIndex> content;
};

// The reader looks at the files through the job's calls while it runs.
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

// The TagDumps of a job, one at a time. A reader that cannot run ExifTool at
// all is said once; the files after it get no TagDump instead of a report each.
class TagDumpReading
{
public:
    TagDumpReading(ITagDumpReader &reader, IRenameSink &sink, int fileCount, int tickMs,
                   QString &failure)
        : m_reader(reader), m_sink(sink), m_fileCount(fileCount), m_tickMs(tickMs),
          m_failure(failure)
    {
    }
    // The TagDump of `path`; without one, `reason` says why, if the reader said.
    std::optional<QString> read(const QString &path, QString &reason)
    {
        reason.clear();
        if (!m_failure.isEmpty())
            return std::nullopt;
        std::optional<QString> tagDump;
        const std::optional<QString> error = CatchError([&] {
            IProgressSink *bar = m_sink.waitBar();
            const WaitProgress progress{bar, bar ? bar->text() : QString(), bar ? bar->value() : 0,
                                        m_fileCount, m_tickMs};
            tagDump = AwaitTagDump(m_reader, path, progress, &reason);
        });
        if (error) {
            m_failure = error->isEmpty() ? QStringLiteral("ExifTool cannot be run") : *error;
            reason.clear();
            m_sink.failed(JobStage::Read, m_failure);
            return std::nullopt;
        }
        return tagDump;
    }

private:
    ITagDumpReader &m_reader;
    IRenameSink &m_sink;
    int m_fileCount;
    int m_tickMs;
    QString &m_failure;
};

// The start every job shares: the refusals, the folder, the reader told what
// is coming. Null when the job refused or was stopped before it began.
std::shared_ptr<const JobStart> begin(const RenameRequest &request, ITagDumpReader &reader,
                                      IRenameSink &sink, FileSystemCalls &calls,
                                      RenameResult &result, bool planOnly)
{
    result.paths = request.paths;
    result.lean = request.lean;
    auto noneReached = [&](qsizetype count) {
        if (request.lean)
            result.kept = KeptOutcomes(count, request.outputFolder);
        else
            result.files.resize(size_t(count));
    };
    if (request.paths.isEmpty()) {
        result.refusal = JobRefusal::NoFiles;
        return nullptr;
    }
    const FolderState state = folderState(calls, request.outputFolder);
    if (state == FolderState::Stopped) {
        result.stopped = true;
        noneReached(request.paths.size());
        return nullptr;
    }
    const bool notYetMade =
        state == FolderState::Missing && planOnly && request.missingFolderIsEmpty;
    if (state == FolderState::NotAFolder || (state == FolderState::Missing && !notYetMade)) {
        result.refusal = JobRefusal::NoFolder;
        return nullptr;
    }
    sink.begin(int(request.paths.size()));
    if (const std::optional<QString> error = CatchError([&] {
            reader.setTagDumpOptions(TagDumpOptionsOf(request.options));
            reader.prefetch(request.paths);
        }))
        sink.failed(JobStage::Prefetch, *error);
    std::shared_ptr<const JobStart> start;
    if (const std::optional<QString> error = CatchError(
            [&] { start = std::make_shared<const JobStart>(request, calls, notYetMade, sink); })) {
        sink.failed(JobStage::Identities, *error);
        return nullptr;
    }
    // Without the folder's contents every file would be taken for new: said,
    // never silent.
    if (start->contentEnd == CallEnd::TimedOut || start->contentEnd == CallEnd::Unreachable)
        sink.failed(JobStage::Identities,
                    QStringLiteral("the files in the output folder %1 could not be looked "
                                   "through in time, so files already there are not recognised "
                                   "and are planned as new")
                        .arg(start->folder->path()));
    sink.settingUp();
    noneReached(start->count());
    return start;
}

// What a job holds while it runs: its file system calls (the reader looks
// through them too) and its start; no start when it refused or was stopped
// before it began.
struct JobScope {
    JobScope(const RenameRequest &request, ITagDumpReader &reader, IRenameSink &sink,
             const StopFlag &stop, RenameResult &result, bool planOnly)
        : calls(std::make_unique<FileSystemCalls>(request.fileSystemLimitMs > 0
                                                      ? request.fileSystemLimitMs
                                                      : kDefaultReadTimeoutSeconds * 1000,
                                                  [stop] { return stop && stop(); })),
          readerCalls(reader, *calls), start(begin(request, reader, sink, *calls, result, planOnly))
    {
    }
    const std::unique_ptr<FileSystemCalls> calls;
    const ReaderCalls readerCalls;
    const std::shared_ptr<const JobStart> start;
};

// A lean dry run: each file read and planned before the next is read, its
// outcome kept small. A stop leaves every file not reached, as a stop while
// the files are read does in the other way.
void planLean(const std::shared_ptr<const JobStart> &job, FileSystemCalls &calls,
              ITagDumpReader &reader, IRenameSink &sink, const StopFlag &stop,
              const JobHooks &hooks, bool keepTagDumps, RenameResult &result)
{
    const JobStart &start = *job;
    const int n = start.count();
    RenamePlanner planner = start.planner();
    TagDumpReading reading(reader, sink, n, hooks.waitTickMs, result.readerFailure);
    for (int i = 0; i < n; ++i) {
        if (stop && stop()) {
            result.stopped = true;
            result.kept.clear();
            return;
        }
        sink.starting(i, n, start.paths[i]);
        QString noTagDumpReason;
        const std::optional<QString> tagDump = reading.read(start.paths[i], noTagDumpReason);
        sink.idle();
        PlanWithinResult made;
        if (const std::optional<QString> error = CatchError(
                [&] { made = planner.planWithin(calls, i, tagDump, job, noTagDumpReason); })) {
            sink.failed(JobStage::Plan, *error);
            made.plan.outcome = RenameOutcome::SourceUnusable;
            made.plan.reason = *error;
        }
        if (made.stopped) {
            result.stopped = true;
            result.kept.clear();
            return;
        }
        if (!keepTagDumps)
            reader.release(start.paths[i]);
        if (made.plan.copies())
            planner.copied(i, made.plan);
        result.kept.keep(i, made.plan);
        sink.fileDone(i, made.plan);
    }
    if (start.content)
        start.content->save();
    // The table of a million copies made takes a while to free: the caller
    // goes on meanwhile.
    DisposeAside(std::move(planner), job);
}

} // namespace

Fate FateOf(const FilePlan &plan)
{
    switch (plan.outcome) {
    case RenameOutcome::Copy:
        return plan.number > 0 ? Fate::Numbered : Fate::Copied;
    case RenameOutcome::ReplaceEarlierCopy:
        return Fate::ReplacedEarlier;
    case RenameOutcome::ReplaceExisting:
        return Fate::ReplacedExisting;
    case RenameOutcome::NameTaken:
    case RenameOutcome::NoSelectedTag:
        return Fate::Skipped;
    case RenameOutcome::WithItsPhoto:
        return Fate::WithItsPhoto;
    case RenameOutcome::AlreadyThere:
    case RenameOutcome::SameContent:
        return Fate::AlreadyThere;
    default:
        return Fate::NotCopied;
    }
}

std::optional<FilePlan> RenameResult::file(qsizetype index) const
{
    if (lean)
        return index < kept.size() ? kept.at(index) : std::nullopt;
    return size_t(index) < files.size() ? files[size_t(index)] : std::nullopt;
}

bool RenameResult::reached(qsizetype index) const
{
    if (lean)
        return index < kept.size() && kept.has(index);
    return size_t(index) < files.size() && files[size_t(index)].has_value();
}

void RenameResult::forEachFile(
    const std::function<void(qsizetype, const std::optional<FilePlan> &)> &visit) const
{
    static const std::optional<FilePlan> none;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (lean)
            visit(i, i < kept.size() ? kept.at(i) : none);
        else
            visit(i, size_t(i) < files.size() ? files[size_t(i)] : none);
    }
}

RenameSummary RenameResult::summary() const
{
    RenameSummary summary;
    summary.listed = int(paths.size());
    forEachFile([&summary](qsizetype, const std::optional<FilePlan> &plan) {
        if (!plan) {
            ++summary.files[size_t(Fate::NotReached)];
            return;
        }
        ++summary.files[size_t(FateOf(*plan))];
        for (const FilePlan &companion : plan->companions)
            ++(companion.copies() ? summary.companionsCopied : summary.companionsNotCopied);
    });
    const RenameReport made = report();
    summary.copiesReplaced = int(made.replaced.size());
    summary.hidden = int(made.hidden.size());
    return summary;
}

RenameResult PlanRenameJob(const RenameRequest &request, ITagDumpReader &reader, IRenameSink &sink,
                           const StopFlag &stop, const JobHooks &hooks)
{
    RenameResult result;
    const JobScope scope(request, reader, sink, stop, result, /*planOnly=*/true);
    if (!scope.start)
        return result;
    FileSystemCalls &calls = *scope.calls;
    const std::shared_ptr<const JobStart> &start = scope.start;
    const int n = start->count();
    if (request.lean) {
        planLean(start, calls, reader, sink, stop, hooks, request.keepTagDumps, result);
        return result;
    }
    std::vector<std::optional<QString>> tagDumps(static_cast<size_t>(n));
    QStringList noTagDumpReasons(n);
    {
        TagDumpReading reading(reader, sink, n, hooks.waitTickMs, result.readerFailure);
        for (int i = 0; i < n; ++i) {
            if (stop && stop()) {
                result.stopped = true;
                return result;
            }
            sink.starting(i, n, start->paths[i]);
            tagDumps[size_t(i)] = reading.read(start->paths[i], noTagDumpReasons[i]);
            sink.idle();
        }
    }
    RenamePlanner planner = start->planner();
    for (int i = 0; i < n; ++i) {
        PlanWithinResult made;
        if (const std::optional<QString> error = CatchError([&] {
                made =
                    planner.planWithin(calls, i, tagDumps[size_t(i)], start, noTagDumpReasons[i]);
            })) {
            sink.failed(JobStage::Plan, *error);
            made.plan.outcome = RenameOutcome::SourceUnusable;
            made.plan.reason = *error;
        }
        if (made.stopped) {
            result.stopped = true;
            return result;
        }
        if (made.plan.copies())
            planner.copied(i, made.plan);
        // Freed as it goes: a million TagDumps freed at once hold the thread.
        tagDumps[size_t(i)].reset();
        result.files[size_t(i)] = std::move(made.plan);
        sink.fileDone(i, *result.files[size_t(i)]);
    }
    if (start->content)
        start->content->save();
    return result;
}

RenameResult RunRenameJob(const RenameRequest &request, ITagDumpReader &reader, IRenameSink &sink,
                          const StopFlag &stop, const JobHooks &hooks)
{
    RenameResult result;
    const JobScope scope(request, reader, sink, stop, result, /*planOnly=*/false);
    if (!scope.start)
        return result;
    FileSystemCalls &calls = *scope.calls;
    const std::shared_ptr<const JobStart> &start = scope.start;
    const int n = start->count();
    auto stopped = [&stop] { return stop && stop(); };
    RenameJob job(start->setup(), start->planner(), std::max(1, hooks.workers));
    if (hooks.copier)
        job.setCopier(hooks.copier);
    job.setFileSystemCalls(&calls, start);
    job.setStop(stopped);
    if (request.lean)
        job.handOffOutcomes();
    QObject::connect(&job, &RenameJob::fileDone, &job, [&](int index) {
        const FilePlan &done = *job.outcome(index);
        if (request.lean)
            result.kept.keep(index, done);
        sink.fileDone(index, done);
    });
    {
        TagDumpReading reading(reader, sink, n, hooks.waitTickMs, result.readerFailure);
        for (int i = 0; i < n; ++i) {
            if (stopped()) {
                result.stopped = true;
                break;
            }
            const QString &path = start->paths[i];
            sink.starting(i, n, path);
            QString noTagDumpReason;
            const std::optional<QString> tagDump = reading.read(path, noTagDumpReason);
            FilePlan plan;
            const std::optional<QString> planError =
                CatchError([&] { plan = job.plan(i, tagDump, noTagDumpReason); });
            if (request.lean && !request.keepTagDumps)
                reader.release(path);
            if (planError) {
                sink.failed(JobStage::Plan, *planError);
                continue;
            }
            if (job.planStopped()) {
                result.stopped = true;
                break;
            }
            bool started = true;
            if (const std::optional<QString> error = CatchError([&] {
                    started = plan.copies() ? job.carryOut(i, std::move(plan), stopped)
                                            : job.carryOut(i, std::move(plan));
                }))
                sink.failed(JobStage::Copy, *error);
            if (!started) {
                result.stopped = true;
                break;
            }
            sink.idle();
        }
        // The copies are on the disk once the job says so: one flush of the
        // folder's file system, on the worker, while the front end stays live.
        if (const std::optional<QString> error =
                CatchError([&] { result.syncFailure = job.flush(hooks.folderSync); }))
            sink.failed(JobStage::Flush, *error);
    }
    if (request.lean)
        job.finish();
    else
        result.files = job.outcomes();
    if (start->content)
        start->content->save();
    return result;
}

} // namespace velmora
