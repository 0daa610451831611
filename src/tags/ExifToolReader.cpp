#include "tags/ExifToolReader.h"

namespace velmora {

ExifToolReader::ExifToolReader(IFolders &folders, IClock &clock, IEventPump &events)
    : m_folders(folders), m_clock(clock), m_events(events)
{
}

ExifToolReader::~ExifToolReader() = default;

void ExifToolReader::prefetch(const QStringList &) {}

std::optional<QString> ExifToolReader::readTagDump(const QString &, const WaitProgress &)
{
    return std::nullopt;
}

void ExifToolReader::cancel() {}

} // namespace velmora
