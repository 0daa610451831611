/*
 * Builds a new file name from a source path and its tag entries, checks such a name against the
 * folder it goes into, and rewrites the characters it cannot hold. ComposeNewName takes the
 * extension from SourceExtension. UnsafeNameReason and CardNameReason return a reason text, or ""
 * when the name can be used. ReplaceUnsafeCharacters and CardNameReason use the same FAT/exFAT
 * character set through refusedOnCard.
 */
#include "rename/NameComposition.h"

#include "base/FileNames.h"
#include "base/FileRoutines.h"

namespace velmora
{

QString SourceExtension(const QString &sourcePath)
{
    const QString name = FileNamePart(sourcePath);
    // Only the file name part is searched. "x.tar.gz" gives "gz", "a.b/c" gives "" and "x." gives
    // "" because mid starts at the end.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString ComposeNewName(const QString &sourcePath, const std::vector<TagEntry> &entries,
                       const QStringList &selectedTags)
{
    QString name;
    for (const QString &tag : selectedTags) {
        const std::optional<QString> value = FindTagValue(entries, tag);
        if (!value)
            continue;
        // Each value normally starts with the blank after its colon, so trimming
        // the trailing blank first leaves exactly one between two values.
        name = TrimSpaces(name) + *value + QLatin1Char(' ');
    }
    // When no selected tag has a value, the name is "" here. It then becomes "." plus the
    // extension (".jpg"), or "." alone when there is no extension, which UnsafeNameReason refuses.
    name = TrimSpaces(name);
    // The colons are replaced only after the values are joined, so a date value "2021:05:01 10:00"
    // ends up as "2021-05-01 10-00".
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return TrimSpaces(QString(name + QLatin1Char('.') + SourceExtension(sourcePath)));
}

QString DestinationPath(const QString &outputFolder, const QString &newName)
{
    if (outputFolder.endsWith(QLatin1Char('/')))
        return outputFolder + newName;
    return outputFolder + QLatin1Char('/') + newName;
}

QString UnsafeNameReason(const QString &newName)
{
    // These three are refused before any check on characters, so "." and ".." are reported as not
    // being file names.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String(".."))
        return QStringLiteral("the new name \"%1\" is not a file name").arg(newName);
    if (newName.contains(QLatin1Char('/')))
        return QStringLiteral("the new name \"%1\" holds a \"/\" and would leave the output folder")
            .arg(newName);
    // This message does not quote the name.
    if (newName.contains(QChar(0)))
        return QStringLiteral("the new name holds a NUL character");
    // The message shows the name through DisplayFileName, not as raw text.
    if (!IsEncodableFileName(newName))
        return QStringLiteral("the new name \"%1\" holds a character that no file name can hold")
            .arg(DisplayFileName(newName));
    return QString();
}

namespace
{

// A character FAT and exFAT refuse in a name.
bool refusedOnCard(QChar c)
{
    static const QString kRefused = QStringLiteral("\"*/:<>?\\|");
    // The range below 0x20 takes in NUL as well as U+0001 to U+001F.
    return c.unicode() < 0x20 || kRefused.contains(c);
}

} // namespace

QString ReplaceUnsafeCharacters(const QString &newName, const QString &replacement,
                                const QString &fileSystem)
{
    // An empty replacement returns the name unchanged, so the caller's reason checks refuse it
    // instead.
    if (replacement.isEmpty())
        return newName;
    QString out;
    out.reserve(newName.size());
    for (const QChar c : newName) {
        // "/" and the control characters (including DEL) are replaced everywhere. The card set is
        // added only when a file system is named. With "_", "a:b" becomes "a_b" on FAT and stays
        // "a:b" when fileSystem is "".
        const bool unsafe = c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F ||
                            (!fileSystem.isEmpty() && refusedOnCard(c));
        if (unsafe)
            out += replacement;
        else
            out += c;
    }
    return out;
}

// The characters are scanned in order and only the first refused one is reported. fileSystem is
// used only in the text. U+0007 is named "the control character U+0007": hex "7", upper-cased and
// padded to four digits.
QString CardNameReason(const QString &newName, const QString &fileSystem)
{
    for (const QChar c : newName) {
        if (!refusedOnCard(c))
            continue;
        const QString what =
            c.unicode() < 0x20
                ? QStringLiteral("the control character U+") +
                      QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))
                : QStringLiteral("\"%1\"").arg(c);
        return QStringLiteral("the new name \"%1\" holds %2, which the output folder's %3 file "
                              "system does not take in a name")
            .arg(newName, what, fileSystem);
    }
    return QString();
}

} // namespace velmora
