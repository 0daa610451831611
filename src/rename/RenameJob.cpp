/*
 * Drives a rename run and summarises it afterwards. Each listed file is planned, then its copy
 * (and its companions' copies) is posted to CopyWorkers. copied() takes each finished copy off
 * m_running, and record() keeps its plan by index. announce() emits fileDone strictly in the order
 * carryOut took the files, however the copies overtake one another. plan() and carryOut() call
 * waitForCopy() while a running copy shares a destination or there is no room, keeping the window
 * live. finish() waits out every copy, and flush() then syncs the folder on a worker.
 */
#include "rename/RenameJob.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "platform/ActionWait.h"
#include "platform/FileSystemCalls.h"
#include "rename/OutputFolder.h"

namespace velmora
{

namespace
{

// Skipped when the group is empty; otherwise a blank line separates it from earlier text, then
// come the heading and at most 30 entries, each with ": reason" when it has one. Example: 45
// entries lists the first 30 and ends with "... and 15 more.".
void appendGroup(QString &text, const std::vector<RenameReport::Entry> &entries,
                 const QString &heading)
{
    constexpr size_t kShown = 30;
    if (entries.empty())
        return;
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    text += heading;
    for (size_t i = 0; i < entries.size() && i < kShown; ++i) {
        text += QLatin1Char('\n') + entries[i].path;
        if (!entries[i].reason.isEmpty())
            text += QStringLiteral(": ") + entries[i].reason;
    }
    if (entries.size() > kShown)
        text += QStringLiteral("\n... and %1 more.").arg(entries.size() - kShown);
}

} // namespace

// The groups appear in a fixed order, each with its singular heading for exactly one entry: not
// copied, replaced by a later file, existing files replaced, hidden, already there, not started.
// The flush failure comes last. A report with nothing in it gives "".
QString RenameReport::details() const
{
    QString text;
    const size_t failed = notCopied.size();
    appendGroup(text, notCopied,
                failed == 1 ? QStringLiteral("1 file was not copied:")
                            : QStringLiteral("%1 files were not copied:").arg(failed));
    const size_t lost = replaced.size();
    appendGroup(text, replaced,
                lost == 1
                    ? QStringLiteral("1 copy was replaced by a later file with the same new name:")
                    : QStringLiteral("%1 copies were replaced by later files with the same new "
                                     "name:")
                          .arg(lost));
    const size_t existing = existingReplaced.size();
    appendGroup(text, existingReplaced,
                existing == 1
                    ? QStringLiteral("1 file that was in the output folder was replaced:")
                    : QStringLiteral("%1 files that were in the output folder were replaced:")
                          .arg(existing));
    const size_t dotted = hidden.size();
    appendGroup(text, hidden,
                dotted == 1 ? QStringLiteral("1 copy is a hidden file (its name starts with "
                                             "\".\"):")
                            : QStringLiteral("%1 copies are hidden files (their names start with "
                                             "\".\"):")
                                  .arg(dotted));
    const size_t there = alreadyThere.size();
    appendGroup(text, alreadyThere,
                there == 1
                    ? QStringLiteral("1 file was already in the output folder:")
                    : QStringLiteral("%1 files were already in the output folder:").arg(there));
    const size_t unstarted = notStarted.size();
    appendGroup(text, notStarted,
                unstarted == 1 ? QStringLiteral("1 file was not started:")
                               : QStringLiteral("%1 files were not started:").arg(unstarted));
    // Added whether or not any group was, with a blank line only when text comes before it.
    if (!syncFailure.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("The copies may not all be on the disk yet: flushing the output "
                               "folder failed (%1).")
                    .arg(syncFailure);
    }
    return text;
}

namespace
{

// The report from `count` outcomes, `outcomeAt(i)` giving the i-th (a
// std::optional<FilePlan>, or a reference to one).
template <typename OutcomeAt>
RenameReport reportOf(const QStringList &paths, size_t count, const OutcomeAt &outcomeAt,
                      const QString &syncFailure)
{
    RenameReport report;
    report.syncFailure = syncFailure;
    // Marks listed files whose copy a later file overwrote. The second pass uses it so that such a
    // copy, gone under that name, is not also listed as hidden.
    std::vector<bool> replacedLater(count, false);
    for (size_t i = 0; i < count; ++i) {
        const auto &outcome = outcomeAt(i);
        // A file the job never reached: its companions are not looked at either.
        if (!outcome) {
            report.notStarted.push_back({paths[qsizetype(i)], QString()});
            continue;
        }
        const FilePlan &done = *outcome;
        const QString &path = paths[qsizetype(i)];
        switch (done.outcome) {
        case RenameOutcome::Copy:
            break;
        case RenameOutcome::ReplaceEarlierCopy:
            // done.replaces is the index of the earlier listed file whose copy this one overwrote.
            // The entry names that file, or replacedSource when it is set, and the reason names
            // this file and its new relative path.
            replacedLater[size_t(done.replaces)] = true;
            report.replaced.push_back(
                {done.replacedSource.isEmpty() ? paths[done.replaces] : done.replacedSource,
                 QStringLiteral("replaced by the copy of %1 (\"%2\")")
                     .arg(path, done.relativePath())});
            break;
        case RenameOutcome::ReplaceExisting:
            report.existingReplaced.push_back(
                {done.destination, QStringLiteral("replaced by the copy of ") + path});
            break;
        case RenameOutcome::WithItsPhoto:
            // The file itself needs no entry, but the companion loop below still runs for it.
            break; // reported with its photo
        case RenameOutcome::AlreadyThere:
        case RenameOutcome::SameContent:
            report.alreadyThere.push_back({path, done.reason});
            break;
        default:
            report.notCopied.push_back({path, done.reason});
            break;
        }
        // A companion is reported under its own source path. A photo not copied beside a file that
        // is already there counts as already there rather than as a loss. Any other companion that
        // makes no copy goes to notCopied.
        for (const FilePlan &companion : done.companions) {
            const QString &source = companion.source;
            if (companion.outcome == RenameOutcome::ReplaceEarlierCopy)
                report.replaced.push_back(
                    {companion.replacedSource, QStringLiteral("replaced by the copy of %1 (\"%2\")")
                                                   .arg(source, companion.relativePath())});
            else if (companion.outcome == RenameOutcome::ReplaceExisting)
                report.existingReplaced.push_back(
                    {companion.destination, QStringLiteral("replaced by the copy of ") + source});
            else if (companion.outcome == RenameOutcome::PhotoNotCopied &&
                     (done.outcome == RenameOutcome::AlreadyThere ||
                      done.outcome == RenameOutcome::SameContent))
                report.alreadyThere.push_back({source, companion.reason});
            else if (!companion.copies())
                report.notCopied.push_back({source, companion.reason});
        }
    }
    // A second pass, because a file learns it was replaced only at the later file's index in the
    // first pass.
    for (size_t i = 0; i < count; ++i) {
        if (replacedLater[i])
            continue;
        const auto &outcome = outcomeAt(i);
        if (outcome && outcome->copies() && outcome->hidden)
            report.hidden.push_back(
                {paths[qsizetype(i)],
                 QStringLiteral("copied as \"%1\"").arg(outcome->relativePath())});
    }
    return report;
}

} // namespace

// Walks a full outcome vector, where the i-th entry is taken by reference.
RenameReport ReportOf(const QStringList &paths, const RenameOutcomes &outcomes,
                      const QString &syncFailure)
{
    return reportOf(
        paths, outcomes.size(),
        [&outcomes](size_t i) -> const std::optional<FilePlan> & { return outcomes[i]; },
        syncFailure);
}

// The same report for a KeptOutcomes, reading each outcome through at().
RenameReport ReportOf(const QStringList &paths, const KeptOutcomes &outcomes,
                      const QString &syncFailure)
{
    return reportOf(
        paths, size_t(outcomes.size()), [&outcomes](size_t i) { return outcomes.at(qsizetype(i)); },
        syncFailure);
}

// Builds the planner from the same setup.
RenameJob::RenameJob(const RenameSetup &setup, int workers, int ahead)
    : RenameJob(setup, RenamePlanner(setup), workers, ahead)
{
}

// Caps how many copies may be running or queued at once: workers (at least 1) plus ahead (at least
// 0). With the defaults that is 2 + 6 = 8.
RenameJob::RenameJob(const RenameSetup &setup, RenamePlanner planner, int workers, int ahead)
    : m_setup(setup), m_planner(std::move(planner)),
      m_queueDepth(std::max(workers, 1) + std::max(ahead, 0)), m_workers(workers)
{
    // Connected here, before the connections waitForCopy() and flush() make, so that copied()
    // handles a result first.
    connect(&m_workers, &CopyWorkers::done, this, &RenameJob::copied);
    // Woken once the queue has run dry, while every worker still has a copy to
    // make, rather than for each copy.
    m_workers.setWakeWhenAtMost(m_workers.threads());
}

namespace
{

// Also clears what the plan said it replaced, so the report no longer lists an earlier copy as
// replaced by a copy that failed.
void failed(FilePlan &plan, const QString &failure)
{
    plan.outcome = RenameOutcome::CopyFailed;
    plan.reason = failure;
    plan.replaces = -1;
    plan.replacedSource.clear();
}

} // namespace

RenameJob::~RenameJob() = default;

// A null `calls` leaves the workers' stall limit as it was.
void RenameJob::setFileSystemCalls(FileSystemCalls *calls, std::shared_ptr<const void> keepAlive)
{
    m_calls = calls;
    m_keepAlive = std::move(keepAlive);
    if (m_calls)
        m_workers.setStallLimit(m_calls->limitMs(), QStringLiteral("the copy made no progress: ") +
                                                        m_calls->noAnswerReason(QStringLiteral(
                                                            "its or the output folder's")));
}

// Looks the copy up by its index. The flush's id is never in m_running, so it returns here.
void RenameJob::copied(int index, const QString &failure)
{
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [index](const Running &r) { return r.index == index; });
    if (it == m_running.end())
        return; // the flush
    // Moved out before erase(), which invalidates `it`.
    FilePlan plan = std::move(it->plan);
    const auto companionFailures = std::move(it->companionFailures);
    m_running.erase(it);
    // On success, each companion's failure comes from the vector the worker filled. The planner
    // then hears of the copy, so later plans see it in the folder.
    if (failure.isEmpty()) {
        for (size_t c = 0; c < plan.companions.size(); ++c)
            if (!(*companionFailures)[c].isEmpty())
                failed(plan.companions[c], (*companionFailures)[c]);
        m_planner.copied(index, plan);
        m_copiedAny = true;
    } else {
        // The worker copies companions only after the file itself succeeds, so none of them was
        // tried; those that would have copied become PhotoNotCopied.
        failed(plan, failure);
        for (FilePlan &companion : plan.companions)
            if (companion.copies()) {
                companion.outcome = RenameOutcome::PhotoNotCopied;
                companion.reason = QStringLiteral("its photo could not be copied");
            }
    }
    record(index, std::move(plan));
    announce();
}

