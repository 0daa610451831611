// Path routines on arbitrary text and file names on arbitrary bytes: they never
// fail, and their results keep the properties the copy and the walk rely on.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString normal = NormalisePath(path);
    FUZZ_CHECK(normal.size() <= qMax<qsizetype>(path.size(), 1));
    FUZZ_CHECK(normal.startsWith(QLatin1Char('/')) == path.startsWith(QLatin1Char('/')));
    FUZZ_CHECK(!normal.startsWith(QStringLiteral("//")));
    if (!path.contains(QStringLiteral("//")))
        FUZZ_CHECK(normal == path);
    // Only separators are ever removed.
    QString withoutSeparators = path;
    withoutSeparators.remove(QLatin1Char('/'));
    QString normalWithout = normal;
    normalWithout.remove(QLatin1Char('/'));
    FUZZ_CHECK(withoutSeparators == normalWithout);

    const QString folder = FolderPart(path);
    const QString name = FileNamePart(path);
    FUZZ_CHECK(folder + name == path);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')));
    FUZZ_CHECK(folder.isEmpty() || folder.endsWith(QLatin1Char('/')));

    // Any bytes a directory entry or an argument may hold come back unchanged
    // from their text, and show as well-formed text.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString decoded = DecodeFileName(bytes);
    FUZZ_CHECK(IsEncodableFileName(decoded));
    FUZZ_CHECK(EncodeFileName(decoded) == bytes);
    if (bytes == QString::fromUtf8(bytes).toUtf8())
        FUZZ_CHECK(decoded == QString::fromUtf8(bytes)); // valid UTF-8 reads as usual
    const QString shown = DisplayFileName(decoded);
    FUZZ_CHECK(QString::fromUtf8(shown.toUtf8()) == shown);

    // The status tests never raise, whatever the text.
    (void)PathExists(path);
    (void)IsFolder(path);
    (void)IsExistingFile(path);
    return 0;
}
