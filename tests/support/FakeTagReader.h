#pragma once

// A TagDump reader that answers from a table instead of running ExifTool.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "base/VelmoraError.h"
#include "platform/ProgressSink.h"
#include "tags/TagDumpReader.h"

namespace velmora::test
{

// Answers every request at once, as the real reader answers a file it has kept:
// dumpReady from the table, failed for a path not in it (or mapped to nullopt),
// no answer at all for a path in `held` (the test gives it, as a slow ExifTool
// would).
// `onRead` runs first; a cancel() meanwhile fails the request, and a
// VelmoraError it raises is what ExifTool that cannot run gives: `unusable`
// with its text, then failed.
class FakeTagReader : public ITagDumpReader
{
public:
    // A request and, when `bar` is set, what the bar showed as it was made (the
    // text and value a wait for it builds on).
    struct Read {
        QString path;
        QString caption;
        int startValue;
    };

    void prefetch(const QStringList &paths) override { prefetched << paths; }
    void request(const QString &path) override
    {
        reads.push_back({path, bar ? bar->text() : QString(), bar ? bar->value() : 0});
        m_cancelled = false;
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
        const auto it = tagDumps.constFind(path);
        if (m_cancelled || it == tagDumps.constEnd() || !*it)
            emit failed(path, QString());
        else
            emit tagDumpReady(path, **it);
    }
    // What the real reader keeps: the TagDump of a file answered before.
    std::optional<QString> keptTagDump(const QString &path) override
    {
        const bool answered =
            std::any_of(reads.begin(), reads.end(), [&](const Read &r) { return r.path == path; });
        if (!answered || held.contains(path))
            return std::nullopt;
        return tagDumps.value(path);
    }
    // The paths a job said it needs no longer, in order.
    void release(const QString &path) override { released << path; }
    void setTagDumpOptions(const TagDumpOptions &options) override { tagDumpOptions = options; }
    void cancel() override
    {
        ++cancels;
        m_cancelled = true;
    }

    // The paths, captions and start values of the requests, in order.
    QStringList readPaths() const
    {
        QStringList paths;
        for (const Read &read : reads)
            paths << read.path;
        return paths;
    }
    QStringList captions() const
    {
        QStringList texts;
        for (const Read &read : reads)
            texts << read.caption;
        return texts;
    }
    QList<int> startValues() const
    {
        QList<int> values;
        for (const Read &read : reads)
            values << read.startValue;
        return values;
    }

    QHash<QString, std::optional<QString>> tagDumps;
    QStringList held;
    TagDumpOptions tagDumpOptions; // as last set
    std::function<void(const QString &)> onRead;
    IProgressSink *bar = nullptr;
    QList<QStringList> prefetched;
    QStringList released;
    std::vector<Read> reads;
    int cancels = 0;

private:
    bool m_cancelled = false;
};

// A TagDump in ExifTool's layout: each tag padded to a column, ": ", the value.
inline QString Listing(std::initializer_list<std::pair<const char *, const char *>> tags)
{
    QString text;
    for (const auto &[name, value] : tags)
        text += QString::fromUtf8(name).leftJustified(32) + QStringLiteral(": ") +
                QString::fromUtf8(value) + QLatin1Char('\n');
    return text;
}

} // namespace velmora::test
