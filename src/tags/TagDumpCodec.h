#pragma once

// How TagDumps are kept: zstd, with a dictionary trained on the first TagDumps
// seen. TagDumps of one run share almost every tag name and many values, so with
// the dictionary a TagDump of 4-6 KB keeps in a few hundred bytes, and packing
// costs a few microseconds.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>
#include <vector>

namespace velmora
{

class TagDumpCodec
{
public:
    // TagDumps collected before the dictionary is trained.
    static constexpr int kTrainingTagDumps = 64;

    TagDumpCodec();
    ~TagDumpCodec();
    TagDumpCodec(const TagDumpCodec &) = delete;
    TagDumpCodec &operator=(const TagDumpCodec &) = delete;

    // The TagDump in its kept form. Until a dictionary exists, TagDumps are
    // packed without one and collected; the one that completes the collection
    // trains the dictionary (see trainedOnLastPack).
    QByteArray pack(QByteArrayView tagDump);
    // The TagDump back; nullopt when `packed` is damaged or needs a dictionary
    // this codec does not have.
    std::optional<QByteArray> unpack(QByteArrayView packed) const;
    // True when the last pack trained the dictionary: TagDumps packed before it
    // are worth packing again (repack).
    bool trainedOnLastPack() const { return m_trainedOnLastPack; }
    // Packs a TagDump again with the dictionary when it was packed without;
    // otherwise returns it as it is.
    QByteArray repack(const QByteArray &packed);
    // Whether `packed` was packed with the dictionary this codec has now.
    bool usesDictionary(QByteArrayView packed) const;

    // The dictionary ("" when none), to keep beside packed TagDumps; and taking
    // one kept that way (false, and nothing changes, when it is not one).
    QByteArray dictionary() const;
    bool setDictionary(const QByteArray &dictionary);

private:
    struct Zstd;
    std::unique_ptr<Zstd> m_zstd;
    QByteArray m_samples;
    std::vector<std::size_t> m_sampleSizes;
    bool m_trainedOnLastPack = false;
};

} // namespace velmora
