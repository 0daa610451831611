#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rename/CopyWorker.h"
#include "rename/KeptOutcomes.h"
#include "rename/RenamePlan.h"

namespace velmora
{

class FileSystemCalls;
class OutputFolder;

// Flushes the output folder at the end of a run; "" or why it failed.
using FolderSync = std::function<QString(const OutputFolder &)>;

// What happened to each file of a rename run that did not simply get its copy.
struct RenameReport {
    struct Entry {
        QString path;
        QString reason;
    };
    std::vector<Entry> notCopied;
    std::vector<Entry> replaced;         // copies a later file of the list replaced
    std::vector<Entry> existingReplaced; // files that were there before the run
    std::vector<Entry> hidden;           // copies whose name starts with "."
    std::vector<Entry> notStarted;       // files the job never reached (no reason)
    QString syncFailure;                 // why the copies may not be on the disk
    // Files not copied because their content is in the output folder already
    // (NamingOptions::onlyNew), with their photos' companions.
    std::vector<Entry> alreadyThere;

    // What the "Done." box lists below its text: each group with how many and
    // which; "" when there is nothing to report.
    QString details() const;
    // True when every listed file got its copy and the copies are on the disk.
    bool copiedAll() const { return notCopied.empty() && syncFailure.isEmpty(); }
    // True when something the user may not expect happened: a file was not
    // copied, a copy replaced an earlier copy or a file already in the folder,
    // or the copies may not be on the disk. Files not started do not count: a
    // stop leaves them so.
    bool hasLosses() const
    {
        return !notCopied.empty() || !replaced.empty() || !existingReplaced.empty() ||
               !syncFailure.isEmpty();
    }
};

// The outcome of each listed file once a job has run: nullopt for a file the
// job did not reach. A copy that failed has CopyFailed and its reason.
using RenameOutcomes = std::vector<std::optional<FilePlan>>;

// The report of a job from its outcomes and the flush's failure ("" if none).
RenameReport ReportOf(const QStringList &paths, const RenameOutcomes &outcomes,
                      const QString &syncFailure);
RenameReport ReportOf(const QStringList &paths, const KeptOutcomes &outcomes,
                      const QString &syncFailure);

// Carries out a rename file by file, in list order, the copies on worker
// threads; while it waits for one (ActionWait) the window stays live. Each file
// is planned just before its copy is queued. Copies to different destinations
// run side by side, and a few more (small ones) wait queued so that the workers
// never wait for the window; a file whose destination a running or queued copy
// shares is planned again once that copy is done, so the later file in the list
// ends up there and every outcome is the one the files would get one after the
// other. Copies run or wait together only while the folder's file system has
// room for all of them; otherwise a copy runs alone, so a folder that fills up
// fails the same files as one copy at a time would.
class RenameJob : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultWorkers = 2;
    // Copies queued beyond the ones running. The window is woken when they have
    // all started rather than for each copy.
    static constexpr int kDefaultAhead = 6;
    // Copies are queued beyond the workers only while all those running or
    // queued hold at most this many bytes.
    static constexpr qint64 kAheadBytes = 64 * 1024 * 1024;
    // How one file is copied into the folder: "" or why it failed. Runs on a
    // worker thread. `name` is the path relative to the folder: the new name,
    // after its subfolder and "/" when the copy goes into one.
    using Copier = std::function<QString(const OutputFolder &folder, const QString &source,
                                         const QString &name)>;

    explicit RenameJob(const RenameSetup &setup, int workers = kDefaultWorkers,
                       int ahead = kDefaultAhead);
    // With a planner of the same setup made already (its companions found).
    RenameJob(const RenameSetup &setup, RenamePlanner planner, int workers = kDefaultWorkers,
              int ahead = kDefaultAhead);
    ~RenameJob() override;

    // Copies with `copier` instead of the folder's own copy. Before the first file.
    void setCopier(Copier copier) { m_copier = std::move(copier); }