// insert_or_assign: a second record for the same index replaces the first.
void RenameJob::record(int index, FilePlan plan)
{
    m_recorded.insert_or_assign(index, std::move(plan));
}

// Announces only from the front of m_unannounced, and only while that index has been recorded.
// Example: if file 5's copy ends before file 4's, 5 waits in m_recorded; once 4 is recorded,
// fileDone comes for 4 and then for 5.
void RenameJob::announce()
{
    while (!m_unannounced.empty() && m_recorded.count(m_unannounced.front()) > 0) {
        const int index = m_unannounced.front();
        m_unannounced.pop_front();
        auto recorded = m_recorded.find(index);
        FilePlan plan = std::move(recorded->second);
        m_recorded.erase(recorded);
        // With hand-off the plan lives only in m_announcing for the length of the emit, which is
        // when outcome(index) can return it.
        if (m_handOff) {
            m_announcing = std::move(plan);
            emit fileDone(index);
            m_announcing.reset();
            continue;
        }
        // Sized to the whole list on the first announcement, so unreached files stay nullopt.
        if (m_outcomes.empty())
            m_outcomes.resize(size_t(m_setup.paths.size()));
        m_outcomes[size_t(index)] = std::move(plan);
        emit fileDone(index);
    }
}

// Waits for every copy first, then pads to the list size so that even a run that announced nothing
// has one entry per listed file.
const RenameOutcomes &RenameJob::outcomes()
{
    finish();
    if (!m_handOff && m_outcomes.size() != size_t(m_setup.paths.size()))
        m_outcomes.resize(size_t(m_setup.paths.size()));
    return m_outcomes;
}

