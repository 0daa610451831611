/*
 * Carries file names between the system's bytes and the program's text without loss, and reads
 * folder listings and the current folder through that conversion. DecodeFileName copies ASCII as
 * it is, asks validSequenceAt about each other byte, and turns every byte that starts no valid
 * sequence into U+DC00 plus that byte. EncodeFileName first checks the text with
 * IsEncodableFileName, then writes the stretches between byte surrogates as UTF-8 and each byte
 * surrogate as its raw byte. NamesInFolder encodes the folder path before opening it and decodes
 * each entry it keeps.
 */
#include "base/FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora
{

namespace
{

// One surrogate for each byte from 0x80 to 0xFF, at U+DC00 plus the byte; a byte below 0x80 always
// decodes as itself, so it never needs one.
constexpr char16_t kFirstByteSurrogate = 0xDC80;
constexpr char16_t kLastByteSurrogate = 0xDCFF;

bool isByteSurrogate(char16_t u)
{
    return u >= kFirstByteSurrogate && u <= kLastByteSurrogate;
}

// The length of the valid UTF-8 sequence that starts at bytes[i], or 0 when
// none does. Follows the table of well-formed sequences: no overlong forms, no
// surrogates (U+D800 to U+DFFF), nothing above U+10FFFF.
qsizetype validSequenceAt(QByteArrayView bytes, qsizetype i, char32_t &code)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    qsizetype length = 0;
    // The second byte's range is narrowed for four lead bytes: E0 to A0..BF and F0 to 90..BF (no
    // overlong forms), ED to 80..9F (no surrogates), F4 to 80..8F (nothing above U+10FFFF); for
    // example E0 80 80 fails because 0x80 < 0xA0.
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        code = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        code = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        // C0, C1, F5 to FF and the continuation bytes 80 to BF start no sequence.
        return 0;
    }
    // A sequence cut short by the end of the bytes counts as invalid, so each of its bytes becomes
    // a surrogate of its own.
    if (i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const unsigned char c = at(i + k);
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
        // For example C3 A9: code starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (c & 0x3F);
    }
    return length;
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    qsizetype i = 0;
    // Bytes that are all ASCII are decoded in one step, because Latin-1 and UTF-8 agree below
    // 0x80.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    if (i == bytes.size())
        return QString::fromLatin1(bytes);
    QString text = QString::fromLatin1(bytes.first(i));
    text.reserve(bytes.size());
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            text.append(QChar(char16_t(b)));
            ++i;
            continue;
        }
        char32_t code = 0;
        if (const qsizetype length = validSequenceAt(bytes, i, code)) {
            if (QChar::requiresSurrogates(code)) {
                text.append(QChar(QChar::highSurrogate(code)));
                text.append(QChar(QChar::lowSurrogate(code)));
            } else {
                text.append(QChar(char16_t(code)));
            }
            i += length;
        } else {
            // For example a lone 0xE9 (a Latin-1 letter) becomes U+DCE9.
            text.append(QChar(char16_t(0xDC00 + b)));
            ++i;
        }
    }
    return text;
}

bool IsEncodableFileName(QStringView name) noexcept
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (!c.isSurrogate())
            continue;
        // A proper pair is one code point above U+FFFF, which UTF-8 can encode.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!isByteSurrogate(c.unicode()))
            return false;
    }
    return true;
}

QByteArray EncodeFileName(QStringView name)
{
    bool plain = true;
    // Text without any surrogate has exactly the bytes that toUtf8 gives.
    for (const QChar c : name)
        plain = plain && !c.isSurrogate();
    if (plain)
        return name.toUtf8();
    if (!IsEncodableFileName(name))
        return QByteArray();
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    qsizetype runStart = 0; // the text since the last byte surrogate
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i; // a pair: part of the run
            continue;
        }
        if (isByteSurrogate(c.unicode())) {
            // The stretch before a byte surrogate holds no unpaired surrogate, so its UTF-8 is
            // exact; for example "a", U+DCE9, "b" gives 'a', 0xE9, 'b'.
            bytes += name.mid(runStart, i - runStart).toUtf8();
            bytes += char(c.unicode() - 0xDC00);
            runStart = i + 1;
        }
    }
    bytes += name.mid(runStart).toUtf8();
    return bytes;
}

QStringList NamesInFolder(const QString &folder)
{
    QStringList names;
    // A NUL would cut the C string handed to opendir short.
    if (folder.isEmpty() || folder.contains(QChar(0)) || !IsEncodableFileName(folder))
        return names;
    struct DirCloser {
        void operator()(DIR *dir) const { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(EncodeFileName(folder).constData()));
    if (!dir)
        return names;
    // Entries are looked up relative to this descriptor, so the folder's path is not resolved
    // again.
    const int fd = ::dirfd(dir.get());
    while (const dirent *entry = ::readdir(dir.get())) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (entry->d_type == DT_DIR)
            continue;
        // Links and entries of unknown type are looked up with stat, following links, to skip
        // those that lead to folders; an entry that cannot be looked up is kept.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {
            };
            if (::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                continue;
        }
        names.append(DecodeFileName(QByteArrayView(name, qsizetype(std::strlen(name)))));
    }
    return names;
}

QString CurrentFolderPath()
{
    // getcwd with a null buffer allocates one of the size it needs, which std::free releases.
    std::unique_ptr<char, void (*)(void *)> path(::getcwd(nullptr, 0), std::free);
    return path ? DecodeFileName(path.get()) : QString();
}

QString DisplayFileName(const QString &name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown[i];
        if (!c.isSurrogate())
            continue;
        // A valid pair is skipped whole, so only unpaired surrogates are replaced.
        if (c.isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            ++i;
        else
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace velmora
