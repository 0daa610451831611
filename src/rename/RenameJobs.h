#pragma once

// The engine's rename jobs: what a preview (or a dry run) and a run do, given
// only what they need. They own no window state; a front end hands in a
// request, a sink that hears of each file as it goes and a stop flag, and gets
// back every file's fate and a summary.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "rename/KeptOutcomes.h"
#include "rename/NamingOptions.h"
#include "rename/RenameJob.h"
#include "rename/RenamePlan.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"

namespace velmora
{

class IProgressSink;
class ITagDumpReader;

// What to rename: the listed files in list order, the selected tags in their
// order, the output folder and the naming options.
struct RenameRequest {
    QStringList paths;
    QStringList tags;
    QString outputFolder; // as the user gave it; a trailing "/" is optional
    NamingOptions options;
    // How long a look at a file, or its file system, may take before the file
    // is given up (a memory card that stopped answering).
    int fileSystemLimitMs = kDefaultReadTimeoutSeconds * 1000;
    // A dry run's output folder that does not exist is planned as an empty
    // folder instead of being refused (nothing is created).
    bool missingFolderIsEmpty = false;
    // With options.onlyNew: the cache folder (TagCacheFolder) that keeps the
    // hashes of the output folder's files between runs; "" keeps none.
    QString contentHashFolder;
    // For a million files at a time (the command line): each file is planned
    // as soon as its TagDump is read, in a dry run too, so no TagDump is held
    // past its file, and the outcomes are kept small (RenameResult::kept)
    // instead of whole in RenameResult::files. What the result says of every
    // file stays the same.
    bool lean = false;
    // With lean: the reader keeps every TagDump read, instead of being told
    // after each file that it may let go of it (the window shows them again).
    bool keepTagDumps = false;
};

// Where an error a job went on past arose.
enum class JobStage {
    Prefetch,   // handing the files to the reader
    Identities, // reading the listed files' identities
    Read,       // reading one file's TagDump (ExifTool cannot run at all)
    Plan,       // planning one file
    Copy,       // queuing or waiting for one copy
    Flush,      // flushing the output folder
};

// What a job tells its front end while it runs. Every call comes on the
// thread that runs the job; the default of each does nothing.
class IRenameSink
{
public:
    virtual ~IRenameSink() = default;
    // The job passed its refusals and is about to read `total` files.
    virtual void begin(int total) { (void)total; }
    // File `index` of `total` is next (read, planned, copied).
    virtual void starting(int index, int total, const QString &path)
    {
        (void)index, (void)total, (void)path;
    }
    // The bar a slow read's wait ticks on; nullptr for none.
    virtual IProgressSink *waitBar() { return nullptr; }
    // Between files: the window lets its events run.
    virtual void idle() {}
    // The job's start goes on (the listed files are looked at a part at a
    // time before the first is read): the window lets its events run now and
    // then.
    virtual void settingUp() {}
    // The fate of file `index` is final. For a run, in list order, once its
    // copy is done; for a preview, as it is planned.
    virtual void fileDone(int index, const FilePlan &plan) { (void)index, (void)plan; }
    // An error the job went on past (said once per kind where it would repeat:
    // ExifTool that cannot run is said once, the files after it get no TagDump).
    virtual void failed(JobStage stage, const QString &description)
    {
        (void)stage, (void)description;
    }
};

// Why a job did nothing at all.
enum class JobRefusal {
    None,
    NoFiles,  // the request lists no file
    NoFolder, // the output folder is not a folder (nor, for a dry run, missing)
};

// How a fate is counted in a summary.
enum class Fate {
    Copied,           // copied under its own new name
    Numbered,         // copied under a numbered name (" (2)")
    ReplacedEarlier,  // copied over an earlier listed file's copy
    ReplacedExisting, // copied over a file that was in the folder before
    Skipped,          // not copied by the user's choice (OnCollision::Skip, WhenMissing::Skip)
    NotCopied,        // not copied for any other reason
    WithItsPhoto,     // a listed companion that went with its photo
    NotReached,       // the job stopped before it
    AlreadyThere,     // not copied: its content is in the output folder (NamingOptions::onlyNew)
};
inline constexpr int kFateCount = int(Fate::AlreadyThere) + 1;

// The fate a plan counts as.
Fate FateOf(const FilePlan &plan);

struct RenameSummary {
    int listed = 0;
    std::array<int, kFateCount> files{}; // listed files by fate
    int companionsCopied = 0;
    int companionsNotCopied = 0;
    // Listed files whose copy a later file's copy replaced.
    int copiesReplaced = 0;
    // Copies whose names start with "." and that were not replaced.
    int hidden = 0;

    int count(Fate fate) const { return files[size_t(fate)]; }
};

struct RenameResult {
    JobRefusal refusal = JobRefusal::None;
    QStringList paths; // the listed files the job worked on
    // Per listed file its fate; nullopt for a file the job did not reach.
    // Empty for a lean request, whose outcomes are in `kept`.
    RenameOutcomes files;
    bool lean = false;
    KeptOutcomes kept;
    bool stopped = false;  // the stop flag ended the job early
    QString syncFailure;   // a run: why the copies may not be on the disk
    QString readerFailure; // ExifTool could not run at all: why

    // The fate of listed file `index` from `files` or `kept`; nullopt for a
    // file the job did not reach.
    std::optional<FilePlan> file(qsizetype index) const;
    bool reached(qsizetype index) const;
    // Calls `visit` with each listed file's index and fate, in list order.
    void
    forEachFile(const std::function<void(qsizetype, const std::optional<FilePlan> &)> &visit) const;

    RenameSummary summary() const;
    // The report the window's final box lists (the same groups the summary counts).
    RenameReport report() const
    {
        return lean ? ReportOf(paths, kept, syncFailure) : ReportOf(paths, files, syncFailure);
    }
};

// What a job may have replaced for tests and for the window.
struct JobHooks {
    int waitTickMs = kWaitTickMs;
    FolderSync folderSync;    // a run's flush; the folder's own sync when empty
    RenameJob::Copier copier; // a run's copy; the folder's own when empty
    int workers = RenameJob::kDefaultWorkers;
};

using StopFlag = std::function<bool()>;

// Reads every listed file's TagDump and plans it against the output folder as
// it is: what a run started now would do. Changes nothing.
RenameResult PlanRenameJob(const RenameRequest &request, ITagDumpReader &reader, IRenameSink &sink,
                           const StopFlag &stop, const JobHooks &hooks = {});

// Reads, plans and copies every listed file in list order. Once `stop` turns
// true the job ends at the next file: copies already queued finish, no other
// starts, and the files not reached are nullopt.
RenameResult RunRenameJob(const RenameRequest &request, ITagDumpReader &reader, IRenameSink &sink,
                          const StopFlag &stop, const JobHooks &hooks = {});

} // namespace velmora
