/*
 * Stores one slot of 16 bytes per file index. A plain copy is packed into its slot, with its name
 * appended to a block of UTF-8 bytes and its subfolder stored once and referred to by number. Any
 * other plan goes whole into `m_whole`, keyed by index. `at` rebuilds a packed plan from the slot,
 * the blocks and `m_folderText`.
 */
#include "rename/KeptOutcomes.h"

#include "rename/NameComposition.h"

namespace velmora
{

KeptOutcomes::KeptOutcomes(qsizetype count, QString folderText)
    : m_folderText(std::move(folderText)), m_files(size_t(count))
{
}

void KeptOutcomes::keep(qsizetype index, const FilePlan &plan)
{
    static_assert(sizeof(Small) == 16);
    Small &small = m_files[size_t(index)];
    // Re-keeping an index that was kept whole first removes the old whole plan, so a plan that is
    // now packed leaves no stale entry behind.
    if (State(small.state) == State::Whole)
        m_whole.erase(index);
    // The destination must be exactly the one that DestinationPath rebuilds from `m_folderText`.
    // Otherwise `at` would return a different path, so such a plan is kept whole.
    const bool plain =
        (plan.outcome == RenameOutcome::Copy || plan.outcome == RenameOutcome::ReplaceExisting) &&
        plan.reason.isEmpty() && plan.replaces < 0 && plan.replacedSource.isEmpty() &&
        plan.source.isEmpty() && plan.companions.empty() && plan.sameAs.isEmpty() &&
        plan.number >= 0 && plan.destination == DestinationPath(m_folderText, plan.relativePath());
    const QByteArray name = plan.newName.toUtf8();
    // A name that is not text through and through (a lone surrogate) would
    // not come back the same from UTF-8; one longer than a block, or past the
    // last block Small::nameAt can tell, has no place: each is kept whole.
    const bool room = std::uint64_t(name.size()) <= kNameBlock &&
                      (m_names.size() < kNameBlocks || fitsLastBlock(std::uint64_t(name.size())));
    if (!plain || !room || QString::fromUtf8(name) != plan.newName) {
        small = Small{};
        small.state = std::uint32_t(State::Whole);
        m_whole.insert_or_assign(index, plan);
        return;
    }
    // Subfolder 0 is "", set up in the header, so a file with no subfolder needs no lookup entry
    // of its own.
    auto folder = m_subfolderAt.constFind(plan.subfolder);
    if (folder == m_subfolderAt.cend()) {
        folder = m_subfolderAt.insert(plan.subfolder, std::uint32_t(m_subfolders.size()));
        m_subfolders.append(plan.subfolder);
    }
    // `nameAt` is the block times kNameBlock plus the offset: block 3, offset 100 gives 3 ×
    // 1048576 + 100 = 3145828, and `at` divides by kNameBlock to get 3, with remainder 100.
    small.nameAt = addName(name);
    small.nameBytes = std::uint32_t(name.size());
    small.subfolder = *folder;
    small.number = plan.number;
    small.replaceExisting = plan.outcome == RenameOutcome::ReplaceExisting;
    small.hidden = plan.hidden;
    small.replacesExisting = plan.replacesExisting;
    small.state = std::uint32_t(State::Small);
}

std::optional<FilePlan> KeptOutcomes::at(qsizetype index) const
{
    const Small &small = m_files[size_t(index)];
    switch (State(small.state)) {
    case State::None:
        return std::nullopt;
    case State::Whole:
        return m_whole.at(index);
    case State::Small:
        break;
    }
    FilePlan plan;
    plan.outcome = small.replaceExisting ? RenameOutcome::ReplaceExisting : RenameOutcome::Copy;
    plan.newName = QString::fromUtf8(m_names[size_t(small.nameAt / kNameBlock)].data() +
                                         small.nameAt % kNameBlock,
                                     qsizetype(small.nameBytes));
    plan.subfolder = m_subfolders[small.subfolder];
    plan.destination = DestinationPath(m_folderText, plan.relativePath());
    plan.hidden = small.hidden;
    plan.replacesExisting = small.replacesExisting;
    plan.number = small.number;
    return plan;
}

std::uint32_t KeptOutcomes::addName(const QByteArray &name)
{
    // A name that does not fit in the space left in the last block opens a new block reserved at
    // full size, so later appends never reallocate it.
    if (!fitsLastBlock(std::uint64_t(name.size()))) {
        m_names.emplace_back();
        m_names.back().reserve(kNameBlock);
    }
    std::string &block = m_names.back();
    const auto at = std::uint32_t(((m_names.size() - 1) << kNameBlockBits) + block.size());
    block.append(name.constData(), size_t(name.size()));
    return at;
}

void KeptOutcomes::clear()
{
    // Rebuilding the object drops every name block, every interned subfolder and every whole plan,
    // but keeps the file count and the folder text.
    const qsizetype count = size();
    *this = KeptOutcomes(count, m_folderText);
}

} // namespace velmora
