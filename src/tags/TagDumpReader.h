#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "tags/ExifToolArguments.h"

namespace velmora
{

class FileSystemCalls;

// Reads the metadata TagDump (TagDump) of files through ExifTool. It never
// waits: a request is answered by a signal, later or, for an unchanged file
// already read, at once, before request() returns. Only the latest request of
// a path is answered; a request replaced or cancelled gets no later answer.
// Slots must not call the reader back directly (queue the call instead).
class ITagDumpReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The files an action is about to ask for, in the order it will ask; the
    // reader may start reading them ahead. They get no signal of their own.
    virtual void prefetch(const QStringList &paths) = 0;
    // prefetch() for an action that releases each TagDump (release()) once it
    // is done with it: the reader makes no room to keep them all at once.
    virtual void prefetchReleasing(const QStringList &paths) { prefetch(paths); }

    // Asks for the TagDump of one file: dumpReady with what ExifTool printed
    // for it ("empty file" for no output), or failed.
    virtual void request(const QString &path) = 0;

    // How the TagDumps read from now on are printed (a date format, video dates
    // in local time); a TagDump read with other options is not used for them.
    // Before the files are handed to prefetch. The default options at first.
    virtual void setTagDumpOptions(const TagDumpOptions &options) { (void)options; }

    // The TagDump already read for `path` with the options set now, while the
    // file is unchanged; nullopt for a file not read yet. Never starts a read and
    // never waits for a file system that is slow to answer; emits nothing.
    virtual std::optional<QString> keptTagDump(const QString &path)
    {
        (void)path;
        return std::nullopt;
    }

    // The action is done with the TagDump of `path` (a job over very many
    // files): the reader need not keep it in memory any longer, and from now
    // on reads ahead only a few files beyond the last one released.
    virtual void release(const QString &path) { (void)path; }

    // Every request outstanding gets failed, at once, and read-ahead work is
    // dropped.
    virtual void cancel() = 0;

    // The calls through which the reader looks at the files it is asked for
    // (their stamps), so that it shares with the action which file systems do
    // not answer; nullptr for calls of its own, made afresh with each
    // prefetch(). The action sets it while it runs.
    virtual void useFileSystemCalls(FileSystemCalls *calls) { (void)calls; }

signals:
    void tagDumpReady(const QString &path, const QString &tagDump);
    // The file gets no TagDump: ExifTool gave no answer for it (reason ""),
    // printed more for it than a TagDump may hold (reason: that), or cannot run
    // at all (reason: why, as `unusable` said just before).
    void failed(const QString &path, const QString &reason);
    // ExifTool cannot be run at all; `report` says why, with every way tried.
    // Emitted before the failed of the requests it ends.
    void unusable(const QString &report);
};

} // namespace velmora
