#pragma once

// A TagDump reader that never answers: for tests of the window that read no tags.

#include "tags/TagDumpReader.h"

namespace velmora::test
{

class NoReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &) override {}
    std::optional<QString> readTagDump(const QString &, const WaitProgress &) override
    {
        return {};
    }
    void cancel() override {}
};

} // namespace velmora::test
