#pragma once

// A TagDump reader that answers from a table and records every read with the
// progress it was given: for tests of the actions that read tags.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "tags/TagDumpReader.h"

namespace velmora::test
{

// Answers from a table; a path not in it gives no TagDump.
class ScriptedReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &paths) override { prefetched << paths; }
    std::optional<QString> readTagDump(const QString &path, const WaitProgress &progress) override
    {
        reads << path;
        captions << progress.caption;
        startValues << progress.startValue;
        fileCounts << progress.fileCount;
        if (onRead)
            onRead(path);
        return dumps.value(path);
    }
    void cancel() override {}

    QHash<QString, std::optional<QString>> dumps;
    std::function<void(const QString &)> onRead;
    QList<QStringList> prefetched;
    QStringList reads, captions;
    QList<int> startValues, fileCounts;
};

} // namespace velmora::test
