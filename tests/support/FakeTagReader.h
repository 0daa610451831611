#pragma once

// A TagDump reader that answers from a table instead of running ExifTool.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "tags/TagDumpReader.h"

namespace velmora::test
{

class FakeTagReader : public ITagDumpReader
{
public:
    struct Read {
        QString path;
        QString caption;
        int startValue;
        int fileCount;
    };

    void prefetch(const QStringList &paths) override { prefetched << paths; }
    std::optional<QString> readTagDump(const QString &path, const WaitProgress &progress) override
    {
        reads.push_back({path, progress.caption, progress.startValue, progress.fileCount});
        if (onRead)
            onRead(path);
        const auto it = dumps.constFind(path);
        return it == dumps.constEnd() ? std::nullopt : *it;
    }
    void cancel() override { ++cancels; }

    // A file not in the table gives no TagDump.
    QHash<QString, std::optional<QString>> dumps;
    std::function<void(const QString &)> onRead;
    QList<QStringList> prefetched;
    std::vector<Read> reads;
    int cancels = 0;
};

// A listing in ExifTool's layout: each tag padded to a column, ": ", the value.
inline QString Listing(std::initializer_list<std::pair<const char *, const char *>> tags)
{
    QString text;
    for (const auto &[name, value] : tags)
        text += QString::fromUtf8(name).leftJustified(32) + QStringLiteral(": ") +
                QString::fromUtf8(value) + QLatin1Char('\n');
    return text;
}

} // namespace velmora::test
