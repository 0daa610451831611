#pragma once

// The engine's extraction job: every listed file's TagDump read in list order,
// and the tag names found in them, in the order they were first seen (the
// Possible Tags order), each with how many files have it. It owns no window
// state: a front end hands in the paths, the reader, a sink that hears of each
// file and each new name as it goes, and a stop flag.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "tags/ProcessWait.h"

namespace velmora
{

class IProgressSink;
class ITagDumpReader;

// What the extraction job tells its front end while it runs. Every call comes
// on the thread that runs the job; the default of each does nothing.
class IExtractSink
{
public:
    virtual ~IExtractSink() = default;
    // File `index` of `total` is read next.
    virtual void starting(int index, int total, const QString &path)
    {
        (void)index, (void)total, (void)path;
    }
    // The bar a slow read's wait ticks on; nullptr for none.
    virtual IProgressSink *waitBar() { return nullptr; }
    // Between files: the window lets its events run.
    virtual void idle() {}
    // A name no earlier file had, in the order of the final list.
    virtual void nameFound(const QString &name) { (void)name; }
};

// A tag's value in one file, with spaces trimmed; a long value is cut to
// kSampleValueChars characters and ends in "…".
struct TagSample {
    QString path;
    QString value;
    bool operator==(const TagSample &) const = default;
};
inline constexpr int kSampleValueChars = 160;

// One tag name and how many of the files read have it (a file that lists a
// name twice counts once), with its value in the first files that have it (the
// first entry of the name in each), as many as the job was asked to keep.
struct TagCount {
    QString name;
    int files = 0;
    std::vector<TagSample> samples;
    bool operator==(const TagCount &) const = default;
};

// A file that gave no TagDump, and why ("" when the reader said nothing).
struct FileWithoutDump {
    int index = 0;
    QString path;
    QString reason;
    bool operator==(const FileWithoutDump &) const = default;
};

struct ExtractionResult {
    int total = 0; // the files listed when the job began
    int read = 0;  // files asked for (with or without a TagDump)
    std::vector<TagCount> tags;
    std::vector<FileWithoutDump> withoutDump;
    bool stopped = false; // the stop flag (or a shorter list) ended the job early
    // ExifTool could not run at all: why. The file it happened on and every
    // later one are in withoutDump with this reason; none of the later ones is
    // asked for.
    QString readerFailure;
};

using ExtractStopFlag = std::function<bool()>;

// Reads the TagDump of every path in order through `reader` (after handing it
// all of them to read ahead). `paths` is looked at again before each file: a
// list emptied meanwhile ends the job there, as the stop flag does. Each tag
// keeps the values of up to `samplesPerTag` files.
ExtractionResult RunExtractionJob(const QStringList &paths, ITagDumpReader &reader,
                                  IExtractSink &sink, const ExtractStopFlag &stop,
                                  int waitTickMs = kWaitTickMs, int samplesPerTag = 0);

} // namespace velmora
