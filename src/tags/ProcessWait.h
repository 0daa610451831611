#pragma once

#include <QString>

#include <optional>

#include "platform/ProgressSink.h"

namespace velmora
{

class ITagDumpReader;

// One tick of a wait that shows on the progress bar, in milliseconds.
inline constexpr int kWaitTickMs = 100;

// What a wait for one file's result shows on a progress sink: the sink, the text
// to build on, the value when the wait begins and the number of files of the
// whole action; and how often it ticks.
struct WaitProgress {
    IProgressSink *bar = nullptr;
    QString caption;
    int startValue = 0;
    int fileCount = 1;
    int tickMs = kWaitTickMs;
};

// What the progress bar shows at one 100-millisecond tick of a wait: nothing
// before the 50th tick; from then on the text counts on, and every 150 ticks
// (n = 50, 200, 350 ...) the value creeps towards the end of this file's share.
struct WaitTickEffect {
    std::optional<QString> text;
    std::optional<int> value;
    bool operator==(const WaitTickEffect &) const = default;
};

// The effect of tick `n` (1 for the first tick). Raises when fileCount is 0 and
// a value is due.
WaitTickEffect WaitTick(int n, const QString &caption, int startValue, int fileCount);

// The bar's text once the wait is over.
QString WaitEndText(const QString &caption);

// The bar while a long action reads files: the value is the share of the whole
// list read so far (percent of `total`), the text "Reading: " and the name of
// the file being read.
void ShowReadingProgress(IProgressSink &bar, int done, int total, const QString &path);
// The bar back to idle: value 0, text "Progress Bar".
void EndReadingProgress(IProgressSink &bar);

// Applies tick `n` to the bar of `progress`, if it has one.
void ApplyWaitTick(const WaitProgress &progress, int n);
// Restores the bar's text after a wait.
void EndWait(const WaitProgress &progress);

// Asks `reader` for the TagDump of `path` and waits for it (ActionWait: the
// window stays live), showing the wait on `progress` tick by tick. nullopt
// when the file gets none, also when the reader is cancelled meanwhile; then
// `reason`, when given, is what the reader said of it ("" when it said
// nothing), and "" otherwise. Raises when ExifTool cannot run at all, or when a
// tick raises.
std::optional<QString> AwaitTagDump(ITagDumpReader &reader, const QString &path,
                                    const WaitProgress &progress = {}, QString *reason = nullptr);

} // namespace velmora
