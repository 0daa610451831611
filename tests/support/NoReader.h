#pragma once

// A TagDump reader that never has an answer: for tests of the window that read
// no tags. Every request fails at once.

#include "tags/TagDumpReader.h"

namespace velmora::test
{

class NoReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &) override {}
    void request(const QString &path) override { emit failed(path, QString()); }
    void cancel() override {}
};

} // namespace velmora::test