void RenameJob::waitForCopy()
{
    // Nothing is queued or running, so no done signal would ever end the wait.
    if (m_workers.pending() == 0)
        return;
    constexpr int kStopCheckMs = 100;
    constexpr int kStoppedStallMs = 1000;
    // A stop check runs only while a stop is set and not yet seen. Once the stop is seen, the
    // stall limit drops to one second, unless the calls' own limit is already that short.
    ActionWait wait(m_stop && !m_stopped ? kStopCheckMs : 0, [this](int) {
        if (m_stopped || !m_stop())
            return;
        m_stopped = true;
        if (!m_calls || m_calls->limitMs() > kStoppedStallMs)
            m_workers.setStallLimit(kStoppedStallMs,
                                    QStringLiteral("the copy made no progress for a second "
                                                   "after the run was stopped"));
    });
    // After copied(), connected first, has recorded it.
    connect(&m_workers, &CopyWorkers::done, &wait, &ActionWait::finish);
    wait.run();
}

// Whether a running copy (or one of its companions) goes to a name of `plan`'s.
bool RenameJob::runningTo(const FilePlan &plan) const
{
    // Two plans clash when their keys match, or when a's key is that of a companion of b that
    // makes a copy. The outer check also tries each copying companion of `plan`.
    auto sameName = [](const FilePlan &a, const FilePlan &b) {
        if (a.key == b.key)
            return true;
        for (const FilePlan &c : b.companions)
            if (c.copies() && c.key == a.key)
                return true;
        return false;
    };
    return std::any_of(m_running.begin(), m_running.end(), [&](const Running &r) {
        if (sameName(plan, r.plan))
            return true;
        for (const FilePlan &c : plan.companions)
            if (c.copies() && sameName(c, r.plan))
                return true;
        return false;
    });
}

