#include "rename/RenamePlan.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileRoutines.h"
#include "base/Posix.h"
#include "rename/ListedFiles.h"
#include "rename/NameComposition.h"
#include "rename/OutputFolder.h"
#include "tags/TagDump.h"

namespace velmora
{

namespace
{

// The source as the copy will open it: "" when it is a readable regular file.
QString sourceProblem(const QString &path, struct stat &st)
{
    if (IsRejectedPath(path))
        return QStringLiteral("the source cannot be read (the name is not valid)");
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return QStringLiteral("the source cannot be read (%1)").arg(ErrnoText(errno));
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    return regular ? QString() : QStringLiteral("the source is not a regular file");
}

// A copy keeps its source's size and modification time, so an existing file
// with both is the copy an earlier run made. File systems that keep coarser
// times (FAT and exFAT: whole or even seconds) store the time cut down.
bool isEarlierCopy(const struct stat &existing, const struct stat &source)
{
    if (!S_ISREG(existing.st_mode) || existing.st_size != source.st_size)
        return false;
    const timespec e = existing.st_mtim;
    const timespec s = source.st_mtim;
    if (e.tv_sec == s.tv_sec && e.tv_nsec == s.tv_nsec)
        return true;
    return e.tv_nsec == 0 && (e.tv_sec == s.tv_sec || e.tv_sec == s.tv_sec - s.tv_sec % 2);
}

} // namespace

FilePlan PlanFile(const QString &sourcePath, const std::optional<QString> &dump,
                  const QStringList &selectedTags, const QString &folderText,
                  const OutputFolder &folder, const ListedFiles &listed)
{
    FilePlan plan;
    auto refuse = [&](FileFate fate, const QString &reason) {
        plan.fate = fate;
        plan.reason = reason;
        return plan;
    };
    if (!dump || dump->isEmpty())
        return refuse(FileFate::NoTagDump, QStringLiteral("could not read the EXIF tags"));

    plan.newName = ComposeNewName(
        sourcePath, ParseTagDump(*dump, LinesWithoutColon::AsEmptyEntries), selectedTags);
    plan.destination = DestinationPath(folderText, plan.newName);
    plan.key = folder.key(plan.newName);
    plan.hidden = plan.newName.startsWith(QLatin1Char('.'));
    if (const QString reason = UnsafeNameReason(plan.newName); !reason.isEmpty())
        return refuse(FileFate::UnsafeName, reason);
    if (!folder.isOpen())
        return refuse(FileFate::FolderUnusable, folder.error());

    const qsizetype nameBytes = QFile::encodeName(plan.newName).size();
    if (folder.nameMax() > 0 && nameBytes > folder.nameMax())
        return refuse(FileFate::NameTooLong,
                      QStringLiteral("the new name is %1 bytes long, longer than the %2 bytes "
                                     "the output folder takes")
                          .arg(nameBytes)
                          .arg(folder.nameMax()));
    const qsizetype pathBytes = QFile::encodeName(NormalisePath(plan.destination)).size();
    if (pathBytes >= kPathMax)
        return refuse(FileFate::PathTooLong,
                      QStringLiteral("the new path is %1 bytes long, longer than a path may be "
                                     "(%2)")
                          .arg(pathBytes)
                          .arg(kPathMax - 1));
    if (listed.contains(folder, plan.newName))
        return refuse(FileFate::ListedFile,
                      QStringLiteral("its new name names a listed file, which is never replaced "
                                     "(\"%1\")")
                          .arg(plan.newName));
    struct stat existing {
    };
    const bool exists = folder.entry(plan.newName, existing);
    if (exists && S_ISDIR(existing.st_mode))
        return refuse(FileFate::FolderInTheWay,
                      QStringLiteral("its new name \"%1\" names a folder in the output folder")
                          .arg(plan.newName));
    struct stat source {
    };
    if (const QString problem = sourceProblem(sourcePath, source); !problem.isEmpty())
        return refuse(FileFate::SourceUnusable, problem);
    plan.replacesExisting = exists && !isEarlierCopy(existing, source);
    return plan;
}

} // namespace velmora
