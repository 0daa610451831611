#include "rename/RenamePlan.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "platform/FileSystemCalls.h"
#include "rename/FolderPattern.h"
#include "rename/ContentIndex.h"
#include "rename/ListedFiles.h"
#include "rename/NameComposition.h"
#include "rename/OutputFolder.h"
#include "tags/TagDump.h"

namespace velmora
{

namespace
{

// Whose file a source is: a listed file is opened through a symbolic link, a
// companion never is (a link beside a photo may lead anywhere).
enum class SourceRole { Listed, Companion };

// Opens the source as the copy will: "" when `fd` holds a readable regular file.
QString sourceProblem(const QString &path, SourceRole role, UniqueFd &fd, struct stat &st)
{
    if (IsRejectedPath(path))
        return QStringLiteral("the source cannot be read (the name is not valid)");
    TouchingPath(path);
    const int noFollow = role == SourceRole::Companion ? O_NOFOLLOW : 0;
    fd.reset(
        ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow));
    if (fd.get() < 0 && errno == ELOOP && noFollow)
        return QStringLiteral("it is a symbolic link, and a companion that is a link is not "
                              "taken");
    if (fd.get() < 0)
        return QStringLiteral("the source cannot be read (%1)").arg(ErrnoText(errno));
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    return regular ? QString() : QStringLiteral("the source is not a regular file");
}

// Whether the two open files hold the same bytes, read side by side in chunks.
// False when either cannot be read to its end.
bool sameBytes(int a, int b)
{
    constexpr size_t kChunk = 64 * 1024;
    const auto bufferA = std::make_unique<char[]>(kChunk);
    const auto bufferB = std::make_unique<char[]>(kChunk);
    for (off_t at = 0;;) {
        const ssize_t gotA = ::pread(a, bufferA.get(), kChunk, at);
        if (gotA < 0 && errno == EINTR)
            continue;
        if (gotA < 0)
            return false;
        // Fill the same span of the other file (a short read is not its end).
        ssize_t gotB = 0;
        while (gotB < gotA) {
            const ssize_t n = ::pread(b, bufferB.get() + gotB, size_t(gotA - gotB), at + gotB);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            gotB += n;
        }
        if (gotA == 0) {
            char extra = 0;
            return ::pread(b, &extra, 1, at) == 0; // both end here
        }
        if (std::memcmp(bufferA.get(), bufferB.get(), size_t(gotA)) != 0)
            return false;
        at += gotA;
    }
}

// A copy keeps its source's content and modification time, so an existing file
// with both is the copy an earlier run made. Size and time come first, as a
// cheap test; the bytes are compared only when they match. File systems that
// keep coarser times (FAT and exFAT: whole or even seconds) store the time cut
// down. Any doubt (a file that cannot be read) makes it not an earlier copy, so
// at worst it is reported as replaced or numbered past.
bool isEarlierCopy(const OutputFolder &folder, int folderFd, const QString &name,
                   const struct stat &existing, int sourceFd, const struct stat &source)
{
    if (!S_ISREG(existing.st_mode) || existing.st_size != source.st_size)
        return false;
    const timespec e = existing.st_mtim;
    const timespec s = source.st_mtim;
    const bool sameTime =
        (e.tv_sec == s.tv_sec && e.tv_nsec == s.tv_nsec) ||
        (e.tv_nsec == 0 && (e.tv_sec == s.tv_sec || e.tv_sec == s.tv_sec - s.tv_sec % 2));
    if (!sameTime)
        return false;
    TouchingPath(folder.path());
    const UniqueFd fd(::openat(folderFd, EncodeFileName(name).constData(),
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat opened {
    };
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != existing.st_dev ||
        opened.st_ino != existing.st_ino || opened.st_size != existing.st_size)
        return false;
    return sameBytes(fd.get(), sourceFd);
}

// What a destination must never be: a listed file, or the companion of one
// (which the walk may not have listed).
struct Protected {
    const ListedFiles &listed;
    const ListedFiles *companions = nullptr;
    // With NamingOptions::onlyNew: the folder's files that listed files were
    // found to be, kept as they are for as long as the job runs.
    const ContentIndex *content = nullptr;
};

// Checks the copy of `sourcePath` under `newName` in the subfolder `subfolder`
// ("" for none) of the folder as it is now.
FilePlan planName(const QString &sourcePath, const QString &newName, const QString &folderText,
                  const OutputFolder &folder, const Protected &keep,
                  SourceRole role = SourceRole::Listed, const QString &subfolder = {})
{
    FilePlan plan;
    auto refuse = [&](RenameOutcome outcome, const QString &reason) {
        plan.outcome = outcome;
        plan.reason = reason;
        return plan;
    };
    plan.newName = newName;
    plan.subfolder = subfolder;
    plan.destination = DestinationPath(folderText, plan.relativePath());
    plan.key = folder.key(plan.relativePath());
    plan.hidden = plan.newName.startsWith(QLatin1Char('.'));
    if (const QString reason = UnsafeNameReason(plan.newName); !reason.isEmpty())
        return refuse(RenameOutcome::UnsafeName, reason);
    if (!folder.isOpen())
        return refuse(RenameOutcome::FolderUnusable, folder.error());
    if (!subfolder.isEmpty()) {
        for (const QString &level : subfolder.split(QLatin1Char('/'))) {
            if (const QString problem = FolderLevelProblem(level, folder.cardFileSystem());
                !problem.isEmpty())
                return refuse(RenameOutcome::UnsafeName, problem);
            const qsizetype levelBytes = EncodeFileName(level).size();
            if (folder.nameMax() > 0 && levelBytes > folder.nameMax())
                return refuse(RenameOutcome::NameTooLong,
                              QStringLiteral("the subfolder name \"%1\" is %2 bytes long, longer "
                                             "than the %3 bytes the output folder takes")
                                  .arg(level)
                                  .arg(levelBytes)
                                  .arg(folder.nameMax()));
        }
    }
    // A subfolder that does not exist yet holds no file: every name there is free.
    const OutputFolder::Subfolder sub = folder.subfolder(subfolder);
    if (sub.inTheWay)
        return refuse(RenameOutcome::FolderInTheWay, sub.problem);
    if (!sub.missing && sub.get() < 0 && !folder.notYetMade())
        return refuse(RenameOutcome::FolderUnusable, sub.problem);
    if (!folder.cardFileSystem().isEmpty())
        if (const QString reason = CardNameReason(plan.newName, folder.cardFileSystem());
            !reason.isEmpty())
            return refuse(RenameOutcome::UnsafeName, reason);

    const qsizetype nameBytes = EncodeFileName(plan.newName).size();
    if (folder.nameMax() > 0 && nameBytes > folder.nameMax())
        return refuse(RenameOutcome::NameTooLong,
                      QStringLiteral("the new name is %1 bytes long, longer than the %2 bytes "
                                     "the output folder takes")
                          .arg(nameBytes)
                          .arg(folder.nameMax()));
    const qsizetype pathBytes = EncodeFileName(NormalisePath(plan.destination)).size();
    if (pathBytes >= kPathMax)
        return refuse(RenameOutcome::PathTooLong,
                      QStringLiteral("the new path is %1 bytes long, longer than a path may be "
                                     "(%2)")
                          .arg(pathBytes)
                          .arg(kPathMax - 1));
    if (keep.listed.contains(folder, subfolder, plan.newName))
        return refuse(RenameOutcome::ListedFile,
                      QStringLiteral("its new name names a listed file, which is never replaced "
                                     "(\"%1\")")
                          .arg(plan.newName));
    if (keep.companions && keep.companions->contains(folder, subfolder, plan.newName))
        return refuse(RenameOutcome::ListedFile,
                      QStringLiteral("its new name names the companion of a listed file, which "
                                     "is never replaced (\"%1\")")
                          .arg(plan.newName));
    // A listed file left out as already there relies on that file: replacing
    // it would take the file's content out of the folder.
    if (keep.content && keep.content->keeps(plan.key))
        return refuse(RenameOutcome::ListedFile,
                      QStringLiteral("its new name names \"%1\", which a listed file was found "
                                     "to be already, and which is kept")
                          .arg(plan.relativePath()));
    struct stat existing {
    };
    const bool exists = sub.get() >= 0 && folder.entry(subfolder, plan.newName, existing);
    if (exists && S_ISDIR(existing.st_mode))
        return refuse(RenameOutcome::FolderInTheWay,
                      QStringLiteral("its new name \"%1\" names a folder in the output folder")
                          .arg(plan.newName));
    struct stat source {
    };
    UniqueFd sourceFd;
    if (const QString problem = sourceProblem(sourcePath, role, sourceFd, source);
        !problem.isEmpty())
        return refuse(RenameOutcome::SourceUnusable, problem);
    plan.replacesExisting =
        exists && !isEarlierCopy(folder, sub.get(), plan.newName, existing, sourceFd.get(), source);
    if (plan.replacesExisting)
        plan.outcome = RenameOutcome::ReplaceExisting;
    return plan;
}

bool hasAnySelectedTag(const std::vector<TagEntry> &entries, const QStringList &selectedTags)
{
    for (const QString &tag : selectedTags)
        if (FindTagValue(entries, tag))
            return true;
    return false;
}

const QStringList kSidecarExtensions{QStringLiteral("xmp"), QStringLiteral("aae")};
const QStringList kRawExtensions{
    QStringLiteral("3fr"), QStringLiteral("ari"), QStringLiteral("arw"), QStringLiteral("bay"),
    QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"), QStringLiteral("dcr"),
    QStringLiteral("dng"), QStringLiteral("erf"), QStringLiteral("fff"), QStringLiteral("iiq"),
    QStringLiteral("kdc"), QStringLiteral("mef"), QStringLiteral("mos"), QStringLiteral("mrw"),
    QStringLiteral("nef"), QStringLiteral("nrw"), QStringLiteral("orf"), QStringLiteral("pef"),
    QStringLiteral("raf"), QStringLiteral("raw"), QStringLiteral("rw2"), QStringLiteral("rwl"),
    QStringLiteral("sr2"), QStringLiteral("srf"), QStringLiteral("srw"), QStringLiteral("x3f")};

// The file names of one folder by their lower-case form (several on a file
// system that tells letter case apart).
using FolderNames = QHash<QString, QStringList>;

FolderNames namesIn(const QString &folder)
{
    TouchingPath(folder);
    FolderNames names;
    const QStringList entries = NamesInFolder(folder);
    for (const QString &name : entries)
        names[name.toLower()].append(name);
    return names;
}

// The files of `names` that are `prefix` (exactly) + "." + `extension` (any case).
QStringList withExtension(const FolderNames &names, const QString &prefix, const QString &extension)
{
    QStringList found;
    const QString lower = prefix.toLower() + QLatin1Char('.') + extension;
    for (const QString &name : names.value(lower))
        if (name.startsWith(prefix + QLatin1Char('.')))
            found << name;
    found.sort();
    return found;
}

} // namespace

CompanionFiles FindCompanions(const QStringList &paths, Companions which)
{
    CompanionFiles files;
    files.of.resize(size_t(paths.size()));
    files.photoOf.assign(size_t(paths.size()), -1);
    if (which == Companions::Off)
        return files;
    QHash<QString, int> listedAt;
    for (int i = 0; i < int(paths.size()); ++i)
        listedAt.insert(QDir::cleanPath(paths[i]), i);
    QHash<QString, FolderNames> folders;
    QSet<QString> claimed;
    auto lowerExtension = [](const QString &path) { return SourceExtension(path).toLower(); };
    auto claim = [&](int photo) {
        const QString path = QDir::cleanPath(paths[photo]);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash + 1);
        const QString name = path.mid(slash + 1);
        const QString extension = SourceExtension(name);
        const QString base = extension.isEmpty() && !name.endsWith(QLatin1Char('.'))
                                 ? name
                                 : name.left(name.size() - extension.size() - 1);
        if (base.isEmpty())
            return;
        auto it = folders.find(folder);
        if (it == folders.end())
            it = folders.insert(folder, namesIn(folder.isEmpty() ? QStringLiteral(".") : folder));
        QStringList found = withExtension(*it, base, QStringLiteral("xmp")) +
                            withExtension(*it, name, QStringLiteral("xmp")) +
                            withExtension(*it, base, QStringLiteral("aae"));
        if (which == Companions::WithRaw)
            for (const QString &raw : kRawExtensions)
                if (raw != extension.toLower())
                    found += withExtension(*it, base, raw);
        for (const QString &companionName : found) {
            const QString companion = folder + companionName;
            if (companion == path || claimed.contains(companion))
                continue;
            const int listed = listedAt.value(companion, -1);
            claimed.insert(companion);
            files.of[size_t(photo)] << companion;
            if (listed >= 0)
                files.photoOf[size_t(listed)] = photo;
        }
    };
    auto isRaw = [&](int i) {
        return which == Companions::WithRaw && kRawExtensions.contains(lowerExtension(paths[i]));
    };
    for (int i = 0; i < int(paths.size()); ++i)
        if (!kSidecarExtensions.contains(lowerExtension(paths[i])) && !isRaw(i))
            claim(i);
    for (int i = 0; i < int(paths.size()); ++i)
        if (isRaw(i) && files.photoOf[size_t(i)] < 0)
            claim(i);
    return files;
}

