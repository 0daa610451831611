#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "rename/CopyWorker.h"
#include "rename/RenamePlan.h"

namespace velmora
{

class IEventPump;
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
    QString syncFailure;                 // why the copies may not be on the disk

    // What the "Done." box lists below its text: each group with how many and
    // which; "" when there is nothing to report.
    QString details() const;
    // True when every listed file got its copy and the copies are on the disk.
    bool copiedAll() const { return notCopied.empty() && syncFailure.isEmpty(); }
};

// The outcome of each listed file once a job has run: nullopt for a file the
// job did not reach. A copy that failed has CopyFailed and its reason.
using RenameOutcomes = std::vector<std::optional<FilePlan>>;

// The report of a job from its outcomes and the flush's failure ("" if none).
RenameReport ReportOf(const QStringList &paths, const RenameOutcomes &outcomes,
                      const QString &syncFailure);

// Carries out a rename file by file, in list order, each copy on a worker
// thread while `events` keeps the window live. Each file is planned just before
// its copy, since an earlier copy may have changed what its destination names.
class RenameJob
{
public:
    RenameJob(const RenameSetup &setup, IEventPump &events);

    // The plan of the listed file `index` as things are now.
    FilePlan plan(int index, const std::optional<QString> &dump) const
    {
        return m_planner.plan(index, dump);
    }
    // Copies the file when `plan` says so and records what happened.
    void carryOut(int index, FilePlan plan);
    // Flushes the output folder when anything was copied; "" or why it failed.
    QString flush(const FolderSync &sync);

    const RenameOutcomes &outcomes() const { return m_outcomes; }

private:
    RenameSetup m_setup;
    IEventPump &m_events;
    RenamePlanner m_planner;
    RenameOutcomes m_outcomes;
    bool m_copiedAny = false;
    CopyWorker m_worker;
};

} // namespace velmora
