/*
 * Builds, keeps and queries the index of ExifTool's tag names. LoadTagNameIndex asks ExifTool for
 * its version, then tries a zlib-packed index kept in the private cache folder under a name
 * carrying that version. Failing that, it runs ExifTool's -listx, parses the XML into entries
 * ordered by table rank, and keeps the result for next time. ResolveTagName turns typed text,
 * optionally prefixed by groups, into a description through the index's case-folded name and
 * description lookups, falling back to edit-distance suggestions. ExifToolNameOf goes the other
 * way: it looks for the least qualified typed form that resolves back to a given description.
 */
#include "tags/TagNames.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

#include "base/VelmoraError.h"
#include "tags/ExifToolCopy.h"
#include "tags/TagDumpStore.h"

namespace velmora
{

namespace
{

// Written first by serialize; Deserialize rejects bytes that begin with any other string.
constexpr char kIndexMagic[] = "velmora tag names 1";
// A kept index larger than this is not read (ExifTool's whole list makes about
// 2 MB, packed with zlib a fifth of that).
constexpr qint64 kMaxIndexBytes = 16 * 1024 * 1024;
// How long ExifTool may take to print its version and its tag list.
constexpr int kExifToolLimitMs = 180 * 1000;

// Every typed group must equal the entry's group0 or group1, letter case ignored; with no groups
// typed, every entry matches. Example: "EXIF:IFD0:Model" matches an entry whose group0 is EXIF and
// group1 is IFD0.
bool groupMatches(const TagNameEntry &entry, const QStringList &groups)
{
    for (const QString &group : groups)
        if (group.compare(entry.group0, Qt::CaseInsensitive) != 0 &&
            group.compare(entry.group1, Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// Splits "EXIF:IFD0:Model" into its groups and its name. A listed description
// holds no ":" (the TagDump cuts its lines at the first one).
QString splitGroups(const QString &typed, QStringList *groups)
{
    // Example: "EXIF:IFD0:Model" gives groups EXIF and IFD0 and the name "Model"; text without ':'
    // gives no groups, and empty text gives an empty name.
    QStringList parts = typed.split(QLatin1Char(':'));
    const QString name = parts.takeLast().trimmed();
    for (const QString &part : parts)
        groups->append(part.trimmed());
    return name;
}

// Levenshtein distance kept in one reused row; `diagonal` carries the previous row's value at j-1.
// The caller passes `row` so that scoring many names allocates it once. Example: "Mke" against
// "Make" is 1.
int editDistance(QStringView a, QStringView b, std::vector<int> &row)
{
    row.resize(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

} // namespace

// 0 for a Main table in group EXIF, 1 for another Main table, 2 for a non-Main EXIF table, 3
// otherwise; lower ranks are listed first by ParseTagList.
int TagTableRank(const QString &tableName, const QString &group0)
{
    const bool main = tableName.endsWith(QLatin1String("::Main"));
    const bool exif = group0 == QLatin1String("EXIF");
    return (main ? 0 : 2) + (exif ? 0 : 1);
}

TagNameIndex::TagNameIndex(QString version, const std::vector<TagNameEntry> &entries)
    : m_version(std::move(version))
{
    QSet<QString> seen;
    for (const TagNameEntry &entry : entries) {
        if (entry.name.isEmpty() || entry.description.isEmpty())
            continue;
        // The separator keeps field boundaries apart, so ("ab","c") and ("a","bc") give different
        // keys.
        const QString key =
            QStringList{entry.name, entry.description, entry.group0, entry.group1}.join(
                QChar(0x1f));
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const int at = int(m_entries.size());
        m_entries.push_back(entry);
        // Position lists grow in entry order, so lookups return matches in the rank order the
        // entries came in.
        m_byName[entry.name.toCaseFolded()].append(at);
        m_byDescription[entry.description.toCaseFolded()].append(at);
    }
}

QByteArray TagNameIndex::serialize() const
{
    // Each distinct string is stored once in the pool; entries are written as four pool indices
    // each.
    QStringList pool;
    QHash<QString, quint32> ids;
    auto id = [&](const QString &text) {
        auto it = ids.constFind(text);
        if (it != ids.constEnd())
            return *it;
        pool.append(text);
        return *ids.insert(text, quint32(pool.size() - 1));
    };
    std::vector<quint32> fields;
    fields.reserve(m_entries.size() * 4);
    for (const TagNameEntry &entry : m_entries)
        for (const QString *text : {&entry.name, &entry.description, &entry.group0, &entry.group1})
            fields.push_back(id(*text));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned so that Deserialize reads the same encoding this writes.
    out.setVersion(QDataStream::Qt_6_4);
    out << QByteArray(kIndexMagic) << m_version << pool << quint32(m_entries.size());
    for (quint32 field : fields)
        out << field;
    return bytes;
}

std::optional<TagNameIndex> TagNameIndex::Deserialize(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    QString version;
    QStringList pool;
    quint32 count = 0;
    in >> magic >> version >> pool >> count;
    // Each entry is four quint32, 16 bytes, so the rest of the stream must be exactly count*16
    // bytes. A huge or damaged count is thus refused before reserve; e.g. count 1000 needs 16000
    // bytes left.
    if (in.status() != QDataStream::Ok || magic != kIndexMagic ||
        qint64(count) * 16 != bytes.size() - in.device()->pos())
        return std::nullopt;
    std::vector<TagNameEntry> entries;
    entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        quint32 field[4];
        for (quint32 &f : field) {
            in >> f;
            // Every index must name a pool string; one beyond the pool rejects the whole file.
            if (f >= quint32(pool.size()))
                return std::nullopt;
        }
        entries.push_back({pool[field[0]], pool[field[1]], pool[field[2]], pool[field[3]]});
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    // Going through the constructor rebuilds the lookup maps and again drops empty or duplicate
    // entries.
    return TagNameIndex(version, entries);
}

TagResolution ResolveTagName(const TagNameIndex &index, const QString &typed,
                             const QSet<QString> *present)
{
    QStringList groups;
    const QString name = splitGroups(typed.trimmed(), &groups);
    // What it can stand for, best first: through a tag name, then as a
    // description (the exact letter case first).
    QStringList candidates;
    // From one lookup list, collects the descriptions of entries whose groups match, skipping any
    // already taken. When exactFirst is set, descriptions equal to the typed name in exact letter
    // case go ahead of the rest.
    auto take = [&](const QList<int> &found, bool exactFirst) {
        QStringList exact;
        QStringList other;
        for (int i : found) {
            const TagNameEntry &entry = index.entries()[size_t(i)];
            if (!groupMatches(entry, groups))
                continue;
            const bool isExact = exactFirst && entry.description == name;
            QStringList &into = isExact ? exact : other;
            if (!candidates.contains(entry.description) && !into.contains(entry.description))
                into.append(entry.description);
        }
        for (const QString &list : exact + other)
            if (!candidates.contains(list))
                candidates.append(list);
    };
    // Name matches are ranked ahead of description matches; an empty name finds nothing and falls
    // through to suggestions.
    if (!name.isEmpty()) {
        take(index.byName(name), false);
        take(index.byDescription(name), true);
    }
    TagResolution resolution;
    if (candidates.isEmpty()) {
        // When nothing matches, only suggestions are filled in.
        resolution.suggestions = NearestTagNames(index, name);
        return resolution;
    }
    resolution.description = candidates.first();
    // A candidate found in the files read wins over the best-ranked one; if none is present, the
    // first candidate stays.
    if (present) {
        for (const QString &candidate : std::as_const(candidates)) {
            if (present->contains(candidate)) {
                resolution.description = candidate;
                break;
            }
        }
    }
    return resolution;
}

QStringList NearestTagNames(const TagNameIndex &index, const QString &typed, int limit)
{
    const QString wanted = typed.toCaseFolded();
    // Each known name once, letter case ignored, in the form first met.
    QHash<QString, QString> known;
    for (const TagNameEntry &entry : index.entries())
        for (const QString *text : {&entry.name, &entry.description})
            known.insert(text->toCaseFolded(), *text);
    std::vector<std::pair<int, QString>> scored; // distance, folded
    scored.reserve(size_t(known.size()));
    std::vector<int> row;
    for (auto it = known.constBegin(); it != known.constEnd(); ++it)
        scored.emplace_back(editDistance(wanted, it.key(), row), it.key());
    // Sorting by distance and then by folded text makes the order of ties fixed.
    std::sort(scored.begin(), scored.end());
    QStringList nearest;
    for (const auto &[distance, folded] : scored) {
        // Keeps names within one of the best distance, up to `limit`. Example: best distance 1
        // keeps names at 1 and 2 and stops at the first 3.
        if (nearest.size() >= limit || distance > scored.front().first + 1)
            break;
        nearest.append(known.value(folded));
    }
    return nearest;
}

QString ExifToolNameOf(const TagNameIndex &index, const QString &description)
{
    QString fallback;
    // Only entries whose description matches exactly, letter case included, are considered.
    for (int i : index.byDescription(description)) {
        const TagNameEntry &entry = index.entries()[size_t(i)];
        if (entry.description != description)
            continue;
        // The bare name of the first exact entry is used if no form resolves; the result is empty
        // when no entry has this description.
        if (fallback.isEmpty())
            fallback = entry.name;
        // The forms are tried from least to most qualified; the first one that resolves (with no
        // present set) back to this very description is returned.
        for (const QString &tried :
             {entry.name, entry.group0 + QLatin1Char(':') + entry.name,
              entry.group1 + QLatin1Char(':') + entry.name,
              entry.group0 + QLatin1Char(':') + entry.group1 + QLatin1Char(':') + entry.name})
            if (ResolveTagName(index, tried).description == description)
                return tried;
    }
    return fallback;
}

QString UnknownTagText(const QString &typed, const QStringList &suggestions)
{
    QString text = QStringLiteral("ExifTool knows no tag named \"%1\"").arg(typed);
    if (!suggestions.isEmpty())
        text += QStringLiteral("; did you mean \"%1\"?")
                    .arg(suggestions.join(QStringLiteral("\", \"")));
    return text;
}

std::optional<TagNameIndex> ParseTagList(const QByteArray &xml, const QString &version)
{
    struct Ranked {
        int rank;
        TagNameEntry entry;
    };
    std::vector<Ranked> found;
    QXmlStreamReader reader(xml);
    QString table;
    QString tableGroup0;
    QString tableGroup1;
    bool sawRoot = false;
    // The first start element must be taginfo; after it, the loop reads taginfo's children, the
    // tables.
    while (reader.readNextStartElement()) {
        if (!sawRoot) {
            if (reader.name() != QLatin1String("taginfo"))
                return std::nullopt;
            sawRoot = true;
            continue; // into the tables
        }
        if (reader.name() != QLatin1String("table")) {
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes tableAttributes = reader.attributes();
        table = tableAttributes.value(QLatin1String("name")).toString();
        tableGroup0 = tableAttributes.value(QLatin1String("g0")).toString();
        tableGroup1 = tableAttributes.value(QLatin1String("g1")).toString();
        // Reads the tags of one table; other elements inside it are skipped whole.
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("tag")) {
                reader.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            TagNameEntry entry;
            entry.name = attributes.value(QLatin1String("name")).toString();
            // A tag's own g0 or g1 overrides the value its table gives.
            entry.group0 = attributes.hasAttribute(QLatin1String("g0"))
                               ? attributes.value(QLatin1String("g0")).toString()
                               : tableGroup0;
            entry.group1 = attributes.hasAttribute(QLatin1String("g1"))
                               ? attributes.value(QLatin1String("g1")).toString()
                               : tableGroup1;
            // Only the first English desc is kept; readElementText and skipCurrentElement both
            // consume to the element's end, so the loop stays at the tag's level.
            while (reader.readNextStartElement()) {
                if (reader.name() == QLatin1String("desc") &&
                    reader.attributes().value(QLatin1String("lang")) == QLatin1String("en")) {
                    const QString text = reader.readElementText();
                    if (entry.description.isEmpty())
                        entry.description = text;
                } else {
                    reader.skipCurrentElement();
                }
            }
            // Entries with no name or description are kept here too; the TagNameIndex constructor
            // drops them.
            found.push_back({TagTableRank(table, entry.group0), entry});
        }
    }
    if (reader.hasError() || !sawRoot)
        return std::nullopt;
    // stable_sort keeps document order within a rank, so it only reorders entries between ranks.
    std::stable_sort(found.begin(), found.end(),
                     [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    std::vector<TagNameEntry> entries;
    entries.reserve(found.size());
    for (Ranked &ranked : found)
        entries.push_back(std::move(ranked.entry));
    TagNameIndex index(version, entries);
    // A list with no usable entries counts as unreadable.
    if (index.isEmpty())
        return std::nullopt;
    return index;
}

QString TagNameIndexPath(const QString &cacheFolder, const QString &version)
{
    // The version is part of the file name, so each ExifTool version has its own file;
    // isVersionText keeps that part to plain name characters.
    return QDir(cacheFolder).filePath(QStringLiteral("tag-names-") + version);
}

namespace
{

// Runs ExifTool with `arguments`, the first way that starts it (the working
// folder's copy is left to the reader). Raises when no way gives its output.
QByteArray runExifTool(IFolders &folders, const QStringList &arguments)
{
    const std::vector<ExifToolLaunch> ways = ExifToolLaunchWays(folders);
    QStringList reasons;
    for (const ExifToolLaunch &way : ways) {
        // Copy launches are skipped here.
        if (way.kind == ExifToolLaunch::Kind::Copy)
            continue;
        QProcess process;
        // Standard error is kept apart, so only standard output is returned as the answer.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(way.program, way.leadingArguments + arguments);
        if (!process.waitForStarted()) {
            reasons << DescribeLaunch(way) + QStringLiteral(": ") + process.errorString();
            continue;
        }
        // Closing input lets ExifTool see end of input instead of waiting for more.
        process.closeWriteChannel();
        if (!process.waitForFinished(kExifToolLimitMs)) {
            // After the time limit the process is killed and waited for again, so it is reaped
            // before the next way is tried.
            process.kill();
            process.waitForFinished();
            reasons << DescribeLaunch(way) + QStringLiteral(": no answer");
            continue;
        }
        // A crash or a nonzero exit counts as a failure; its reason is recorded and the next way
        // is tried.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            reasons << DescribeLaunch(way) +
                           QStringLiteral(": ended with status %1").arg(process.exitCode());
            continue;
        }
        return process.readAllStandardOutput();
    }
    // Reached when every way failed or none was offered; the message lists each way's reason.
    throw VelmoraError(
        CannotRunExifToolText(folders.findExecutable(QStringLiteral("exiftool")), reasons));
}

bool isVersionText(const QString &version)
{
    // Accepts 1 to 40 ASCII letters, digits, '.', '-' or '_', e.g. "12.76"; anything else, such as
    // a space or '/', is refused.
    if (version.isEmpty() || version.size() > 40)
        return false;
    return std::all_of(version.begin(), version.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('.') ||
               c == QLatin1Char('-') || c == QLatin1Char('_');
    });
}

std::optional<TagNameIndex> readKept(const QString &path, const QString &version)
{
    const QFileInfo info(path);
    // Links, non-regular files and files over the cap are refused before opening.
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxIndexBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the cap catches a file that grew after the size check.
    const QByteArray packed = file.read(kMaxIndexBytes + 1);
    if (packed.size() > kMaxIndexBytes)
        return std::nullopt;
    // qUncompress checks the size it claims against what it may allocate, and
    // gives nothing for damaged data.
    std::optional<TagNameIndex> index = TagNameIndex::Deserialize(qUncompress(packed));
    // The version stored inside must match as well as the one in the file name.
    if (!index || index->version() != version)
        return std::nullopt;
    return index;
}

void keep(const QString &path, const TagNameIndex &index)
{
    // Never written through whatever stands at the name (a link).
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        QFile::remove(path);
    QSaveFile file(path);
    // Without the fallback, a temporary file that cannot be made means nothing is written, rather
    // than writing in place over the old file.
    file.setDirectWriteFallback(false);
    // The file is readable and writable by its owner only. If any step fails, commit is skipped
    // and QSaveFile discards the temporary file, leaving any earlier file untouched.
    if (file.open(QIODevice::WriteOnly) &&
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
        file.write(qCompress(index.serialize())) >= 0)
        file.commit();
}

} // namespace

TagNameIndex LoadTagNameIndex(IFolders &folders, const QString &cacheFolder)
{
    // runExifTool raises when ExifTool cannot be run at all, so a missing ExifTool ends loading
    // here.
    const QString version =
        QString::fromUtf8(runExifTool(folders, {QStringLiteral("-ver")})).trimmed();
    if (!isVersionText(version))
        throw VelmoraError(
            QStringLiteral("ExifTool gave no version that can be read (\"%1\").").arg(version));
    // With no cache folder, or one that is not private, the index is neither read from nor written
    // to disk.
    const bool cached = !cacheFolder.isEmpty() && IsPrivateCacheFolder(cacheFolder);
    const QString path = TagNameIndexPath(cacheFolder, version);
    if (cached) {
        if (std::optional<TagNameIndex> kept = readKept(path, version))
            return std::move(*kept);
    }
    std::optional<TagNameIndex> index =
        ParseTagList(runExifTool(folders, {QStringLiteral("-lang"), QStringLiteral("en"),
                                           QStringLiteral("-listx")}),
                     version);
    if (!index)
        throw VelmoraError(
            QStringLiteral("ExifTool %1 printed no tag list that can be read.").arg(version));
    // Privacy is checked again before writing, since the -listx run may have taken up to the
    // three-minute limit.
    if (cached && IsPrivateCacheFolder(cacheFolder))
        keep(path, *index);
    return std::move(*index);
}

} // namespace velmora