QString CompanionName(const QString &photoNewName, const QString &photoPath,
                      const QString &companionPath)
{
    const QString photo = FileNamePart(photoPath);
    const QString companion = FileNamePart(companionPath);
    const QString extension = SourceExtension(photoPath);
    if (!extension.isEmpty() && companion.startsWith(photo + QLatin1Char('.')))
        return photoNewName + companion.mid(photo.size());
    QString stem = photoNewName;
    if (!extension.isEmpty() && stem.endsWith(QLatin1Char('.') + extension))
        stem.chop(extension.size() + 1);
    else if (stem.endsWith(QLatin1Char('.')))
        stem.chop(1);
    return stem + QLatin1Char('.') + SourceExtension(companionPath);
}

namespace
{

// The subfolders of a job: its options and their pattern, parsed once.
struct Subfolders {
    const NamingOptions *options = nullptr;
    const FolderPattern *pattern = nullptr; // null without subfolders
};

FilePlan planFile(const QString &sourcePath, const std::optional<QString> &tagDump,
                  const QStringList &selectedTags, const QString &folderText,
                  const OutputFolder &folder, const Protected &keep, WhenMissing whenMissing,
                  const QString &replaceUnsafe = {}, const QString &noTagDumpReason = {},
                  const Subfolders &subfolders = {})
{
    if (!tagDump || tagDump->isEmpty()) {
        FilePlan plan;
        plan.outcome = RenameOutcome::NoTagDump;
        plan.reason = QStringLiteral("could not read the EXIF tags");
        if (!tagDump && !noTagDumpReason.isEmpty())
            plan.reason += QStringLiteral(": ") + noTagDumpReason;
        return plan;
    }
    QStringList names = selectedTags;
    if (subfolders.pattern)
        names += subfolders.pattern->tags();
    const std::vector<TagEntry> entries =
        ParseTagDump(*tagDump, LinesWithoutColon::AsEmptyEntries, names);
    const QString subfolder = subfolders.pattern
                                  ? FolderPathOf(*subfolders.pattern, entries, *subfolders.options,
                                                 folder.cardFileSystem())
                                        .path()
                                  : QString();
    if (const auto name = NewNameOf(sourcePath, entries, selectedTags, whenMissing))
        return planName(sourcePath,
                        ReplaceUnsafeCharacters(*name, replaceUnsafe, folder.cardFileSystem()),
                        folderText, folder, keep, SourceRole::Listed, subfolder);
    FilePlan plan;
    plan.newName = ComposeNewName(sourcePath, entries, selectedTags);
    plan.subfolder = subfolder;
    plan.destination = DestinationPath(folderText, plan.relativePath());
    plan.outcome = RenameOutcome::NoSelectedTag;
    plan.reason = QStringLiteral("it has none of the selected tags");
    return plan;
}

} // namespace