// Reads the free space of the output folder's file system through its descriptor. Any failure, a
// missing answer from the calls, or a zero fragment size counts as no room.
bool RenameJob::roomFor(qint64 bytes) const
{
    struct statvfs fs {
    };
    if (m_calls) {
        // Off the window's thread: a folder whose file system does not answer
        // at once has no room for a copy beside others.
        const auto got = m_calls->quickResult<std::optional<struct statvfs>>(
            {m_setup.folder.path()}, [ fd = m_setup.folder.fd(), keepAlive =
                                       m_keepAlive ]() -> std::optional<struct statvfs> {
                struct statvfs status {
                };
                if (::fstatvfs(fd, &status) != 0)
                    return std::nullopt;
                return status;
            });
        if (!got || !*got)
            return false;
        fs = **got;
    } else if (::fstatvfs(m_setup.folder.fd(), &fs) != 0) {
        return false;
    }
    if (fs.f_frsize == 0)
        return false;
    // Whole blocks for each copy and one more for its entry, as if none of the
    // running ones had written anything yet, and some blocks to spare.
    const auto block = qint64(fs.f_frsize);
    // Example: with 4096-byte blocks a 10000-byte file needs (10000 + 4095) / 4096 = 3 blocks plus
    // 1, so 4. This copy then needs 4 + 16 = 20 blocks, plus every running copy's share.
    auto blocksOf = [block](qint64 size) { return (size + block - 1) / block + 1; };
    qint64 needed = blocksOf(bytes) + 16;
    for (const Running &r : m_running)
        needed += blocksOf(r.bytes);
    // Only when the file system reports inode counts: it must have free inodes for every running
    // copy plus four.
    if (fs.f_files > 0 && fs.f_favail < fsfilcnt_t(m_running.size() + 4))
        return false;
    return fs.f_bavail >= fsblkcnt_t(needed);
}

