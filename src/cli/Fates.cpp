/*
 * Turns the engine's per-file rename plans and the run's totals into what the command line prints:
 * a line per source file with its companions indented beneath, grouped reports after the run, a
 * one-line summary, one JSON object per file plus a summary object, and the exit status. The
 * kCounts table fixes both the order and the words of each Fate, and the summary line and the JSON
 * counts both walk it, so text and JSON list the fates alike. Every path goes through
 * DisplayFileName. The JSON also carries the raw bytes in base64 whenever that display text
 * differs from the path.
 */
#include "cli/Fates.h"

#include <QJsonArray>

#include "base/FileNames.h"

namespace velmora::cli
{

namespace
{

QString shown(const QString &path)
{
    return DisplayFileName(path);
}

// Sets `key` to the path as text, and `key`_base64 to its bytes when the text
// cannot carry them (a name that is not UTF-8).
void putPath(QJsonObject &object, const QString &key, const QString &path)
{
    const QString text = DisplayFileName(path);
    object.insert(key, text);
    // Any difference between the display text and the path adds the _base64 key, not only a name
    // that fails to decode.
    if (text != path)
        object.insert(key + QStringLiteral("_base64"),
                      QString::fromLatin1(EncodeFileName(path).toBase64()));
}

// The fate of one plan in words, after "SOURCE: ".
QString fateText(const FilePlan &plan, const QString &replacedSource)
{
    // This is computed before the switch even though the skip, already-there and same-content
    // cases never use it.
    const QString destination = shown(plan.destination);
    switch (plan.outcome) {
    case RenameOutcome::Copy:
        // A positive number marks a numbered name, which is shown in quotes as the plan's relative
        // path ahead of the destination.
        if (plan.number > 0)
            return QStringLiteral("copy as \"%1\" -> %2")
                .arg(shown(plan.relativePath()), destination);
        return QStringLiteral("copy -> ") + destination;
    case RenameOutcome::ReplaceEarlierCopy:
        return QStringLiteral("replace the earlier copy of %1 -> %2")
            .arg(shown(replacedSource), destination);
    case RenameOutcome::ReplaceExisting:
        return QStringLiteral("replace a file already there -> ") + destination;
    // Both outcomes read as "skipped", followed by the plan's reason.
    case RenameOutcome::NameTaken:
    case RenameOutcome::NoSelectedTag:
        return QStringLiteral("skipped: ") + shown(plan.reason);
    case RenameOutcome::AlreadyThere:
        return QStringLiteral("already there: ") + shown(plan.sameAs);
    case RenameOutcome::SameContent:
        return QStringLiteral("same content as ") + shown(plan.sameAs);
    // Every outcome not named above, such as a failed copy or an unsafe name, ends as "not copied:
    // " followed by the reason.
    default:
        break;
    }
    return QStringLiteral("not copied: ") + shown(plan.reason);
}

QString heading(int count, const char *one, const char *many)
{
    // The singular text is used as written, and only the plural fills %1; for example, a count of
    // 3 with "%1 files were not copied:" gives "3 files were not copied:".
    return count == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(count);
}

void addGroup(QStringList &lines, const std::vector<RenameReport::Entry> &entries, const char *one,
              const char *many)
{
    // An empty group adds neither a heading nor any lines.
    if (entries.empty())
        return;
    lines << heading(int(entries.size()), one, many);
    for (const RenameReport::Entry &entry : entries)
        lines << QStringLiteral("  ") + shown(entry.path) + QStringLiteral(": ") +
                     shown(entry.reason);
}

// Only the two replacing outcomes count; ExitStatusOf uses this to check companions.
bool replaces(const FilePlan &plan)
{
    return plan.outcome == RenameOutcome::ReplaceEarlierCopy ||
           plan.outcome == RenameOutcome::ReplaceExisting;
}

struct Count {
    Fate fate;
    const char *json;
    const char *words;
};
// The order here is the order of the summary line's parts. FateWord searches the table linearly,
// so a Fate missing from it reads as "unknown".
const Count kCounts[] = {
    {Fate::Copied, "copied", "copied"},
    {Fate::Numbered, "numbered", "copied under a numbered name"},
    {Fate::ReplacedEarlier, "replaced-earlier", "replaced an earlier copy"},
    {Fate::ReplacedExisting, "replaced-existing", "replaced a file already there"},
    {Fate::Skipped, "skipped", "skipped"},
    {Fate::NotCopied, "not-copied", "not copied"},
    {Fate::WithItsPhoto, "with-its-photo", "went with their photo"},
    {Fate::AlreadyThere, "already-there", "already there"},
    {Fate::NotReached, "not-reached", "not reached"},
};

} // namespace

QString OutcomeWord(const std::optional<FilePlan> &plan)
{
    // A file with no plan was never reached; every enumerator gets its own word, and a value
    // outside them falls through to "unknown".
    if (!plan)
        return QStringLiteral("not-reached");
    switch (plan->outcome) {
    case RenameOutcome::Copy:
        return QStringLiteral("copy");
    case RenameOutcome::ReplaceEarlierCopy:
        return QStringLiteral("replace-earlier-copy");
    case RenameOutcome::ReplaceExisting:
        return QStringLiteral("replace-existing");
    case RenameOutcome::NoTagDump:
        return QStringLiteral("no-tag-dump");
    case RenameOutcome::UnsafeName:
        return QStringLiteral("unsafe-name");
    case RenameOutcome::FolderUnusable:
        return QStringLiteral("folder-unusable");
    case RenameOutcome::NameTooLong:
        return QStringLiteral("name-too-long");
    case RenameOutcome::PathTooLong:
        return QStringLiteral("path-too-long");
    case RenameOutcome::ListedFile:
        return QStringLiteral("listed-file");
    case RenameOutcome::FolderInTheWay:
        return QStringLiteral("folder-in-the-way");
    case RenameOutcome::SourceUnusable:
        return QStringLiteral("source-unusable");
    case RenameOutcome::NameTaken:
        return QStringLiteral("name-taken");
    case RenameOutcome::NoSelectedTag:
        return QStringLiteral("no-selected-tag");
    case RenameOutcome::AlreadyThere:
        return QStringLiteral("already-there");
    case RenameOutcome::SameContent:
        return QStringLiteral("same-content");
    case RenameOutcome::CopyFailed:
        return QStringLiteral("copy-failed");
    case RenameOutcome::PhotoNotCopied:
        return QStringLiteral("photo-not-copied");
    case RenameOutcome::WithItsPhoto:
        return QStringLiteral("with-its-photo");
    }
    return QStringLiteral("unknown");
}

QString FateWord(Fate fate)
{
    for (const Count &count : kCounts)
        if (count.fate == fate)
            return QString::fromLatin1(count.json);
    return QStringLiteral("unknown");
}

QStringList FateLines(const RenameResult &result, int index)
{
    // The index must be within result.paths; a missing plan means the job stopped before this
    // file.
    const QString &source = result.paths[index];
    const std::optional<FilePlan> plan = result.file(index);
    if (!plan)
        return {shown(source) + QStringLiteral(": not reached (stopped)")};
    // A companion's line is printed nested under its photo, so it gets no top-level line of its
    // own.
    if (plan->outcome == RenameOutcome::WithItsPhoto)
        return {}; // a companion line of its photo's
    // An explicit replacedSource wins. Otherwise the replaces index is looked up in paths if it is
    // in range, so with 5 paths a replaces of 3 gives paths[3], while -1 or 7 gives an empty name.
    const QString replaced = !plan->replacedSource.isEmpty() ? plan->replacedSource
                             : plan->replaces >= 0 && plan->replaces < result.paths.size()
                                 ? result.paths[plan->replaces]
                                 : QString();
    QStringList lines{shown(source) + QStringLiteral(": ") + fateText(*plan, replaced)};
    // Companions are indented four spaces and use only their own replacedSource, with no index
    // fallback.
    for (const FilePlan &companion : plan->companions)
        lines << QStringLiteral("    ") + shown(companion.source) + QStringLiteral(": ") +
                     fateText(companion, companion.replacedSource);
    return lines;
}

QStringList RunReportLines(const RenameResult &result)
{
    const RenameReport report = result.report();
    QStringList lines;
    // The groups always print in this order, and each one appears only when it has entries.
    addGroup(lines, report.notCopied, "1 file was not copied:", "%1 files were not copied:");
    addGroup(lines, report.replaced, "1 copy was replaced by a later file's copy:",
             "%1 copies were replaced by later files' copies:");
    addGroup(lines, report.existingReplaced, "1 file that was in the folder was replaced:",
             "%1 files that were in the folder were replaced:");
    addGroup(lines, report.hidden, "1 copy is a hidden file (its name starts with \".\"):",
             "%1 copies are hidden files (their names start with \".\"):");
    addGroup(lines, report.alreadyThere, "1 file was already in the output folder:",
             "%1 files were already in the output folder:");
    QStringList notReached;
    // The not-reached list comes from result.reached() over every path, not from the report.
    for (qsizetype i = 0; i < result.paths.size(); ++i)
        if (!result.reached(i))
            notReached << QStringLiteral("  ") + shown(result.paths[i]);
    if (!notReached.isEmpty())
        lines << heading(int(notReached.size()), "1 file was not reached (stopped):",
                         "%1 files were not reached (stopped):")
              << notReached;
    // A failed flush is reported last, even when every copy succeeded.
    if (!result.syncFailure.isEmpty())
        lines << QStringLiteral("The copies may not all be on the disk yet: flushing the output "
                                "folder failed (%1).")
                     .arg(result.syncFailure);
    return lines;
}

QString SummaryLine(const RenameSummary &summary, const QString &stoppedBy)
{
    // For example, 4 listed files with 3 copied and 1 skipped give "Summary: 4 files: 3 copied, 1
    // skipped."
    QString line = QStringLiteral("Summary: %1 %2")
                       .arg(summary.listed)
                       .arg(summary.listed == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    QStringList parts;
    for (const Count &count : kCounts)
        if (summary.count(count.fate) > 0)
            parts << QStringLiteral("%1 %2")
                         .arg(summary.count(count.fate))
                         .arg(QString::fromLatin1(count.words));
    if (!parts.isEmpty())
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    // The companions part appears only when at least one companion was copied or not copied.
    if (summary.companionsCopied + summary.companionsNotCopied > 0)
        line += QStringLiteral("; companions: %1 copied, %2 not copied")
                    .arg(summary.companionsCopied)
                    .arg(summary.companionsNotCopied);
    if (!stoppedBy.isEmpty())
        line += QStringLiteral("; stopped by ") + stoppedBy;
    return line + QLatin1Char('.');
}

QJsonObject FileObject(const QString &source, const std::optional<FilePlan> &plan)
{
    QJsonObject object;
    putPath(object, QStringLiteral("source"), source);
    object.insert(QStringLiteral("outcome"), OutcomeWord(plan));
    // A missing plan counts as not reached in both outcome and fate.
    object.insert(QStringLiteral("fate"), FateWord(plan ? FateOf(*plan) : Fate::NotReached));
    // Even an unreached file carries destination, reason and companions as empty values, so those
    // keys are always present.
    if (!plan) {
        object.insert(QStringLiteral("destination"), QString());
        object.insert(QStringLiteral("reason"), QString());
        object.insert(QStringLiteral("companions"), QJsonArray());
        return object;
    }
    putPath(object, QStringLiteral("destination"), plan->destination);
    object.insert(QStringLiteral("reason"), plan->reason);
    // The number, replaces, path and same-as keys are added only when the plan sets them.
    if (plan->number > 0)
        object.insert(QStringLiteral("number"), plan->number);
    if (!plan->replacedSource.isEmpty())
        putPath(object, QStringLiteral("replaces"), plan->replacedSource);
    if (!plan->subfolder.isEmpty())
        putPath(object, QStringLiteral("path"), plan->relativePath());
    if (!plan->sameAs.isEmpty())
        putPath(object, QStringLiteral("same-as"), plan->sameAs);
    QJsonArray companions;
    for (const FilePlan &companion : plan->companions) {
        // Companions are built by the same function; each keeps its outcome, but its fate key is
        // removed.
        QJsonObject entry = FileObject(companion.source, companion);
        entry.remove(QStringLiteral("fate"));
        companions.append(entry);
    }
    object.insert(QStringLiteral("companions"), companions);
    return object;
}

QJsonObject SummaryObject(const RenameResult &result, const RenameSummary &summary, int exit,
                          bool dryRun, const QString &stoppedBy)
{
    QJsonObject counts;
    counts.insert(QStringLiteral("listed"), summary.listed);
    // Unlike SummaryLine, every fate in kCounts is written here, zeros included.
    for (const Count &count : kCounts)
        counts.insert(QString::fromLatin1(count.json), summary.count(count.fate));
    counts.insert(QStringLiteral("companions-copied"), summary.companionsCopied);
    counts.insert(QStringLiteral("companions-not-copied"), summary.companionsNotCopied);
    counts.insert(QStringLiteral("copies-replaced"), summary.copiesReplaced);
    counts.insert(QStringLiteral("hidden"), summary.hidden);
    QJsonObject object;
    object.insert(QStringLiteral("summary"), counts);
    object.insert(QStringLiteral("exit"), exit);
    object.insert(QStringLiteral("dry-run"), dryRun);
    // The stop signal, the sync failure and the reader failure appear only when they are
    // non-empty.
    if (!stoppedBy.isEmpty())
        object.insert(QStringLiteral("stopped-by"), stoppedBy);
    if (!result.syncFailure.isEmpty())
        object.insert(QStringLiteral("sync-failure"), result.syncFailure);
    if (!result.readerFailure.isEmpty())
        object.insert(QStringLiteral("reader-failure"), result.readerFailure);
    return object;
}

// Returns only 0 or 1, matching kExitOk and kExitNotAll.
int ExitStatusOf(const RenameResult &result, const RenameSummary &summary,
                 const NamingOptions &options)
{
    // With OnCollision::Replace, replacements are what was asked for and do not raise the status.
    const bool replacing = options.onCollision == OnCollision::Replace;
    // Any file not copied or not reached, or a failed flush, gives 1 at once, whatever the
    // collision mode.
    if (summary.count(Fate::NotCopied) > 0 || summary.count(Fate::NotReached) > 0 ||
        !result.syncFailure.isEmpty())
        return 1;
    if (!replacing &&
        summary.count(Fate::ReplacedEarlier) + summary.count(Fate::ReplacedExisting) > 0)
        return 1;
    int status = 0;
    // Top-level fates are already covered by the summary counts, so this pass looks only at
    // companions; files without a plan are skipped.
    result.forEachFile([&](qsizetype, const std::optional<FilePlan> &plan) {
        if (!plan)
            return;
        for (const FilePlan &companion : plan->companions) {
            // A companion goes without its photo only when the photo does not go.
            if (!companion.copies() && companion.outcome != RenameOutcome::PhotoNotCopied)
                status = 1;
            // A replacing companion raises the status under the same rule as a replacing photo.
            if (!replacing && replaces(companion))
                status = 1;
        }
    });
    return status;
}

} // namespace velmora::cli