    // Makes every plan on the thread of `calls`, within its time limit
    // (RenamePlanner::planWithin); `keepAlive` holds what the setup refers to,
    // for the plans and copies left behind.
    // Before the first file; without it the plans are made here.
    // A copy that makes no progress for the calls' limit is given up the same
    // way (CopyWorkers::setStallLimit).
    void setFileSystemCalls(FileSystemCalls *calls, std::shared_ptr<const void> keepAlive);
    // Once `stop` turns true (looked at while a copy is waited for), a copy
    // that makes no progress for a second is given up rather than for the
    // whole limit: a stopped run does not wait for a card that does not answer.
    // Copies that move still finish.
    void setStop(std::function<bool()> stop) { m_stop = std::move(stop); }

    // The plan of the listed file `index` as things are now, once a running or
    // queued copy to the same destination is done. `noTagDumpReason` as for
    // RenamePlanner::plan.
    FilePlan plan(int index, const std::optional<QString> &tagDump,
                  const QString &noTagDumpReason = {});
    // Whether the stop of the file system calls went first in the latest plan(),
    // which then is no plan.
    bool planStopped() const { return m_planStopped; }
    // Queues the copy when `plan` says so (waiting for room in the queue first)
    // and records what happened once it is done. A queued copy is as good as
    // made: it runs even when the run stops later. False, with nothing queued or
    // recorded, when `stop` turned true while it waited: the wait stands for the
    // end of the copy before, after which no copy may start once stopped.
    bool carryOut(int index, FilePlan plan, const std::function<bool()> &stop = {});
    // Waits for every copy started.
    void finish();
    // Waits for every copy, then flushes the output folder when anything was
    // copied; "" or why it failed.
    QString flush(const FolderSync &sync);

    // The job keeps no outcome once fileDone has said it: outcome(index) holds
    // it only while fileDone(index) is emitted, and outcomes() has none. For a
    // front end that keeps what it needs of each (a million files). Before the
    // first file.
    void handOffOutcomes() { m_handOff = true; }

    // The outcome of file `index` as announced (fileDone); nullopt before.
    const std::optional<FilePlan> &outcome(int index) const
    {
        if (m_handOff)
            return m_announcing;
        if (size_t(index) >= m_outcomes.size())
            return kNoOutcome;
        return m_outcomes[size_t(index)];
    }
    // Every file's outcome so far, once every copy started is done.
    const RenameOutcomes &outcomes();

signals:
    // The outcome of file `index` is final (outcomes()[index]). Comes once for
    // every file carried out, in the order they were carried out (list order),
    // however the copies overtake one another.
    void fileDone(int index);

private:
    struct Running {
        int index;
        FilePlan plan;
        qint64 bytes;
        std::shared_ptr<std::vector<QString>> companionFailures; // filled by the worker
    };
    void copied(int index, const QString &failure);
    void record(int index, FilePlan plan);
    void announce();
    void waitForCopy();
    bool runningTo(const FilePlan &plan) const;
    bool roomFor(qint64 bytes) const;
    bool aheadFor(qint64 bytes) const;

    RenameSetup m_setup;
    RenamePlanner m_planner;
    // Every announced outcome, sized to the files when the first is (none
    // with m_handOff).
    RenameOutcomes m_outcomes;
    std::map<int, FilePlan> m_recorded; // carried out, fileDone not yet emitted
    bool m_handOff = false;
    std::optional<FilePlan> m_announcing; // with m_handOff: the one fileDone says
    static inline const std::optional<FilePlan> kNoOutcome{};
    bool m_copiedAny = false;
    std::vector<Running> m_running;
    std::deque<int> m_unannounced; // carried out, fileDone not yet emitted
    Copier m_copier;
    FileSystemCalls *m_calls = nullptr;
    std::shared_ptr<const void> m_keepAlive;
    bool m_planStopped = false;
    std::function<bool()> m_stop;
    bool m_stopped = false; // the stop was seen
    int m_queueDepth;       // copies running or queued at most
    CopyWorkers m_workers;  // last: its threads end before the rest goes
};

} // namespace velmora