std::optional<QString> NewNameOf(const QString &sourcePath, const std::vector<TagEntry> &entries,
                                 const QStringList &selectedTags, WhenMissing whenMissing)
{
    if (whenMissing == WhenMissing::Dot || hasAnySelectedTag(entries, selectedTags))
        return ComposeNewName(sourcePath, entries, selectedTags);
    if (whenMissing == WhenMissing::Original)
        return FileNamePart(sourcePath);
    return std::nullopt;
}

FilePlan PlanFile(const QString &sourcePath, const std::optional<QString> &tagDump,
                  const QStringList &selectedTags, const QString &folderText,
                  const OutputFolder &folder, const ListedFiles &listed, WhenMissing whenMissing)
{
    return planFile(sourcePath, tagDump, selectedTags, folderText, folder, Protected{listed},
                    whenMissing);
}

// A name another copy of this job already has, or a file in the folder that
// the copy would replace.
bool RenamePlanner::taken(const FilePlan &plan) const
{
    return plan.outcome == RenameOutcome::ReplaceExisting || m_copyAt.contains(plan.key);
}

ListedFiles CompanionSet(const CompanionFiles &companions)
{
    QStringList all;
    for (const QStringList &of : companions.of)
        all += of;
    return ListedFiles(all);
}

namespace
{

std::shared_ptr<const FolderPattern> folderPatternOf(const NamingOptions &options)
{
    if (options.folders.isEmpty())
        return nullptr;
    // A pattern that cannot be parsed sorts nothing: the plan refuses each file.
    return std::make_shared<const FolderPattern>(
        ParseFolderPattern(options.folders).pattern.value_or(FolderPattern{}));
}

} // namespace

