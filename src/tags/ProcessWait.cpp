/*
 * Shows the progress bar while a TagDump is awaited, and drives that wait. AwaitTagDump asks the
 * reader for one path and ends an ActionWait on the reader's answer, failure or unusable report.
 * Each tick of the wait goes through ApplyWaitTick to WaitTick, whose result changes only what it
 * sets. ShowReadingProgress and EndReadingProgress set the bar around a longer reading action.
 */
#include "tags/ProcessWait.h"

#include <cmath>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ActionWait.h"
#include "platform/ErrorReport.h"
#include "tags/TagDumpReader.h"

namespace velmora
{

namespace
{

// Nearest integer, a tie going to the even one.
int roundHalfEven(double value)
{
    return int(std::nearbyint(value)); // the default rounding mode rounds half to even
}

} // namespace

WaitTickEffect WaitTick(int n, const QString &caption, int startValue, int fileCount)
{
    WaitTickEffect effect;
    if (n < 50)
        return effect;
    // Tick 50 is count 0, so the first text and value come together there.
    const int count = n - 50;
    QString text = caption;
    if (!caption.isEmpty())
        text += QStringLiteral(", ");
    effect.text = text + QStringLiteral("Please wait.. ") + QString::number(count);
    if (count % 150 == 0) {
        if (fileCount == 0)
            throw VelmoraError(QStringLiteral("Division by zero"));
        const double share = 100.0 / fileCount;
        // A tenth of the file's share, rounded: fileCount 4 gives share 25 and step round(2.5) =
        // 2.
        const int step = roundHalfEven(share / 10.0);
        // With startValue 10 and fileCount 4, the limit is round(25 + 10 - 2) = 33, so the value
        // stays one step short of this file's share.
        const int limit = roundHalfEven(share + startValue - step);
        // Tick 200 is count 150, giving 150 / 150 * 2 + 10 = 12; tick 50 gives 10, the start
        // value.
        const double v = double(count) / 150.0 * step + startValue;
        effect.value = v < limit ? int(v) : limit;
    }
    return effect;
}

QString WaitEndText(const QString &caption)
{
    return caption.isEmpty() ? QStringLiteral("Progress Bar") : caption;
}

void ShowReadingProgress(IProgressSink &bar, int done, int total, const QString &path)
{
    // The product is taken in 64 bits so that done * 100 cannot overflow; done 1 of total 3 gives
    // 33.
    bar.setValue(total > 0 ? int(qint64(done) * 100 / total) : 0);
    bar.setText(QStringLiteral("Reading: ") + DisplayFileName(FileNamePart(path)));
}

void EndReadingProgress(IProgressSink &bar)
{
    bar.setValue(0);
    bar.setText(QStringLiteral("Progress Bar"));
}

void ApplyWaitTick(const WaitProgress &progress, int n)
{
    if (!progress.bar)
        return;
    const WaitTickEffect effect =
        WaitTick(n, progress.caption, progress.startValue, progress.fileCount);
    if (effect.text)
        progress.bar->setText(*effect.text);
    if (effect.value)
        progress.bar->setValue(*effect.value);
}

void EndWait(const WaitProgress &progress)
{
    if (progress.bar)
        progress.bar->setText(WaitEndText(progress.caption));
}

std::optional<QString> AwaitTagDump(ITagDumpReader &reader, const QString &path,
                                    const WaitProgress &progress, QString *reason)
{
    if (reason)
        reason->clear();
    // The ticks count as the polls of a child process wait did, but the answer
    // ends the wait the moment it arrives.
    ActionWait wait(progress.tickMs, [&progress](int n) { ApplyWaitTick(progress, n); });
    std::optional<QString> tagDump;
    std::optional<QString> unusable;
    QObject::connect(&reader, &ITagDumpReader::tagDumpReady, &wait,
                     [&](const QString &answered, const QString &text) {
                         // Answers for other paths are ignored, and so is a second signal once the
                         // wait has finished.
                         if (answered != path || wait.isFinished())
                             return;
                         tagDump = text;
                         wait.finish();
                     });
    QObject::connect(&reader, &ITagDumpReader::failed, &wait,
                     [&](const QString &answered, const QString &why) {
                         if (answered != path || wait.isFinished())
                             return;
                         if (reason)
                             *reason = why;
                         wait.finish();
                     });
    // The report is not tied to a path: any report ends the wait, and the call then raises it.
    QObject::connect(&reader, &ITagDumpReader::unusable, &wait, [&](const QString &report) {
        unusable = report;
        wait.finish();
    });
    // The signals are connected first because a kept answer is emitted inside request().
    reader.request(path);           // an answer kept comes at once
    const bool waited = wait.run(); // a tick that raises leaves the bar as it made it
    if (waited || tagDump)
        EndWait(progress);
    if (unusable)
        throw VelmoraError(*unusable);
    return tagDump;
}

} // namespace velmora
