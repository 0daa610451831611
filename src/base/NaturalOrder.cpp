#include "base/NaturalOrder.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <vector>

#include "base/FileNames.h"

namespace velmora
{

namespace
{

bool isAsciiDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

// A digit run starts with this: it sorts among the other characters where a
// digit would.
constexpr char32_t kNumberMark = U'0';

// Writes one unit of a key at `out`: every code point (and a digit run's length,
// at most NAME_MAX) fits in three bytes.
void put(char *&out, char32_t unit)
{
    out[0] = char(unit >> 16);
    out[1] = char(unit >> 8);
    out[2] = char(unit);
    out += 3;
}

char32_t caseFolded(char32_t c)
{
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    return QChar::toCaseFolded(c);
}

// The names' bytes decide between equal keys; text that has no bytes (which no
// directory entry gives) falls back on its UTF-16 units.
int compareBytes(QStringView a, QStringView b)
{
    const QByteArray bytesA = EncodeFileName(a);
    const QByteArray bytesB = EncodeFileName(b);
    if (const int order = bytesA.compare(bytesB); order != 0)
        return order;
    return a.compare(b);
}

struct Entry {
    NaturalKey key;
    qsizetype index;
};

} // namespace

NaturalKey NaturalSortKey(QStringView name)
{
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
    QString decomposed;
    QStringView text = name;
    if (!ascii) {
        // Accented letters as the letter and its marks, so the marks can go.
        decomposed = name.toString().normalized(QString::NormalizationForm_D);
        text = decomposed;
    }
    // At most nine bytes a character: a one-digit run takes its mark, its
    // length and the digit. A file name's key is made on the stack.
    const qsizetype size = text.size();
    constexpr qsizetype kOnStack = 512;
    std::array<char, 9 * kOnStack> stack;
    std::vector<char> heap;
    if (size > kOnStack)
        heap.resize(9 * size_t(size));
    char *const begin = size > kOnStack ? heap.data() : stack.data();
    char *out = begin;
    for (qsizetype i = 0; i < size;) {
        const char16_t u = text[i].unicode();
        if (isAsciiDigit(u)) {
            qsizetype end = i;
            while (end < size && isAsciiDigit(text[end].unicode()))
                ++end;
            qsizetype first = i;
            while (first < end && text[first] == QLatin1Char('0'))
                ++first;
            put(out, kNumberMark);
            put(out, char32_t(std::min<qsizetype>(end - first, 0xFFFFFF)));
            for (qsizetype d = first; d < end; ++d)
                put(out, text[d].unicode());
            i = end;
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            i += 2;
        } else {
            ++i; // a lone surrogate (a byte that is not UTF-8) stays itself
        }
        if (!ascii && QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        put(out, caseFolded(c));
    }
    return NaturalKey(begin, out);
}

int NaturalCompare(QStringView a, QStringView b)
{
    if (const int order = NaturalSortKey(a).compare(NaturalSortKey(b)); order != 0)
        return order;
    return compareBytes(a, b);
}

std::vector<qsizetype> NaturalOrder(const QStringList &names)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        entries.push_back({NaturalSortKey(names[i]), i});
    // Equal keys are rare (names in one folder that differ only in case,
    // accents or leading zeros): their bytes are made only then.
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (const int byKey = a.key.compare(b.key); byKey != 0)
            return byKey < 0;
        return compareBytes(names[a.index], names[b.index]) < 0;
    });
    std::vector<qsizetype> order;
    order.reserve(entries.size());
    for (const Entry &entry : entries)
        order.push_back(entry.index);
    return order;
}

void SortNaturally(QStringList &names)
{
    if (names.size() < 2)
        return;
    const std::vector<qsizetype> order = NaturalOrder(names);
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype i : order)
        sorted.append(std::move(names[i]));
    names = std::move(sorted);
}

} // namespace velmora