// Whether a copy of `bytes` may join the ones running or queued: as many as
// there are workers always may; beyond that only while the queue holds little,
// so that a stop, which lets every queued copy finish, comes soon even on a slow
// card with large files.
bool RenameJob::aheadFor(qint64 bytes) const
{
    // Example: with 2 workers and two 40 MB copies running, a 30 MB file makes 110 MB, more than
    // kAheadBytes, so it is not queued.
    if (int(m_running.size()) < m_workers.threads())
        return true;
    qint64 queued = bytes;
    for (const Running &r : m_running)
        queued += r.bytes;
    return queued <= kAheadBytes;
}

FilePlan RenameJob::plan(int index, const std::optional<QString> &tagDump,
                         const QString &noTagDumpReason)
{
    // Plans, then re-plans after each wait, because a finished copy can change what this file's
    // plan should be.
    for (;;) {
        FilePlan planned;
        if (m_calls) {
            PlanWithinResult made =
                m_planner.planWithin(*m_calls, index, tagDump, m_keepAlive, noTagDumpReason);
            // When the calls' stop won, the unfinished plan goes back as it is and planStopped()
            // reports it.
            m_planStopped = made.stopped;
            if (m_planStopped)
                return made.plan;
            planned = std::move(made.plan);
        } else {
            planned = m_planner.plan(index, tagDump, noTagDumpReason);
        }
        // A running copy of the same size may be of the same content, which
        // counts as there only once it is made.
        auto sameSizeRunning = [&] {
            // Applies only with onlyNew and a source size that is known (>= 0).
            return m_setup.options.onlyNew && planned.sourceSize >= 0 &&
                   std::any_of(m_running.begin(), m_running.end(), [&](const Running &r) {
                       return r.plan.sourceSize == planned.sourceSize;
                   });
        };
        // A file found there that a running copy replaces is gone once it is made.
        auto foundWhereCopying = [&] {
            if (planned.outcome != RenameOutcome::AlreadyThere)
                return false;
            FilePlan there;
            // sameAs names the file found in the folder; a bare plan keyed by it asks whether a
            // running copy writes there.
            there.key = m_setup.folder.key(planned.sameAs);
            return runningTo(there);
        };
        // A name skipped as taken may be taken by a running copy that is on
        // the disk already or not yet: which one says why, once it is done.
        const bool skippedForRunning =
            planned.outcome == RenameOutcome::NameTaken && runningTo(planned);
        // A plan that makes no copy is returned even when a running copy shares its name, unless
        // it was skipped as taken or found where a copy is going.
        if (!foundWhereCopying() && !skippedForRunning &&
            (!planned.copies() || (!runningTo(planned) && !sameSizeRunning())))
            return planned;
        // The running copy decides what this file's copy replaces: plan again
        // once it is done.
        while (runningTo(planned) || sameSizeRunning() || foundWhereCopying())
            waitForCopy();
    }
}

