#include "tags/TagDumpCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <zdict.h>
#include <zstd.h>

namespace velmora
{

namespace
{

// The first byte of a packed TagDump says how the rest is kept.
constexpr char kPlain = 'p';      // as it is (too short to gain)
constexpr char kZstd = 'z';       // zstd, no dictionary
constexpr char kDictionary = 'd'; // zstd with the trained dictionary

constexpr int kLevel = 3;
constexpr std::size_t kDictionaryBytes = 16 * 1024;
constexpr qsizetype kPackAbove = 64;
// A TagDump larger than this is not a useful training sample.
constexpr qsizetype kLargestSample = 64 * 1024;
// The packing buffer kept between TagDumps, at most.
constexpr std::size_t kKeptScratch = 1024 * 1024;

} // namespace

struct TagDumpCodec::Zstd {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    ZSTD_CDict *cdict = nullptr;
    ZSTD_DDict *ddict = nullptr;
    QByteArray dictionary;
    // Where TagDumps are packed before they are copied out at their packed size:
    // a buffer of the bound's size per TagDump, shrunk afterwards, would leave a
    // hole of a few kB behind every kept TagDump.
    std::vector<char> scratch;
    ~Zstd()
    {
        ZSTD_freeCDict(cdict);
        ZSTD_freeDDict(ddict);
        ZSTD_freeCCtx(cctx);
        ZSTD_freeDCtx(dctx);
    }
};

TagDumpCodec::TagDumpCodec() : m_zstd(std::make_unique<Zstd>()) {}

TagDumpCodec::~TagDumpCodec() = default;

QByteArray TagDumpCodec::pack(QByteArrayView tagDump)
{
    m_trainedOnLastPack = false;
    if (tagDump.size() <= kPackAbove)
        return kPlain + tagDump.toByteArray();
    const bool withDictionary = m_zstd->cdict != nullptr;
    std::vector<char> &scratch = m_zstd->scratch;
    scratch.resize(std::max(scratch.size(), ZSTD_compressBound(std::size_t(tagDump.size()))));
    const std::size_t size =
        withDictionary
            ? ZSTD_compress_usingCDict(m_zstd->cctx, scratch.data(), scratch.size(), tagDump.data(),
                                       std::size_t(tagDump.size()), m_zstd->cdict)
            : ZSTD_compressCCtx(m_zstd->cctx, scratch.data(), scratch.size(), tagDump.data(),
                                std::size_t(tagDump.size()), kLevel);
    if (ZSTD_isError(size))
        return kPlain + tagDump.toByteArray();
    QByteArray packed(qsizetype(size) + 1, Qt::Uninitialized);
    packed[0] = withDictionary ? kDictionary : kZstd;
    std::memcpy(packed.data() + 1, scratch.data(), size);
    if (scratch.size() > kKeptScratch) // after an unusually large TagDump
        std::vector<char>().swap(scratch);

    if (!withDictionary && tagDump.size() <= kLargestSample) {
        m_samples += tagDump;
        m_sampleSizes.push_back(std::size_t(tagDump.size()));
        if (int(m_sampleSizes.size()) >= kTrainingTagDumps) {
            QByteArray trained(qsizetype(kDictionaryBytes), Qt::Uninitialized);
            const std::size_t trainedSize =
                ZDICT_trainFromBuffer(trained.data(), kDictionaryBytes, m_samples.constData(),
                                      m_sampleSizes.data(), unsigned(m_sampleSizes.size()));
            m_samples.clear();
            m_samples.squeeze();
            m_sampleSizes.clear();
            if (!ZDICT_isError(trainedSize)) {
                trained.truncate(qsizetype(trainedSize));
                m_trainedOnLastPack = setDictionary(trained);
            }
        }
    }
    return packed;
}

std::optional<QByteArray> TagDumpCodec::unpack(QByteArrayView packed) const
{
    if (packed.isEmpty())
        return std::nullopt;
    const QByteArrayView body = packed.sliced(1);
    if (packed[0] == kPlain)
        return body.toByteArray();
    if (packed[0] != kZstd && packed[0] != kDictionary)
        return std::nullopt;
    if (packed[0] == kDictionary && !m_zstd->ddict)
        return std::nullopt;
    const unsigned long long size = ZSTD_getFrameContentSize(body.data(), std::size_t(body.size()));
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ull << 30))
        return std::nullopt;
    QByteArray tagDump(qsizetype(size), Qt::Uninitialized);
    const std::size_t got =
        packed[0] == kDictionary
            ? ZSTD_decompress_usingDDict(m_zstd->dctx, tagDump.data(), std::size_t(size),
                                         body.data(), std::size_t(body.size()), m_zstd->ddict)
            : ZSTD_decompressDCtx(m_zstd->dctx, tagDump.data(), std::size_t(size), body.data(),
                                  std::size_t(body.size()));
    if (ZSTD_isError(got) || got != size)
        return std::nullopt;
    return tagDump;
}

QByteArray TagDumpCodec::repack(const QByteArray &packed)
{
    if (!m_zstd->cdict || packed.isEmpty() || packed[0] != kZstd)
        return packed;
    const std::optional<QByteArray> tagDump = unpack(packed);
    if (!tagDump)
        return packed;
    return pack(*tagDump);
}

bool TagDumpCodec::usesDictionary(QByteArrayView packed) const
{
    return !packed.isEmpty() && packed[0] == kDictionary && m_zstd->ddict;
}

QByteArray TagDumpCodec::dictionary() const
{
    return m_zstd->dictionary;
}

bool TagDumpCodec::setDictionary(const QByteArray &dictionary)
{
    // Only a trained dictionary: it carries its own id, which every frame packed
    // with it names, so a frame is never unpacked with another dictionary.
    if (dictionary.isEmpty() ||
        ZSTD_getDictID_fromDict(dictionary.constData(), std::size_t(dictionary.size())) == 0)
        return false;
    ZSTD_CDict *cdict =
        ZSTD_createCDict(dictionary.constData(), std::size_t(dictionary.size()), kLevel);
    ZSTD_DDict *ddict = ZSTD_createDDict(dictionary.constData(), std::size_t(dictionary.size()));
    if (!cdict || !ddict) {
        ZSTD_freeCDict(cdict);
        ZSTD_freeDDict(ddict);
        return false;
    }
    ZSTD_freeCDict(m_zstd->cdict);
    ZSTD_freeDDict(m_zstd->ddict);
    m_zstd->cdict = cdict;
    m_zstd->ddict = ddict;
    m_zstd->dictionary = dictionary;
    m_samples.clear();
    m_sampleSizes.clear();
    return true;
}

} // namespace velmora