RenamePlanner::RenamePlanner(const RenameSetup &setup)
    : m_setup(setup), m_companions(std::make_shared<const CompanionFiles>(
                          FindCompanions(setup.paths, setup.options.companions))),
      m_companionFiles(std::make_shared<const ListedFiles>(CompanionSet(*m_companions))),
      m_folders(folderPatternOf(setup.options))
{
    reserveCopies();
}

RenamePlanner::RenamePlanner(const RenameSetup &setup, CompanionFiles companions,
                             ListedFiles companionFiles)
    : m_setup(setup), m_companions(std::make_shared<const CompanionFiles>(std::move(companions))),
      m_companionFiles(std::make_shared<const ListedFiles>(std::move(companionFiles))),
      m_folders(folderPatternOf(setup.options))
{
    reserveCopies();
}

// Room for a copy of every listed file, made while the table is empty: grown
// copy by copy, a table of half a million names would be laid out anew at once.
void RenamePlanner::reserveCopies()
{
    m_copyAt.reserve(m_setup.paths.size());
}

PlanWithinResult RenamePlanner::planWithin(FileSystemCalls &calls, int index,
                                           const std::optional<QString> &tagDump,
                                           const std::shared_ptr<const void> &keepAlive,
                                           const QString &noTagDumpReason) const
{
    const QString &source = m_setup.paths[index];
    const QString folder = m_setup.folder.path();
    QStringList touched{source};
    touched += m_companions->companionsOf(index);
    PlanWithinResult result;
    auto refuse = [&](RenameOutcome outcome) {
        result.plan.outcome = outcome;
        result.plan.reason = outcome == RenameOutcome::FolderUnusable
                                 ? calls.noAnswerReason(QStringLiteral("the output folder's"))
                                 : calls.noAnswerReason();
        return result;
    };
    if (!calls.reachable(folder))
        return refuse(RenameOutcome::FolderUnusable);
    CallEnd end = CallEnd::Done;
    std::optional<FilePlan> plan = calls.result<FilePlan>(
        touched + QStringList{folder},
        [planner = *this, index, tagDump, keepAlive, noTagDumpReason] {
            return planner.plan(index, tagDump, noTagDumpReason);
        },
        &end);
    if (plan) {
        result.plan = std::move(*plan);
        return result;
    }
    if (end == CallEnd::Stopped) {
        result.stopped = true;
        return result;
    }
    // The output folder's file system not answering is told apart: every file
    // after gets the same.
    return refuse(calls.reachable(folder) ? RenameOutcome::SourceUnusable
                                          : RenameOutcome::FolderUnusable);
}

