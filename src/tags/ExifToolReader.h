#pragma once

#include "platform/Platform.h"
#include "tags/TagDumpReader.h"

namespace velmora {

// Reads TagDumps through the ExifToolCopy, kept running in its stay-open mode.
class ExifToolReader : public ITagDumpReader {
public:
    ExifToolReader(IFolders &folders, IClock &clock, IEventPump &events);
    ~ExifToolReader() override;

    void prefetch(const QStringList &paths) override;
    std::optional<QString> readTagDump(const QString &path, const WaitProgress &progress) override;
    void cancel() override;

private:
    IFolders &m_folders;
    IClock &m_clock;
    IEventPump &m_events;
};

} // namespace velmora
