/*
 * Builds one line of counts from a RenameSummary: the number of files listed, then each fate in
 * kWords with a count above zero, in the table's order, then the companion files, with every
 * number written the way `locale` writes it.
 */
#include "rename/FateCounts.h"

#include <QStringList>

namespace velmora
{

namespace
{

struct Words {
    Fate fate;
    const char *words;
};

// Tense-free, so that one line serves the preview and the final box.
const Words kWords[] = {
    {Fate::Copied, "copied"},
    {Fate::Numbered, "copied under a numbered name"},
    {Fate::ReplacedEarlier, "copied over an earlier copy"},
    {Fate::ReplacedExisting, "copied over a file already there"},
    {Fate::Skipped, "skipped"},
    {Fate::NotCopied, "not copied"},
    {Fate::WithItsPhoto, "with their photo"},
    {Fate::AlreadyThere, "already there"},
    {Fate::NotReached, "not started"},
};

} // namespace

QString FateCountsLine(const RenameSummary &summary, const QLocale &locale)
{
    QString line = locale.toString(summary.listed) +
                   (summary.listed == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
    QStringList parts;
    // A fate with a count of zero gives no part, so when every count is zero the line stops at "N
    // files" with no colon.
    for (const Words &words : kWords)
        if (const int count = summary.count(words.fate); count > 0)
            parts << locale.toString(count) + QLatin1Char(' ') + QString::fromLatin1(words.words);
    if (!parts.isEmpty())
        line += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    // The companion part appears only when one of its two counts is positive, and it names only
    // the nonzero ones: 3 copied and 0 not copied gives "; companion files: 3 copied".
    const int companions = summary.companionsCopied + summary.companionsNotCopied;
    if (companions > 0) {
        QStringList kinds;
        if (summary.companionsCopied > 0)
            kinds << locale.toString(summary.companionsCopied) + QStringLiteral(" copied");
        if (summary.companionsNotCopied > 0)
            kinds << locale.toString(summary.companionsNotCopied) + QStringLiteral(" not copied");
        line += QStringLiteral("; companion files: ") + kinds.join(QStringLiteral(", "));
    }
    return line;
}

} // namespace velmora
