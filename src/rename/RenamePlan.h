#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "rename/ListedFiles.h"
#include "rename/NameKeyTable.h"
#include "rename/NamingOptions.h"
#include "rename/PreviewResults.h"
#include "tags/TagDump.h"

namespace velmora
{

class ContentIndex;
class FileSystemCalls;
class OutputFolder;
struct FolderPattern;

// What happens to one listed file: planned before a preview or a copy, and what
// really happened once the job has tried it.
enum class RenameOutcome {
    Copy,               // copied to a name nothing else takes
    ReplaceEarlierCopy, // copied over the copy of an earlier listed file
    ReplaceExisting,    // copied over a file that was in the folder before
    // Not copied, and why:
    NoTagDump,      // no TagDump was read
    UnsafeName,     // the name would leave the folder, is no file name or holds a
                    // character the folder's FAT or exFAT file system does not take
    FolderUnusable, // the output folder could not be opened
    NameTooLong,    // longer than the folder's file system takes
    PathTooLong,    // the whole path is longer than a path may be
    ListedFile,     // the destination is a listed file or a listed file's
                    // companion, never replaced
    FolderInTheWay, // the destination is a folder
    SourceUnusable, // the source is gone, unreadable or not a regular file; a
                    // companion that is a symbolic link (never followed)
    NameTaken,      // with OnCollision::Skip: another copy or file has the name
    NoSelectedTag,  // with WhenMissing::Skip: the file has none of the selected tags
    AlreadyThere,   // with NamingOptions::onlyNew: a file under the output folder
                    // has the same content (sameAs)
    SameContent,    // with NamingOptions::onlyNew: an earlier listed file of the same
                    // content (sameAs) is copied or already there
    CopyFailed,     // the copy was tried and failed (only once the job has run)
    // Companion files (NamingOptions::companions):
    PhotoNotCopied, // a companion whose photo is not copied
    WithItsPhoto,   // a listed file that is another listed file's companion and
                    // goes with it (its plan is in that file's companions)
};

// The plan for one listed file, the same for the preview and the run.
struct FilePlan {
    RenameOutcome outcome = RenameOutcome::Copy;
    QString newName;     // "" without a TagDump
    QString destination; // the output folder text joined with the new name
    QString key;         // equal keys name one file in this folder
    QString reason;      // why the file is not copied
    bool hidden = false; // the copy's name starts with "."
    // A file of that name is in the folder and is not an earlier copy of this
    // source (same content and modification time), so the copy replaces it.
    bool replacesExisting = false;
    // With ReplaceEarlierCopy: the index of the listed file whose copy it replaces.
    int replaces = -1;
    // With OnCollision::Number: the number the name got (2, 3...), 0 for none.
    int number = 0;
    // With ReplaceEarlierCopy: the source of the copy it replaces.
    QString replacedSource;
    // A companion's own source; "" in a listed file's plan.
    QString source;
    // The companion files that go with this file's copy, each with its plan.
    std::vector<FilePlan> companions;
    // The subfolder of the output folder the copy goes into, its levels joined
    // by "/"; "" directly in the output folder. A companion's is its photo's.
    QString subfolder;
    // With AlreadyThere: the path, under the output folder, of the file with the
    // same content; with SameContent: the earlier listed file's path.
    QString sameAs;
    // With NamingOptions::onlyNew: the source's size as the plan found it, -1
    // when it was not looked at.
    qint64 sourceSize = -1;

