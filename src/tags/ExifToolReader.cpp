#include "tags/ExifToolReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

#include "base/FileNames.h"
#include "platform/ErrorReport.h"
#include "platform/FileSystemCalls.h"

namespace velmora
{

namespace
{

// How many files of the read-ahead list one look through it takes at most,
// and for how long (each file's stamp comes from another thread).
constexpr int kAheadLooksAtOnce = 256;
constexpr qint64 kAheadLookMs = 10;

// What ExifTool is given besides the file names; part of every kept TagDump's
// shape, so a change here makes the kept TagDumps unused.
constexpr char kTagDumpArguments[] = "-stay_open True -@ -";

QString stampText(const QString &path)
{
    const std::optional<FileStamp> stamp = ReadFileStamp(path);
    if (!stamp)
        return QStringLiteral("none");
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(stamp->size)
        .arg(stamp->mtimeNs)
        .arg(stamp->ctimeNs)
        .arg(stamp->inode)
        .arg(stamp->device);
}

// The stamp of `path`, for a call on a thread of its own (FileSystemCalls). The
// status may come from the kernel's cache; opening the file reaches its file
// system itself, so one that has stopped answering holds the call here rather
// than an ExifTool child later.
std::optional<FileStamp> stampFromFileSystem(const QString &path)
{
    TouchingPath(path);
    std::optional<FileStamp> stamp = ReadFileStamp(path);
    if (stamp) {
        const int fd =
            ::open(EncodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    return stamp;
}

// How many files of the read-ahead list have their stamps taken in one call,
// and how long such a call goes on before it returns the stamps it has (a
// slow disk): one call, one wait for the calls' thread, per part of the list.
constexpr qsizetype kStampsAtOnce = 64;
constexpr qint64 kStampsForMs = 20;

// The stamps of `paths` in order, for a call on a thread of its own; the first
// ones only when taking them took kStampsForMs.
std::vector<std::optional<FileStamp>> stampsFromFileSystem(const QStringList &paths)
{
    std::vector<std::optional<FileStamp>> stamps;
    stamps.reserve(size_t(paths.size()));
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths) {
        stamps.push_back(stampFromFileSystem(path));
        if (clock.elapsed() >= kStampsForMs)
            break;
    }
    return stamps;
}

} // namespace

int ReadTimeoutSeconds(const QString &setting)
{
    bool ok = false;
    const qint64 seconds = setting.trimmed().toLongLong(&ok);
    if (!ok || seconds < 1)
        return kDefaultReadTimeoutSeconds;
    return int(std::min<qint64>(seconds, std::numeric_limits<int>::max() / 1000));
}

int ReadTimeoutSeconds(ISettingsStore &settings) noexcept
{
    try {
        return ReadTimeoutSeconds(settings.read(QStringLiteral("ReadTimeoutSeconds"), QString()));
    } catch (...) {
        return kDefaultReadTimeoutSeconds;
    }
}

ExifToolReader::ExifToolReader(IFolders &folders, IEventPump &events, ExifToolReaderOptions options)
    : m_folders(folders), m_options(options)
{
    m_cache = &cacheFor({});
    m_pool = std::make_unique<ExifToolPool>(
        folders, events, static_cast<IExifToolPoolClient &>(*this),
        ExifToolPoolOptions{m_options.children, m_options.window, m_options.readTimeoutMs});
}

ExifToolReader::~ExifToolReader()
{
    blockSignals(true); // whoever listens may be gone
    cancel();
    m_pool.reset();
    for (const auto &kept : m_caches)
        kept.second->save();
}

void ExifToolReader::keepTagDumpsIn(const QString &folder, std::int64_t capBytes)
{
    for (const auto &kept : m_caches)
        kept.second->save();
    m_caches.clear();
    m_cacheFolder = folder;
    m_cacheCapBytes = capBytes;
    m_cache = &cacheFor(m_arguments);
}

TagDumpCache &ExifToolReader::cacheFor(const QByteArray &arguments)
{
    std::unique_ptr<TagDumpCache> &cache = m_caches[arguments];
    if (!cache) {
        // The plain listings keep their file; each other set of options has one
        // named after a digest of its arguments.
        const QString variant = arguments.isEmpty()
                                    ? QString()
                                    : QString::fromLatin1(QCryptographicHash::hash(
                                                              arguments, QCryptographicHash::Sha256)
                                                              .toHex()
                                                              .left(16));
        cache = std::make_unique<TagDumpCache>(m_cacheFolder, m_cacheCapBytes, variant);
        if (!m_version.isEmpty())
            cache->setShape(tagDumpShape(m_version, arguments));
    }
    return *cache;
}

void ExifToolReader::setTagDumpOptions(const TagDumpOptions &options)
{
    // Options that cannot be passed are refused before a job starts; here they
    // read as the default.
    m_arguments = TagDumpArgumentLines(options).value_or(QByteArray());
    m_cache = &cacheFor(m_arguments);
}

int ExifToolReader::cachedFiles() const
{
    int count = 0;
    for (const auto &kept : m_caches)
        count += kept.second->count();
    return count;
}

std::int64_t ExifToolReader::cachedBytes() const
{
    std::int64_t bytes = 0;
    for (const auto &kept : m_caches)
        bytes += kept.second->bytes();
    return bytes;
}

int ExifToolReader::diskCacheHits() const
{
    int hits = 0;
    for (const auto &kept : m_caches)
        hits += kept.second->diskHits();
    return hits;
}

QByteArray ExifToolReader::tagDumpShape(const QByteArray &version, const QByteArray &arguments)
{
    // A configuration file of ExifTool's may add or rename tags.
    QString home = m_folders.environment("EXIFTOOL_HOME");
    if (home.isEmpty())
        home = m_folders.environment("HOME");
    const QString config = home + QStringLiteral("/.ExifTool_config");
    QByteArray shape = QByteArrayLiteral("ExifTool ") + version +
                       QByteArrayLiteral("; arguments ") + QByteArray(kTagDumpArguments);
    if (!arguments.isEmpty())
        shape += QByteArrayLiteral(" ") + arguments.trimmed().replace('\n', ' ');
    // ExifTool prints the file's own dates (and, with options, every date it
    // formats or turns into local time) in the time zone it runs in, which it
    // takes from this process.
    shape += QByteArrayLiteral("; time zone ") + QTimeZone::systemTimeZoneId();
    return shape + QByteArrayLiteral("; configuration ") + stampText(config).toUtf8();
}

FileSystemCalls &ExifToolReader::fileSystemCalls()
{
    if (m_actionCalls)
        return *m_actionCalls;
    if (!m_ownCalls)
        m_ownCalls = std::make_unique<FileSystemCalls>(m_options.readTimeoutMs,
                                                       [this] { return m_stopStamp; });
    return *m_ownCalls;
}

void ExifToolReader::prefetch(const QStringList &paths)
{
    // A new action: which file systems answer is found out afresh.
    m_ownCalls.reset();
    m_ahead = paths;
    m_aheadNext = 0;
    m_aheadStamps.clear();
    m_released = 0;
    m_pool->dispatch(); // children already running start at once; new ones start on the first read
}

std::optional<QString> ExifToolReader::keptTagDump(const QString &path)
{
    const std::optional<std::optional<FileStamp>> read =
        fileSystemCalls().quickResult<std::optional<FileStamp>>(
            {path}, [path] { return stampFromFileSystem(path); });
    if (!read || !*read)
        return std::nullopt;
    const std::optional<QByteArray> kept = m_cache->find(path, *read);
    if (!kept)
        return std::nullopt;
    return QString::fromUtf8(*kept);
}

void ExifToolReader::request(const QString &path)
{
    m_stopStamp = false;
    // The file asked for needs no reading ahead any more.
    if (m_aheadNext < m_ahead.size() && m_ahead.at(m_aheadNext) == path)
        ++m_aheadNext;
    const std::optional<std::optional<FileStamp>> read =
        fileSystemCalls().result<std::optional<FileStamp>>(
            {path}, [path] { return stampFromFileSystem(path); });
    if (!read) {
        // Its file system did not answer (now or before), or the stop came.
        m_asked.remove(path);
        emit failed(path, QString());
        return;
    }
    const std::optional<FileStamp> &stamp = *read;
    if (const auto hit = m_cache->find(path, stamp)) {
        m_asked.remove(path); // an earlier request of the path is answered by this one
        emit tagDumpReady(path, QString::fromUtf8(*hit));
        return;
    }

    RequestPtr request = m_inFlight.value(path);
    if (!request || request->stamp != stamp || request->arguments != m_arguments) {
        request = std::make_shared<ExifToolRequest>();
        request->path = path;
        request->arguments = m_arguments;
        request->stamp = stamp;
        m_inFlight.insert(path, request);
    }
    if (request->state == State::Queued)
        m_urgent.push_front(request);
    m_asked.insert(path, request);
    pump();
}

void ExifToolReader::pump()
{
    // The pool reports from inside its own work (a child that fails to start
    // is gone before start() returns): such a report asks for another round.
    if (m_pumping) {
        m_pumpAgain = true;
        return;
    }
    m_pumping = true;
    do {
        m_pumpAgain = false;
        if (m_asked.isEmpty())
            break;
        // Files whose child went while children start fail once it is known
        // whether ExifTool can run at all, and with that reason.
        m_holdFailures = true;
        try {
            m_pool->ensureChildren(std::size_t(queuedCount()));
        } catch (const VelmoraError &error) {
            m_holdFailures = false;
            m_pumping = false;
            giveUp(error.description());
            return;
        }
        m_holdFailures = false;
        releaseHeld(QString());
        if (!m_pool->hasChildren()) {
            // No child could be started: the files asked for get nothing.
            const auto asked = m_asked.values();
            for (const RequestPtr &request : asked)
                lost(request);
            continue;
        }
        m_pool->dispatch();
    } while (m_pumpAgain);
    m_pumping = false;
}

void ExifToolReader::giveUp(const QString &report)
{
    emit unusable(report);
    releaseHeld(report);
    dropAll(report);
}

void ExifToolReader::releaseHeld(const QString &reason)
{
    const QStringList held = std::exchange(m_held, {});
    for (const QString &path : held)
        emit failed(path, reason);
}

void ExifToolReader::cancel()
{
    m_stopStamp = true;
    dropAll(QString());
}

void ExifToolReader::dropAll(const QString &reason)
{
    m_dropReason = reason;
    m_urgent.clear();
    m_ahead.clear();
    m_aheadNext = 0;
    m_aheadStamps.clear();
    m_pool->stopAll();
    const auto waiting = m_inFlight.values();
    for (const RequestPtr &request : waiting)
        lost(request);
    m_inFlight.clear();
    // Asked requests the pool had already let go of (none should be left).
    const auto asked = m_asked.values();
    for (const RequestPtr &request : asked)
        lost(request);
    m_dropReason.clear();
}

int ExifToolReader::queuedCount() const
{
    return int(m_urgent.size() + size_t(m_ahead.size() - m_aheadNext));
}

ExifToolReader::RequestPtr ExifToolReader::nextRequest()
{
    // Until ExifTool has said its version, the kept TagDumps cannot be trusted,
    // and a file sent now might be one kept.
    if (m_cache->awaitsShape())
        return nullptr;
    while (!m_urgent.empty()) {
        RequestPtr candidate = m_urgent.front();
        m_urgent.pop_front();
        if (candidate->state != State::Queued)
            continue;
        if (const auto hit =
                cacheFor(candidate->arguments).find(candidate->path, candidate->stamp)) {
            complete(candidate, *hit);
            continue;
        }
        return candidate;
    }
    // The files kept already are passed over, each after a look at its stamp.
    // A list of them all (a preview after the extraction) is looked through a
    // part at a time, the rest from the event loop, so the window's events run
    // in between.
    QElapsedTimer looking;
    looking.start();
    for (int looked = 0; m_aheadNext < m_ahead.size(); ++looked) {
        if (m_released > 0 && m_aheadNext >= m_released + kReleasedAhead)
            return nullptr; // on once more are released
        if (looked == kAheadLooksAtOnce || (looked > 0 && looking.elapsed() >= kAheadLookMs)) {
            if (!m_aheadLater) {
                m_aheadLater = true;
                QTimer::singleShot(0, this, [this] {
                    m_aheadLater = false;
                    m_pool->dispatch();
                });
            }
            return nullptr;
        }
        const QString &path = m_ahead.at(m_aheadNext++);
        if (m_inFlight.contains(path))
            continue;
        // Read ahead only while the stamp comes at once: a file whose file
        // system is slow or does not answer is read when it is asked for.
        const std::optional<std::optional<FileStamp>> read = aheadStamp(m_aheadNext - 1);
        if (!read)
            continue;
        const std::optional<FileStamp> &stamp = *read;
        if (m_cache->contains(path, stamp))
            continue;
        RequestPtr next = std::make_shared<ExifToolRequest>();
        next->path = path;
        next->arguments = m_arguments;
        next->stamp = stamp;
        m_inFlight.insert(path, next);
        return next;
    }
    return nullptr;
}

std::optional<std::optional<FileStamp>> ExifToolReader::aheadStamp(qsizetype index)
{
    const qsizetype taken = qsizetype(m_aheadStamps.size());
    if (index < m_aheadStampsFrom || index >= m_aheadStampsFrom + taken) {
        // The next part of the list, no further than it is read ahead, up to a
        // file whose file system was found slow (a call that names one is
        // not made quickly, and the files before it need not wait for it).
        qsizetype end = std::min(m_ahead.size(), index + kStampsAtOnce);
        if (m_released > 0)
            end = std::min(end, m_released + kReleasedAhead);
        FileSystemCalls &calls = fileSystemCalls();
        qsizetype part = index + 1;
        while (part < end && calls.quicklyReachable(m_ahead.at(part)))
            ++part;
        const QStringList paths = m_ahead.mid(index, part - index);
        m_aheadStamps.clear();
        m_aheadStampsFrom = index;
        std::optional<std::vector<std::optional<FileStamp>>> read =
            calls.quickResult<std::vector<std::optional<FileStamp>>>(
                paths, [paths] { return stampsFromFileSystem(paths); });
        if (!read || read->empty())
            return std::nullopt;
        m_aheadStamps = std::move(*read);
    }
    return m_aheadStamps[size_t(index - m_aheadStampsFrom)];
}

void ExifToolReader::release(const QString &path)
{
    m_cache->release(path);
    const bool waiting = m_released > 0 && m_aheadNext >= m_released + kReleasedAhead;
    ++m_released;
    if (waiting && m_aheadNext < m_ahead.size())
        m_pool->dispatch();
}

void ExifToolReader::answered(const RequestPtr &request, const QByteArray &output)
{
    const QByteArray tagDump = output.isEmpty() ? QByteArrayLiteral("empty file") : output;
    if (request->stamp)
        cacheFor(request->arguments)
            .store(request->path, *request->stamp, request->executeId, tagDump);
    complete(request, tagDump);
}

void ExifToolReader::complete(const RequestPtr &request, const QByteArray &tagDump)
{
    request->state = State::Done;
    request->tagDump = tagDump;
    if (m_inFlight.value(request->path) == request)
        m_inFlight.remove(request->path);
    const auto asked = m_asked.constFind(request->path);
    if (asked == m_asked.cend() || *asked != request)
        return; // read ahead, or replaced by a later request of the path
    m_asked.erase(asked);
    emit tagDumpReady(request->path, QString::fromUtf8(tagDump));
}

void ExifToolReader::lost(const RequestPtr &request)
{
    request->state = State::Failed;
    if (m_inFlight.value(request->path) == request)
        m_inFlight.remove(request->path);
    const auto asked = m_asked.constFind(request->path);
    if (asked == m_asked.cend() || *asked != request)
        return;
    m_asked.erase(asked);
    // A file that failed for a reason of its own keeps it; the others may wait
    // for the reason ExifTool cannot run, when that is what comes.
    if (!request->failure.isEmpty())
        emit failed(request->path, request->failure);
    else if (m_holdFailures)
        m_held << request->path;
    else
        emit failed(request->path, m_dropReason);
}

void ExifToolReader::requeue(const RequestPtr &request)
{
    request->state = State::Queued;
    m_urgent.push_front(request);
}

void ExifToolReader::versionKnown(const QByteArray &version)
{
    m_version = version;
    for (const auto &[arguments, cache] : m_caches)
        cache->setShape(tagDumpShape(version, arguments));
}

void ExifToolReader::changed(bool always)
{
    // A child went or timed out: the files asked for need one that runs.
    if (always)
        pump();
}

} // namespace velmora
