#pragma once

// The tag names people type. The window lists a tag by the description
// ExifTool's TagDump prints for it ("Date/Time Original"); ExifTool itself
// calls it by its tag name ("DateTimeOriginal"), optionally after a group
// ("EXIF:DateTimeOriginal", "ExifIFD:DateTimeOriginal"). The index maps both
// ways; it is made from ExifTool's own tag list (English descriptions) and kept
// in the cache folder per ExifTool version.
//
// One tag name can stand for several descriptions in different tables ("Model"
// is "Camera Model Name" in EXIF and "Model" in some QuickTime tables). The
// entries are kept in preference order: the main table of EXIF first, then the
// other main tables ("...::Main"), then the other EXIF tables, then the rest,
// each in ExifTool's order. A typed name picks, among the descriptions it can
// stand for (through a tag name first, then as a description itself), the
// first one the listed files are known to have, else the first one in that
// order. A group given keeps only the tables of that group (family 0 or 1, as
// "EXIF" or "IFD0"; letter case ignored).

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "platform/Platform.h"

namespace velmora
{

// One tag as ExifTool knows it.
struct TagNameEntry {
    QString name;        // "DateTimeOriginal"
    QString description; // "Date/Time Original": as the TagDump prints it
    QString group0;      // "EXIF"
    QString group1;      // "ExifIFD"
    bool operator==(const TagNameEntry &) const = default;
};

// Where a table ranks in the preference order (lower first).
int TagTableRank(const QString &tableName, const QString &group0);

class TagNameIndex
{
public:
    TagNameIndex() = default;
    // `entries` in preference order; duplicates are dropped.
    TagNameIndex(QString version, const std::vector<TagNameEntry> &entries);

    const QString &version() const { return m_version; }
    const std::vector<TagNameEntry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }

    // The entries whose name (or description), letter case ignored, is `text`,
    // in preference order.
    QList<int> byName(const QString &text) const { return m_byName.value(text.toCaseFolded()); }
    QList<int> byDescription(const QString &text) const
    {
        return m_byDescription.value(text.toCaseFolded());
    }

    // The index as kept on disk, and back; nullopt for bytes that are not a whole
    // index.
    QByteArray serialize() const;
    static std::optional<TagNameIndex> Deserialize(const QByteArray &bytes);

private:
    QString m_version;
    std::vector<TagNameEntry> m_entries;
    QHash<QString, QList<int>> m_byName;
    QHash<QString, QList<int>> m_byDescription;
};

struct TagResolution {
    QString description;     // as the window lists it; "" when the name is unknown
    QStringList suggestions; // for an unknown name: the nearest known names
};

// The description `typed` stands for (see above). `present`, when given, holds
// the descriptions the listed files are known to have.
TagResolution ResolveTagName(const TagNameIndex &index, const QString &typed,
                             const QSet<QString> *present = nullptr);

// The known names nearest to `typed` by edit distance (letter case ignored),
// tag names and descriptions alike: at most `limit`, the nearest first, and
// none farther than one more edit than the nearest.
QStringList NearestTagNames(const TagNameIndex &index, const QString &typed, int limit = 5);

// The ExifTool name to show beside a listed description: a tag name, with a
// group in front when the bare name stands for another description, that
// ResolveTagName takes back to `description`; "" when ExifTool knows no tag of
// that description.
QString ExifToolNameOf(const TagNameIndex &index, const QString &description);

// The message for a name ExifTool does not know.
QString UnknownTagText(const QString &typed, const QStringList &suggestions);

// Reads ExifTool's tag list (the XML of "exiftool -lang en -listx") into an
// index. nullopt when it is not such a list.
std::optional<TagNameIndex> ParseTagList(const QByteArray &xml, const QString &version);

// Where the index of one ExifTool version is kept in `cacheFolder`.
QString TagNameIndexPath(const QString &cacheFolder, const QString &version);

// The index of the ExifTool found on PATH: its version first, then the index
// kept for that version in `cacheFolder`, else ExifTool's tag list read and
// parsed, and kept there (`cacheFolder` "" reads afresh and keeps nothing).
// Raises when ExifTool cannot be run or its list cannot be read.
TagNameIndex LoadTagNameIndex(IFolders &folders, const QString &cacheFolder);

} // namespace velmora
