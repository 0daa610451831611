/*
 * Runs the extraction job: it hands the reader every path to read ahead, then waits for each
 * file's TagDump in turn and folds its entries into per-name file counts and samples. A name index
 * stores each name's slot in the result and the last file that counted it; it is keyed by QString
 * but searched with a QStringView. A signal connection, alive until the function returns or
 * throws, catches the reader's first "unusable" report. Once a reader failure is recorded, the
 * remaining files are listed without being read.
 */
#include "tags/TagExtraction.h"

#include <QObject>

#include <optional>
#include <unordered_map>

#include "base/VelmoraError.h"
#include "platform/ProgressSink.h"
#include "tags/TagDump.h"
#include "tags/TagDumpReader.h"

namespace velmora
{

namespace
{

// The names found so far, looked up by a view into a TagDump, so that a name is
// copied only the first time it is seen.
struct NameHash {
    using is_transparent = void;
    // The stored QString keys are hashed through the same QStringView overload as the looked-up
    // views, so a stored name and a view of the same text land in the same bucket.
    size_t operator()(QStringView name) const { return qHash(name); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a == b; }
};
struct Seen {
    // The index of this name's TagCount, fixed when the name is first seen.
    size_t slot = 0;   // in ExtractionResult::tags
    // -1 before any file; file indices start at 0, so the first file always counts.
    int lastFile = -1; // the last file counted for it
};
using NameIndex = std::unordered_map<QString, Seen, NameHash, NameEqual>;

// Example: a value that trims to 200 characters becomes its first 159 followed by the ellipsis,
// 160 in all; one of exactly 160 is kept whole.
QString sampleValue(QStringView value)
{
    const QString trimmed = TrimSpaces(value);
    if (trimmed.size() <= kSampleValueChars)
        return trimmed;
    return trimmed.left(kSampleValueChars - 1) + QChar(0x2026);
}

} // namespace

ExtractionResult RunExtractionJob(const QStringList &paths, ITagDumpReader &reader,
                                  IExtractSink &sink, const ExtractStopFlag &stop, int waitTickMs,
                                  int samplesPerTag)
{
    ExtractionResult result;
    result.total = int(paths.size());
    // ExifTool that cannot run at all says so before it fails the file; the
    // wait raises on it, as it does on a tick that raises.
    std::optional<QString> unusable;
    // Only the first report is kept; later ones are ignored.
    const QMetaObject::Connection watch =
        QObject::connect(&reader, &ITagDumpReader::unusable, [&unusable](const QString &report) {
            if (!unusable)
                unusable = report;
        });
    // The lambda holds a reference to a local, so it must be disconnected on every way out,
    // including a rethrown exception, or a later signal would write to a dead variable.
    struct Disconnect {
        QMetaObject::Connection connection;
        ~Disconnect() { QObject::disconnect(connection); }
    } disconnect{watch};

    // The read-ahead gets a copy of the list as it stands now, cut to the count taken at the
    // start.
    reader.prefetch(paths.mid(0, result.total));
    NameIndex names;
    for (int i = 0; i < result.total; ++i) {
        // `paths` may shrink while the job runs; a list now shorter than `i` ends the job as
        // stopped, like the stop flag.
        if (i >= int(paths.size()) || (stop && stop())) {
            result.stopped = true;
            break;
        }
        const QString path = paths.at(i);
        // After ExifTool proved unusable, later files get the same reason without a read; `read`
        // is not raised for them.
        if (!result.readerFailure.isEmpty()) {
            result.withoutDump.push_back({i, path, result.readerFailure});
            continue;
        }
        // The sink's idle runs between files only, never before the first one.
        if (i > 0)
            sink.idle();
        sink.starting(i, result.total, path);
        IProgressSink *bar = sink.waitBar();
        const WaitProgress progress{bar, bar ? bar->text() : QString(), bar ? bar->value() : 0,
                                    int(paths.size()), waitTickMs};
        // Counted before the wait, so a file that yields no TagDump or fails is still counted as
        // read.
        ++result.read;
        QString reason;
        std::optional<QString> tagDump;
        try {
            tagDump = AwaitTagDump(reader, path, progress, &reason);
        } catch (const VelmoraError &) {
            // Without an "unusable" report the exception did not come from the reader, so it goes
            // on to the caller.
            if (!unusable)
                throw; // a tick that raised: not the reader's failure
            result.readerFailure =
                unusable->isEmpty() ? QStringLiteral("ExifTool cannot run.") : *unusable;
            result.withoutDump.push_back({i, path, result.readerFailure});
            continue;
        }
        if (!tagDump) {
            result.withoutDump.push_back({i, path, reason});
            continue;
        }
        // New names are appended, so result.tags stays in first-seen order, and each new name is
        // announced exactly once.
        ForEachTagEntry(*tagDump, [&](QStringView name, QStringView value) {
            auto it = names.find(name);
            if (it == names.end()) {
                // The view is copied into a QString only here, for the map key; the new Seen
                // points at the slot about to be pushed.
                it = names.emplace(name.toString(), Seen{result.tags.size(), -1}).first;
                result.tags.push_back({it->first, 0, {}});
                sink.nameFound(it->first);
            }
            // A name met again in the same file is skipped, so it counts once per file and its
            // sample is that file's first entry for it. With samplesPerTag 0, no samples are kept.
            if (it->second.lastFile != i) {
                it->second.lastFile = i;
                TagCount &tag = result.tags[it->second.slot];
                ++tag.files;
                if (int(tag.samples.size()) < samplesPerTag)
                    tag.samples.push_back({path, sampleValue(value)});
            }
        });
    }
    return result;
}

} // namespace velmora