void RenamePlanner::copied(int index, const FilePlan &plan)
{
    copied(index, plan.key, m_setup.paths[index]);
    for (const FilePlan &companion : plan.companions)
        if (companion.copies())
            copied(index, companion.key, companion.source);
    if (!m_setup.content)
        return;
    m_setup.content->listedThere(index, m_setup.paths[index]);
    m_setup.content->replaced(plan.relativePath());
    for (const FilePlan &companion : plan.companions)
        if (companion.copies())
            m_setup.content->replaced(companion.relativePath());
}

// With NamingOptions::onlyNew: turns `plan` into AlreadyThere or SameContent
// when the source's content is in the folder or is an earlier listed file's
// that is copied or there. False when it is not (or cannot be read whole).
bool RenamePlanner::alreadyThere(int index, FilePlan &plan) const
{
    const QString &source = m_setup.paths[index];
    const ContentIndex::Match match = m_setup.content->find(index, source, &plan.sourceSize);
    switch (match.kind) {
    case ContentIndex::Match::Kind::None:
        return false;
    case ContentIndex::Match::Kind::InFolder:
        plan.outcome = RenameOutcome::AlreadyThere;
        plan.sameAs = match.relativePath;
        plan.reason =
            QStringLiteral("it is already in the output folder as \"%1\"").arg(match.relativePath);
        m_setup.content->listedThere(index, source);
        break;
    case ContentIndex::Match::Kind::Listed:
        plan.outcome = RenameOutcome::SameContent;
        plan.sameAs = m_setup.paths[match.listed];
        plan.reason = QStringLiteral("it has the same content as %1").arg(plan.sameAs);
        break;
    }
    plan.replacesExisting = false;
    plan.number = 0;
    return true;
}

QString RenamePlanner::sourceAt(const QString &key) const
{
    if (const auto companion = m_sourceAt.constFind(key); companion != m_sourceAt.cend())
        return *companion;
    const std::optional<int> listed = m_copyAt.value(key);
    return listed ? m_setup.paths[*listed] : QString();
}

// With OnCollision::Replace: a copy to a name an earlier copy of the job has
// replaces it.
void RenamePlanner::replaceEarlier(FilePlan &plan) const
{
    if (!plan.copies())
        return;
    const std::optional<int> earlier = m_copyAt.value(plan.key);
    if (earlier) {
        plan.outcome = RenameOutcome::ReplaceEarlierCopy;
        plan.replaces = *earlier;
        plan.replacedSource = sourceAt(plan.key);
    }
}

