#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/ProgressSink.h"
#include "tags/ExifToolArguments.h"

namespace velmora
{

// What a wait for one file's result shows on a progress sink: the sink, the text
// to build on, the value when the wait begins and the number of files of the
// whole action.
struct WaitProgress {
    IProgressSink *bar = nullptr;
    QString caption;
    int startValue = 0;
    int fileCount = 1;
};

// Reads the metadata listing (TagDump) of files through ExifTool.
class ITagDumpReader
{
public:
    virtual ~ITagDumpReader() = default;

    // The files an action is about to ask for, in the order it will ask; the
    // reader may start reading them ahead.
    virtual void prefetch(const QStringList &paths) = 0;

    // The TagDump of one file: what ExifTool printed for it ("empty file" for no
    // output), or nullopt when ExifTool could not be run for it or gave no
    // answer. Keeps the window live while it waits and shows the wait on
    // `progress`. An unchanged file already read is answered from memory.
    virtual std::optional<QString> readTagDump(const QString &path,
                                               const WaitProgress &progress) = 0;

    // How the listings read from now on are printed (a date format, video dates
    // in local time); a listing read with other options is not used for them.
    // Before the files are handed to prefetch. The default options at first.
    virtual void setListingOptions(const ListingOptions &options) { (void)options; }

    // Ends any wait at once (its file gets no TagDump) and drops read-ahead work.
    virtual void cancel() = 0;
};

} // namespace velmora
