#include "rename/RenameJob.h"

#include "base/FileRoutines.h"
#include "rename/OutputFolder.h"

namespace velmora
{

namespace
{

void appendGroup(QString &text, const std::vector<RenameReport::Entry> &entries,
                 const QString &heading)
{
    constexpr size_t kShown = 30;
    if (entries.empty())
        return;
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    text += heading;
    for (size_t i = 0; i < entries.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + entries[i].path + QStringLiteral(": ") + entries[i].reason;
    if (entries.size() > kShown)
        text += QStringLiteral("\n... and %1 more.").arg(entries.size() - kShown);
}

} // namespace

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
    if (!syncFailure.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("The copies may not all be on the disk yet: flushing the output "
                               "folder failed (%1).")
                    .arg(syncFailure);
    }
    return text;
}

RenameReport ReportOf(const QStringList &paths, const RenameOutcomes &outcomes,
                      const QString &syncFailure)
{
    RenameReport report;
    report.syncFailure = syncFailure;
    std::vector<bool> replacedLater(outcomes.size(), false);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i])
            continue;
        const FilePlan &done = *outcomes[i];
        const QString &path = paths[qsizetype(i)];
        switch (done.outcome) {
        case RenameOutcome::Copy:
            break;
        case RenameOutcome::ReplaceEarlierCopy:
            replacedLater[size_t(done.replaces)] = true;
            report.replaced.push_back(
                {paths[done.replaces],
                 QStringLiteral("replaced by the copy of %1 (\"%2\")").arg(path, done.newName)});
            break;
        case RenameOutcome::ReplaceExisting:
            report.existingReplaced.push_back(
                {done.destination, QStringLiteral("replaced by the copy of ") + path});
            break;
        default:
            report.notCopied.push_back({path, done.reason});
            break;
        }
    }
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i] && outcomes[i]->copies() && outcomes[i]->hidden && !replacedLater[i])
            report.hidden.push_back({paths[qsizetype(i)],
                                     QStringLiteral("copied as \"%1\"").arg(outcomes[i]->newName)});
    return report;
}

RenameJob::RenameJob(const RenameSetup &setup, IEventPump &events)
    : m_setup(setup), m_events(events), m_planner(setup), m_outcomes(size_t(setup.paths.size()))
{
}

void RenameJob::carryOut(int index, FilePlan plan)
{
    if (plan.copies()) {
        const QString source = NormalisePath(m_setup.paths[index]);
        const QString failure =
            m_worker.run([&] { return m_setup.folder.copyInto(source, plan.newName); }, m_events);
        if (failure.isEmpty()) {
            m_planner.copied(index, plan.key);
            m_copiedAny = true;
        } else {
            plan.outcome = RenameOutcome::CopyFailed;
            plan.reason = failure;
            plan.replaces = -1;
        }
    }
    m_outcomes[size_t(index)] = std::move(plan);
}

QString RenameJob::flush(const FolderSync &sync)
{
    if (!m_copiedAny)
        return {};
    return m_worker.run([&] { return sync ? sync(m_setup.folder) : m_setup.folder.sync(); },
                        m_events);
}

} // namespace velmora