// The plans of the companions of the listed file `index`, named after `plan`.
// Two companions that would get one name: the later one is not copied.
void RenamePlanner::addCompanions(int index, FilePlan &plan) const
{
    plan.companions.clear();
    const QString &photo = m_setup.paths[index];
    QSet<QString> keys{plan.key};
    for (const QString &source : m_companions->companionsOf(index)) {
        FilePlan companion;
        if (plan.copies()) {
            companion =
                planName(source, CompanionName(plan.newName, photo, source), m_setup.folderText,
                         m_setup.folder,
                         Protected{m_setup.listed, m_companionFiles.get(), m_setup.content.get()},
                         SourceRole::Companion, plan.subfolder);
        } else {
            companion.outcome = RenameOutcome::PhotoNotCopied;
            companion.reason =
                plan.outcome == RenameOutcome::AlreadyThere ||
                        plan.outcome == RenameOutcome::SameContent
                    ? QStringLiteral("its photo %1 is already in the output folder").arg(photo)
                    : QStringLiteral("its photo %1 is not copied").arg(photo);
        }
        companion.source = source;
        if (companion.copies() && keys.contains(companion.key)) {
            companion.outcome = RenameOutcome::NameTaken;
            companion.replacesExisting = false;
            companion.reason = QStringLiteral("another companion of %1 gets the name \"%2\"")
                                   .arg(photo, companion.newName);
        }
        keys.insert(companion.key);
        switch (m_setup.options.onCollision) {
        case OnCollision::Replace:
        case OnCollision::Number: // the number chosen leaves every companion's name free
            replaceEarlier(companion);
            break;
        case OnCollision::Skip:
            if (companion.copies() && taken(companion)) {
                companion.outcome = RenameOutcome::NameTaken;
                companion.replacesExisting = false;
                companion.reason =
                    QStringLiteral("the name \"%1\" is taken").arg(companion.newName);
            }
            break;
        }
        plan.companions.push_back(std::move(companion));
    }
}

FilePlan RenamePlanner::plan(int index, const std::optional<QString> &tagDump,
                             const QString &noTagDumpReason) const
{
    if (const int photo = m_companions->photoOfListed(index); photo >= 0) {
        FilePlan plan;
        plan.outcome = RenameOutcome::WithItsPhoto;
        plan.reason = QStringLiteral("it goes with %1").arg(m_setup.paths[photo]);
        return plan;
    }
    if (m_folders && m_folders->levels.empty()) {
        FilePlan plan;
        plan.outcome = RenameOutcome::UnsafeName;
        plan.reason = QStringLiteral("the subfolder pattern cannot be used: ") +
                      ParseFolderPattern(m_setup.options.folders).problem;
        return plan;
    }
    FilePlan plan = planFile(
        m_setup.paths[index], tagDump, m_setup.selectedTags, m_setup.folderText, m_setup.folder,
        Protected{m_setup.listed, m_companionFiles.get(), m_setup.content.get()},
        m_setup.options.whenMissing, m_setup.options.replaceUnsafe, noTagDumpReason,
        Subfolders{&m_setup.options, m_folders.get()});
    // A file already there is that whatever its new name would meet; one whose
    // content cannot be told (no TagDump, left out by choice, unreadable) is not.
    const bool lookForContent = plan.outcome != RenameOutcome::NoTagDump &&
                                plan.outcome != RenameOutcome::NoSelectedTag &&
                                plan.outcome != RenameOutcome::SourceUnusable &&
                                plan.outcome != RenameOutcome::FolderUnusable;
    if (m_setup.options.onlyNew && m_setup.content && lookForContent && alreadyThere(index, plan)) {
        addCompanions(index, plan);
        return plan;
    }
    switch (m_setup.options.onCollision) {
    case OnCollision::Replace:
        break;
    case OnCollision::Number:
        return numbered(index, plan);
    case OnCollision::Skip:
        if (plan.copies() && taken(plan)) {
            plan.replacesExisting = false;
            plan.outcome = RenameOutcome::NameTaken;
            plan.reason =
                m_copyAt.contains(plan.key)
                    ? QStringLiteral("its new name \"%1\" is the name of the copy of %2")
                          .arg(plan.newName, sourceAt(plan.key))
                    : QStringLiteral("a file named \"%1\" is already in the output folder")
                          .arg(plan.newName);
        }
        addCompanions(index, plan);
        return plan;
    }
    replaceEarlier(plan);
    addCompanions(index, plan);
    return plan;
}