bool RenameJob::carryOut(int index, FilePlan plan, const std::function<bool()> &stop)
{
    // Nothing to copy: recorded at once, but its fileDone still waits behind every earlier running
    // copy.
    if (!plan.copies()) {
        record(index, std::move(plan));
        m_unannounced.push_back(index);
        announce();
        return true;
    }
    // A stop already true on entry does not refuse this copy. Only a stop that turns true during
    // the wait below does.
    const bool stoppedBefore = stop && stop();
    QString source = NormalisePath(m_setup.paths[index]);
    // The companions are copied one after the other once the file is.
    std::vector<std::pair<QString, QString>> companions; // source, name
    QStringList sources{source};
    for (const FilePlan &companion : plan.companions) {
        if (!companion.copies())
            continue;
        companions.emplace_back(NormalisePath(companion.source), companion.newName);
        sources << companions.back().first;
    }
    // A source whose stat fails adds 0 to the total.
    auto sizeOf = [](const QStringList &paths) {
        qint64 total = 0;
        for (const QString &path : paths) {
            struct stat st {
            };
            if (::stat(EncodeFileName(path).constData(), &st) == 0)
                total += qint64(st.st_size);
        }
        return total;
    };
    // Off the window's thread when the calls are set; unknown (0) when the
    // sources' file system does not answer at once (the copy then stalls and
    // is given up).
    const qint64 bytes =
        m_calls
            ? m_calls->quickResult<qint64>(sources, [sources, sizeOf] { return sizeOf(sources); })
                  .value_or(0)
            : sizeOf(sources);
    // With nothing running the copy always goes ahead, so a file too big for the room left still
    // runs, alone.
    while (!m_running.empty() &&
           (int(m_running.size()) >= m_queueDepth || !roomFor(bytes) || !aheadFor(bytes)))
        waitForCopy();
    if (!stoppedBefore && stop && stop())
        return false;
    const OutputFolder &folder = m_setup.folder;
    const QString name = plan.newName;
    const QString subfolder = plan.subfolder; // the companions' too
    // One failure text per companion of the plan ("" for copied or not tried).
    auto failures = std::make_shared<std::vector<QString>>(plan.companions.size());
    // Maps the worker's n-th companion to its index among the plan's companions, since companions
    // that make no copy are skipped.
    std::vector<size_t> at;
    for (size_t c = 0; c < plan.companions.size(); ++c)
        if (plan.companions[c].copies())
            at.push_back(c);
    // `name` and `subfolder` were taken out above, because the plan is moved here.
    m_running.push_back(Running{index, std::move(plan), bytes, failures});
    m_unannounced.push_back(index);
    // A copy left behind (CopyWorkers) holds the folder alive through keepAlive.
    m_workers.post(index, [&folder, keepAlive = m_keepAlive, copier = m_copier,
                           source = std::move(source), name, subfolder,
                           companions = std::move(companions), failures, at] {
        // A custom copier gets subfolder and name joined with "/"; the folder's own copy gets them
        // apart, plus a check that stops a copy whose worker was given up.
        auto copy = [&](const QString &from, const QString &to) {
            // A copy given up while it hung lands nowhere when it wakes up.
            return copier ? copier(folder, from,
                                   subfolder.isEmpty() ? to : subfolder + QLatin1Char('/') + to)
                          : folder.copyInto(from, subfolder, to,
                                            [] { return !CopyWorkers::givenUp(); });
        };
        const QString failure = copy(source, name);
        // Companions are tried only after the file's copy succeeds, one after the other. Their
        // failures do not fail the file.
        if (failure.isEmpty())
            for (size_t c = 0; c < companions.size(); ++c)
                (*failures)[at[c]] = copy(companions[c].first, companions[c].second);
        return failure;
    });
    return true;
}

void RenameJob::finish()
{
    // copied() removes each finished copy from m_running, so the loop ends once all are done.
    while (!m_running.empty() && m_workers.pending() > 0)
        waitForCopy();
}

QString RenameJob::flush(const FolderSync &sync)
{
    finish();
    // Nothing was copied, so there is nothing to flush: "".
    if (!m_copiedAny)
        return {};
    // Alone, after every copy, on a worker so that the window stays live.
    constexpr int kFlush = -1;
    // The id -1 is no file index, so copied() ignores it and only this connection ends the wait.
    QString result;
    ActionWait wait;
    connect(&m_workers, &CopyWorkers::done, &wait, [&](int id, const QString &failure) {
        if (id != kFlush)
            return;
        result = failure;
        wait.finish();
    });
    // Posted after finish(), so it runs with no copy beside it. It uses the given sync, or the
    // folder's own when none is given.
    m_workers.post(kFlush, [sync, folder = &m_setup.folder, keepAlive = m_keepAlive] {
        return sync ? sync(*folder) : folder->sync();
    });
    wait.run();
    return result;
}

} // namespace velmora