    bool copies() const { return outcome <= RenameOutcome::ReplaceExisting; }
    // Where the copy goes, relative to the output folder: "2024/05/name.jpg",
    // or the new name alone without a subfolder.
    QString relativePath() const
    {
        return subfolder.isEmpty() ? newName : subfolder + QLatin1Char('/') + newName;
    }
};

// The new name of `sourcePath` from its entries (ParseTagDump of its TagDump),
// before any look at the output folder: the composed name, or with
// `whenMissing` for a file that has none of the selected tags, the source's own
// name; nullopt when such a file is not copied at all.
std::optional<QString> NewNameOf(const QString &sourcePath, const std::vector<TagEntry> &entries,
                                 const QStringList &selectedTags, WhenMissing whenMissing);

// Checks one listed file on its own: composes the new name of `sourcePath` from
// its TagDump `tagDump` (nullopt when it gave none) and checks the name, the source
// and the destination in the open output folder as it is now. Reads the file
// system, changes nothing. The outcome is Copy, ReplaceExisting or a refusal.
// A name the folder's FAT or exFAT file system does not take is UnsafeName.
// `whenMissing` names a file that has none of the selected tags.
FilePlan PlanFile(const QString &sourcePath, const std::optional<QString> &tagDump,
                  const QStringList &selectedTags, const QString &folderText,
                  const OutputFolder &folder, const ListedFiles &listed,
                  WhenMissing whenMissing = WhenMissing::Dot);

// The companion files of listed files, found beside them.
struct CompanionFiles {
    std::vector<QStringList> of; // per listed file, its companions' paths
    std::vector<int> photoOf;    // per listed file, the listed file it goes with, or -1

    // The same, for a listed file past the end of the vectors too (none, -1):
    // a job without companions keeps the vectors empty.
    const QStringList &companionsOf(int index) const
    {
        static const QStringList none;
        return size_t(index) < of.size() ? of[size_t(index)] : none;
    }
    int photoOfListed(int index) const
    {
        return size_t(index) < photoOf.size() ? photoOf[size_t(index)] : -1;
    }
};

// For each listed file, the files in its folder that go with it: for
// "IMG_0001.JPG", "IMG_0001.xmp" and "IMG_0001.aae" (the extension in any
// letter case) and "IMG_0001.JPG.xmp"; with Companions::WithRaw, a RAW file
// "IMG_0001.CR2" (and the like) too. Sidecars (".xmp", ".aae") have no
// companions, nor does a RAW file that goes with a listed photo. A file goes
// with the first listed file that has it, in list order (RAW files last). A
// companion that is a symbolic link is found, but its plan refuses it.
CompanionFiles FindCompanions(const QStringList &paths, Companions which);

// A companion's new name: `photoNewName` with the companion's own extension
// instead of the photo's; a companion named as the photo's file name plus an
// extension ("IMG_0001.JPG.xmp") keeps that double form.
QString CompanionName(const QString &photoNewName, const QString &photoPath,
                      const QString &companionPath);

// What a whole job is planned from: the listed paths as the action started
// with them, the folder opened once for it, and the listed files' identities.
struct RenameSetup {
    const QStringList &paths;
    const QStringList &selectedTags;
    const QString &folderText;
    const OutputFolder &folder;
    const ListedFiles &listed;
    NamingOptions options{};
    // With options.onlyNew: what the output folder holds, by content (nullptr
    // plans as if the option were off).
    std::shared_ptr<ContentIndex> content{};
};

// How a plan made through FileSystemCalls ended.
struct PlanWithinResult {
    FilePlan plan;
    bool stopped = false; // the stop went first; `plan` is no plan
};

// Plans the listed files in list order. The one rule for "the same
// destination": two new names with the same OutputFolder::key (letter case
// ignored where the folder ignores it). What the later file does then is the
// setup's OnCollision: replace the earlier copy, take the first free numbered
// name, or not be copied. A file already in the folder (and not an earlier copy
// of the same source) is a collision the same way.
class RenamePlanner
{
public:
    explicit RenamePlanner(const RenameSetup &setup);
    // With the companions found already: FindCompanions on the setup's paths,
    // and CompanionSet of them.
    RenamePlanner(const RenameSetup &setup, CompanionFiles companions, ListedFiles companionFiles);

