#pragma once

// The order file managers show the names of a folder in: runs of digits
// compare by their value ("IMG_2" before "IMG_10"), letter case is folded and
// accents are set aside ("é" sorts with "e"), and names that are still equal
// then (other case, other accents, other leading zeros) follow the bytes the
// file system stores, so the order is total and the same on every run. Names
// that are not valid UTF-8 (read with DecodeFileName) sort like any other: each
// byte that is not part of a character sorts as the code point it reads as
// (U+DC80 to U+DCFF), then by the bytes.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>
#include <vector>

namespace velmora
{

// What a name sorts by before its bytes: its characters, case-folded and
// without accents, with each run of ASCII digits as its value (its length
// without leading zeros, then its digits), each as three bytes, high byte
// first. Two keys compare byte by byte as the names do.
using NaturalKey = std::string;
NaturalKey NaturalSortKey(QStringView name);

// Below 0 when `a` comes first, above 0 when `b` does; 0 only for equal names.
int NaturalCompare(QStringView a, QStringView b);

// The positions of `names` in natural order: the first name's index first.
// Each name's key is made once.
std::vector<qsizetype> NaturalOrder(const QStringList &names);

// Sorts `names` into natural order.
void SortNaturally(QStringList &names);

} // namespace velmora