// Records that a copy of the job is at `key`: for each " (n)" in it (n from 2
// up, written as NumberedName writes it), the number n of the name around it.
void RenamePlanner::countNumbered(const QString &key)
{
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Only in the name: a subfolder's " (n)" numbers no name.
    const qsizetype nameAt = key.lastIndexOf(QLatin1Char('/')) + 1;
    for (qsizetype open = key.indexOf(QLatin1String(" ("), nameAt); open >= 0;
         open = key.indexOf(QLatin1String(" ("), open + 1)) {
        const qsizetype first = open + 2;
        qsizetype end = first;
        while (end < key.size() && isDigit(key[end]))
            ++end;
        if (end == first || end - first > 9 || key[first] == QLatin1Char('0') ||
            end == key.size() || key[end] != QLatin1Char(')'))
            continue;
        const int n = QStringView(key).mid(first, end - first).toInt();
        if (n < 2)
            continue;
        m_numbersTaken[key.left(open) + QLatin1Char('/') + key.mid(end + 1)].add(n);
    }
}

void RenamePlanner::NumbersTaken::add(int n)
{
    if (firstUntaken(n) != n)
        return;
    auto after = runs.find(n + 1);
    const int end = after == runs.end() ? n + 1 : after->second;
    if (after != runs.end())
        runs.erase(after);
    auto before = runs.lower_bound(n);
    if (before != runs.begin() && std::prev(before)->second == n)
        std::prev(before)->second = end;
    else
        runs.emplace(n, end);
}

int RenamePlanner::NumbersTaken::firstUntaken(int n) const
{
    auto run = runs.upper_bound(n);
    if (run == runs.begin())
        return n;
    --run;
    return n < run->second ? run->second : n;
}

// The first of the name, "name (2)", "name (3)"... that no copy of this job has
// and that names no file or folder in the folder and no listed file, for the
// file and each of its companions. A file there that is an earlier copy of the
// same source is free: running the same list again gives the same names. A
// number a copy of the job has is taken for every file, so the search steps
// over those without looking at the folder.
FilePlan RenamePlanner::numbered(int index, const FilePlan &first) const
{
    auto inTheWay = [](const FilePlan &plan) {
        return plan.outcome == RenameOutcome::ListedFile ||
               plan.outcome == RenameOutcome::FolderInTheWay;
    };
    auto free = [&](const FilePlan &plan) {
        return !inTheWay(plan) && (!plan.copies() || !taken(plan));
    };
    auto allFree = [&](FilePlan &plan) {
        addCompanions(index, plan);
        if (!free(plan))
            return false;
        for (const FilePlan &companion : plan.companions)
            if (!free(companion))
                return false;
        return true;
    };
    FilePlan plan = first;
    if (allFree(plan))
        return plan;
    // No number helps when a level of the subfolder is what is in the way.
    if (first.outcome == RenameOutcome::FolderInTheWay && !first.subfolder.isEmpty() &&
        m_setup.folder.subfolder(first.subfolder).inTheWay)
        return plan;
    const QString &source = m_setup.paths[index];
    const QString extension = SourceExtension(source);
    const qsizetype at = NumberPosition(first.newName, extension);
    const QString in = first.subfolder.isEmpty() ? QString() : first.subfolder + QLatin1Char('/');
    const QString name =
        m_setup.folder.key(in + first.newName.left(at) + QLatin1Char('/') + first.newName.mid(at));
    const auto numbers = m_numbersTaken.constFind(name);
    auto untaken = [&](int n) {
        return numbers == m_numbersTaken.constEnd() ? n : numbers->firstUntaken(n);
    };
    for (int n = untaken(2);; n = untaken(n + 1)) {
        plan = planName(source, NumberedName(first.newName, extension, n), m_setup.folderText,
                        m_setup.folder,
                        Protected{m_setup.listed, m_companionFiles.get(), m_setup.content.get()},
                        SourceRole::Listed, first.subfolder);
        // The size stays known, so the job still waits for a running copy that
        // may hold the same content.
        plan.sourceSize = first.sourceSize;
        if (allFree(plan)) {
            plan.number = n;
            return plan;
        }
    }
}

std::vector<FilePlan> PlanRename(const RenameSetup &setup,
                                 const std::vector<std::optional<QString>> &tagDumps)
{
    RenamePlanner planner(setup);
    std::vector<FilePlan> plans;
    plans.reserve(tagDumps.size());
    for (int i = 0; i < int(tagDumps.size()); ++i) {
        plans.push_back(planner.plan(i, tagDumps[size_t(i)]));
        if (plans.back().copies())
            planner.copied(i, plans.back());
    }
    return plans;
}

