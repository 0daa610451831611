#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rename/RenamePlan.h"

namespace velmora
{

// The outcomes of a job over very many files, kept small: a plain copy (under
// its new name, in a subfolder or not, with no reason, no companions and no
// earlier copy it replaces) is its outcome, marks, number, subfolder and new
// name, the names in one UTF-8 buffer and each subfolder once; any other plan
// is kept whole. A plain copy comes back without its key and source size,
// which only planning looks at; any other plan comes back as it was kept.
class KeptOutcomes
{
public:
    KeptOutcomes() = default;
    // `count` files, none kept yet, copying into `folderText` (as the job's
    // request gave it: the destinations are made from it again).
    KeptOutcomes(qsizetype count, QString folderText);

    qsizetype size() const { return qsizetype(m_files.size()); }
    void keep(qsizetype index, const FilePlan &plan);
    bool has(qsizetype index) const { return State(m_files[size_t(index)].state) != State::None; }
    std::optional<FilePlan> at(qsizetype index) const;
    // Every file back to not kept.
    void clear();

private:
    enum class State : std::uint8_t { None, Small, Whole };
    // 16 bytes a file.
    struct Small {
        std::uint32_t nameAt = 0; // the block (high bits) and the place in it
        std::uint32_t nameBytes : 27 = 0;
        std::uint32_t state : 2 = 0;           // a State
        std::uint32_t replaceExisting : 1 = 0; // the outcome: ReplaceExisting, else Copy
        std::uint32_t hidden : 1 = 0;
        std::uint32_t replacesExisting : 1 = 0;
        std::uint32_t subfolder = 0; // in m_subfolders
        std::int32_t number = 0;
    };

    // The new names, end to end in blocks of kNameBlock bytes that never move
    // nor grow (one long string would double, and be copied, as it grows);
    // a name lies in one block.
    static constexpr std::uint32_t kNameBlockBits = 20;
    static constexpr std::uint64_t kNameBlock = std::uint64_t(1) << kNameBlockBits;
    // How many blocks Small::nameAt can tell apart.
    static constexpr std::size_t kNameBlocks = std::size_t(1) << (32 - kNameBlockBits);
    // Whether a name of `bytes` goes at the end of the last block.
    bool fitsLastBlock(std::uint64_t bytes) const
    {
        return !m_names.empty() && m_names.back().size() < kNameBlock &&
               m_names.back().size() + bytes <= kNameBlock;
    }
    std::uint32_t addName(const QByteArray &name);

    QString m_folderText;
    std::vector<Small> m_files;
    std::vector<std::string> m_names;
    QStringList m_subfolders{QString()};
    QHash<QString, std::uint32_t> m_subfolderAt{{QString(), 0}};
    std::map<qsizetype, FilePlan> m_whole;
};

} // namespace velmora