    // The plan of the listed file `index` against the folder as it is now and the
    // copies recorded so far. Without a TagDump, `noTagDumpReason` (what the reader
    // said of the file, if anything) follows "could not read the EXIF tags".
    FilePlan plan(int index, const std::optional<QString> &tagDump,
                  const QString &noTagDumpReason = {}) const;
    // plan(), made by a copy of this planner on the thread of `calls`, within
    // its time limit. A source (or companion) whose file system does not answer
    // gives SourceUnusable, an output folder whose file system does not
    // FolderUnusable, with the reason. `keepAlive` holds what the setup refers
    // to, for as long as a plan left behind may still run.
    PlanWithinResult planWithin(FileSystemCalls &calls, int index,
                                const std::optional<QString> &tagDump,
                                const std::shared_ptr<const void> &keepAlive,
                                const QString &noTagDumpReason = {}) const;
    // Records that the copy of the listed file `index` is now at `key`.
    void copied(int index, const QString &key) { copied(index, key, m_setup.paths[index]); }
    // Records the copies `plan` made: the file's and its companions' that copy.
    void copied(int index, const FilePlan &plan);

private:
    void copied(int index, const QString &key, const QString &source)
    {
        m_copyAt.insert(key, index);
        // The listed file's own path is not kept twice: only a companion's.
        if (source == m_setup.paths[index])
            m_sourceAt.remove(key);
        else
            m_sourceAt.insert(key, source);
        countNumbered(key);
    }
    void reserveCopies();
    // The source whose copy is at `key` ("" for none).
    QString sourceAt(const QString &key) const;
    void countNumbered(const QString &key);
    FilePlan numbered(int index, const FilePlan &first) const;
    bool taken(const FilePlan &plan) const;
    void addCompanions(int index, FilePlan &plan) const;
    void replaceEarlier(FilePlan &plan) const;
    bool alreadyThere(int index, FilePlan &plan) const;

    RenameSetup m_setup;
    // Shared, never changed: a planner is copied for each plan made on another
    // thread (PlanWithin).
    std::shared_ptr<const CompanionFiles> m_companions;
    // The companions as they were when the job was planned: never replaced,
    // like the listed files, whether the walk listed them or not.
    std::shared_ptr<const ListedFiles> m_companionFiles;
    // The subfolder pattern of the options, read once; null without one.
    std::shared_ptr<const FolderPattern> m_folders;
    NameKeyTable m_copyAt; // destination key -> file whose copy is there
    // Destination key -> the companion copied there, where the copy at the key
    // is a companion's (else the source is the listed file of m_copyAt).
    QHash<QString, QString> m_sourceAt;
    // The numbers of one name that copies of the job have, as runs of
    // consecutive numbers (first -> one past the last), apart and not touching.
    // Numbering a name skips them a run at a time, so a burst of files of one
    // name costs each file the numbers it must look at (the free one, and those
    // files in the folder hold), not one per copy before it.
    struct NumbersTaken {
        std::map<int, int> runs;
        void add(int n);
        // `n`, or the first number after it when a copy has it.
        int firstUntaken(int n) const;
    };
    // By the key of the name with "/" (which no name holds) where the number goes.
    QHash<QString, NumbersTaken> m_numbersTaken;
};

// Plans the whole job: one plan per listed path, `tagDumps[i]` being the TagDump of
// `setup.paths[i]`. Reads the file system, changes nothing.
std::vector<FilePlan> PlanRename(const RenameSetup &setup,
                                 const std::vector<std::optional<QString>> &tagDumps);

// Every companion found, listed or not, as one set (whose identities it reads
// from the file system).
ListedFiles CompanionSet(const CompanionFiles &companions);

// The preview's line for each file, with its mark and tooltip, from the plans;
// each companion's line, indented, below its file's, and no line of its own for
// a listed file that goes with another.
std::vector<PreviewLine> PreviewLinesOf(const QStringList &paths,
                                        const std::vector<FilePlan> &plans);
// The same lines with each plan made as its line is: `planAt(i)` gives the plan
// of listed file i, and is asked again only for a file whose copy a later one
// replaces (its line then says so). A million lines are made without a million
// plans held at once.
std::vector<PreviewLine> PreviewLinesOf(const QStringList &paths,
                                        const std::function<FilePlan(qsizetype)> &planAt);

// Longest whole path, in bytes with the terminating NUL, that a path may be.
inline constexpr int kPathMax = 4096;

} // namespace velmora
