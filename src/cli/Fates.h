#pragma once

// What the command line prints of a rename job's result: each file's fate in
// words (a dry run's lines), the groups of files a run did not simply copy,
// the one-line summary, the same as JSON objects, and the exit status.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "rename/NamingOptions.h"
#include "rename/RenameJobs.h"

namespace velmora::cli
{

// The outcome and the fate as the JSON output spells them ("copy",
// "name-taken"; "copied", "not-copied"); "not-reached" for a file the job
// did not reach.
QString OutcomeWord(const std::optional<FilePlan> &plan);
QString FateWord(Fate fate);

// A dry run's lines for one listed file: its fate in words, then each
// companion's, indented. None for a listed file that goes with another's
// photo: it is among that photo's companions.
QStringList FateLines(const RenameResult &result, int index);

// What a run names: every file not copied (with why), every copy a later copy
// replaced, every file already in the folder that a copy replaced, every
// hidden copy, every file not reached, and a failed flush. Each group has a
// heading; nothing is left out however long the groups are.
QStringList RunReportLines(const RenameResult &result);

// The one line that ends the output: how many files were listed and how many
// of each fate (only those that occur), the companions, and the signal that
// stopped the job ("" for none).
QString SummaryLine(const RenameSummary &summary, const QString &stoppedBy = {});

// One file as a JSON object: source, destination, outcome, fate, reason and its
// companions (objects of the same shape, without fate). A path whose bytes are
// not UTF-8 is shown with U+FFFD for those bytes, and its exact bytes follow in
// "source_base64" / "destination_base64".
QJsonObject FileObject(const QString &source, const std::optional<FilePlan> &plan);
// The last object: {"summary": {...counts...}, "exit": N, ...}.
QJsonObject SummaryObject(const RenameResult &result, const RenameSummary &summary, int exit,
                          bool dryRun, const QString &stoppedBy = {});

// The exit status a finished job gives (0 or 1; a refused job and an ExifTool
// that cannot run are the caller's): 0 when every listed file got its own copy
// or was left out by the user's choice (OnCollision::Skip, WhenMissing::Skip);
// 1 when a file or a companion was not copied for any other reason, when a
// copy was replaced without OnCollision::Replace, or when the flush failed.
int ExitStatusOf(const RenameResult &result, const RenameSummary &summary,
                 const NamingOptions &options);

} // namespace velmora::cli
