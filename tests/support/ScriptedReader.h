#pragma once

// A TagDump reader that answers from a table and records every request with
// what the progress bar showed as it was made: for tests of the actions that
// read tags.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "base/VelmoraError.h"
#include "platform/ProgressSink.h"
#include "tags/TagDumpReader.h"

namespace velmora::test
{

// Answers at once from a table; a path not in it gets failed, a path in `held`
// no answer at all (the test gives it, as a slow ExifTool would). A VelmoraError
// raised by `onRead` stands for ExifTool that cannot run: `unusable` with its
// text, then failed.
class ScriptedReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &paths) override { prefetched << paths; }
    void request(const QString &path) override
    {
        reads << path;
        captions << (bar ? bar->text() : QString());
        startValues << (bar ? bar->value() : 0);
        if (onRead) {
            try {
                onRead(path);
            } catch (const VelmoraError &error) {
                emit unusable(error.description());
                emit failed(path, error.description());
                return;
            }
        }
        if (held.contains(path))
            return;
        const std::optional<QString> dump = dumps.value(path);
        if (dump)
            emit dumpReady(path, *dump);
        else
            emit failed(path, QString());
    }
    void cancel() override {}

    QHash<QString, std::optional<QString>> dumps;
    std::function<void(const QString &)> onRead;
    IProgressSink *bar = nullptr; // whose text and value each request records
    QList<QStringList> prefetched;
    QStringList held;
    QStringList reads, captions;
    QList<int> startValues;
};

} // namespace velmora::test
