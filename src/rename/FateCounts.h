#pragma once

#include <QLocale>
#include <QString>

#include "rename/RenameJobs.h"

namespace velmora
{

// A job's summary in one line, in words that read the same before a run (the
// preview) and after it (the final box): how many files were listed, then how
// many of each fate, only those that occur, in a fixed order, and the
// companions when there are any; numbers grouped as `locale` groups them.
// "2,000 files: 1,960 copied, 35 copied over an earlier copy, 5 not copied".
QString FateCountsLine(const RenameSummary &summary, const QLocale &locale = QLocale());

} // namespace velmora