namespace
{

const QString kSharedNote =
    QStringLiteral("Another file gets the same new name: the copy of the later file in the list "
                   "replaces the earlier one.");
const QString kExistingNote =
    QStringLiteral("A file of this name is already in the output folder: the copy replaces it.");
const QString kHiddenNote =
    QStringLiteral("The copy's name starts with \".\": it is a hidden file, which file managers "
                   "do not show.");

PreviewLine previewLine(const QString &path, const FilePlan &plan, bool shared)
{
    PreviewLine line;
    line.source = path;
    if (plan.outcome == RenameOutcome::PhotoNotCopied)
        line.text = path + QStringLiteral(" goes with its photo, which is not copied.");
    else if (plan.outcome == RenameOutcome::NoTagDump)
        line.text = path + QStringLiteral(" could not read the EXIF tags and rename file.");
    else if (plan.outcome == RenameOutcome::AlreadyThere)
        line.text = path + QStringLiteral(" is already there: ") + plan.sameAs;
    else if (plan.outcome == RenameOutcome::SameContent)
        line.text = path + QStringLiteral(" has the same content as ") + plan.sameAs;
    else
        line.text = path + QStringLiteral(" will be renamed to ") + plan.destination;
    if (!plan.copies()) {
        line.mark = plan.outcome == RenameOutcome::UnsafeName   ? PreviewMark::UnsafeName
                    : plan.outcome == RenameOutcome::ListedFile ? PreviewMark::ListedSource
                    : plan.outcome == RenameOutcome::AlreadyThere ||
                            plan.outcome == RenameOutcome::SameContent
                        ? PreviewMark::AlreadyThere
                        : PreviewMark::NotCopied;
        line.toolTip = QStringLiteral("Will not be copied: ") + plan.reason + QLatin1Char('.');
        return line;
    }
    QStringList notes;
    if (plan.number > 0)
        notes << QStringLiteral("Another copy or file has the name without the number: this "
                                "copy gets \" (%1)\".")
                     .arg(plan.number);
    if (shared) {
        line.mark = PreviewMark::SharedDestination;
        notes << kSharedNote;
    }
    if (plan.replacesExisting) {
        if (line.mark == PreviewMark::None)
            line.mark = PreviewMark::ReplacesExisting;
        notes << kExistingNote;
    }
    if (plan.hidden) {
        if (line.mark == PreviewMark::None)
            line.mark = PreviewMark::HiddenCopy;
        notes << kHiddenNote;
    }
    line.toolTip = notes.join(QLatin1Char('\n'));
    return line;
}

} // namespace

std::vector<PreviewLine> PreviewLinesOf(const QStringList &paths,
                                        const std::vector<FilePlan> &plans)
{
    return PreviewLinesOf(paths.mid(0, qsizetype(plans.size())),
                          [&plans](qsizetype i) { return plans[size_t(i)]; });
}

std::vector<PreviewLine> PreviewLinesOf(const QStringList &paths,
                                        const std::function<FilePlan(qsizetype)> &planAt)
{
    const auto count = size_t(paths.size());
    // A copy shares its destination when it replaces an earlier one or a later
    // one replaces it; the earlier one's line, made before the later plan was
    // seen, is made again then.
    std::vector<bool> shared(count, false);
    constexpr std::uint32_t kNoLine = ~std::uint32_t(0);
    std::vector<std::uint32_t> lineOf(count, kNoLine);
    std::vector<PreviewLine> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const FilePlan plan = planAt(qsizetype(i));
        if (plan.outcome == RenameOutcome::ReplaceEarlierCopy) {
            shared[i] = true;
            const auto earlier = size_t(plan.replaces);
            if (plan.replaces >= 0 && earlier < count && !shared[earlier]) {
                shared[earlier] = true;
                if (lineOf[earlier] != kNoLine)
                    lines[lineOf[earlier]] =
                        previewLine(paths[qsizetype(earlier)], planAt(qsizetype(earlier)), true);
            }
        }
        if (plan.outcome == RenameOutcome::WithItsPhoto)
            continue; // its line is below its photo's
        lineOf[i] = std::uint32_t(lines.size());
        lines.push_back(previewLine(paths[qsizetype(i)], plan, shared[i]));
        const PreviewMark photoMark = lines.back().mark;
        for (const FilePlan &companion : plan.companions) {
            PreviewLine line = previewLine(companion.source, companion,
                                           companion.outcome == RenameOutcome::ReplaceEarlierCopy);
            line.text.prepend(QStringLiteral("    "));
            // The companions of a photo already there stay behind with it.
            if (companion.outcome == RenameOutcome::PhotoNotCopied &&
                photoMark == PreviewMark::AlreadyThere)
                line.mark = PreviewMark::AlreadyThere;
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace velmora
