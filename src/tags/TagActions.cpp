#include "tags/TagActions.h"

#include <QItemSelectionModel>

#include <unordered_set>

#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "tags/ProcessWait.h"
#include "tags/TagDump.h"
#include "tags/TagDumpReader.h"
#include "tags/TagListModels.h"

namespace velmora
{

namespace
{

// Tag names already listed, looked up by a view into a listing, so that a name
// is copied only the first time it is seen.
struct NameHash {
    using is_transparent = void;
    size_t operator()(QStringView name) const { return qHash(name); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a == b; }
};
using NameSet = std::unordered_set<QString, NameHash, NameEqual>;

// The 0-based row of the SelectedTagList's selected item. Raises when none is
// selected.
int selectedRow(const TagInputs &in)
{
    const QModelIndexList selected = in.selectedTagsSelection.selectedIndexes();
    if (selected.isEmpty())
        throw VelmoraError(QStringLiteral("No tag is selected in the Selected Tags list."));
    return selected.first().row();
}

// Returns the progress bar to idle however the reading loop ends, before any
// report of its error is shown.
class ReadingProgressScope
{
public:
    explicit ReadingProgressScope(IProgressSink &bar) : m_bar(bar) {}
    ~ReadingProgressScope() { EndReadingProgress(m_bar); }
    ReadingProgressScope(const ReadingProgressScope &) = delete;
    ReadingProgressScope &operator=(const ReadingProgressScope &) = delete;

private:
    IProgressSink &m_bar;
};

void selectAndReveal(const TagInputs &in, int row)
{
    const QModelIndex index = in.selectedTags.index(row);
    in.selectedTagsSelection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    in.selectedTags.reveal(row);
}

} // namespace

void TagActions::RunExtraction()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    const TagInputs &p = m_in;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton9_Click")));
    bool noFiles = false;
    guard.step(100, [&] {
        if (m_in.files.isEmpty()) {
            noFiles = true;
            ShowNotice(p.messageBox, QStringLiteral("No files added."));
        }
    });
    if (noFiles)
        return;
    guard.step(102, [&] { m_in.possibleTags.clear(); });
    guard.step(104, [&] { m_in.pointer.set(Pointer::Busy); });
    // Names already listed in this run; a Clear List during the run empties the
    // list but not this set.
    NameSet names;
    // One statement for the whole loop: a reader that cannot run ExifTool at all
    // is reported once, not once per file.
    guard.step(106, [&] {
        const int count = int(m_in.files.size());
        ReadingProgressScope reading(m_in.progress);
        m_in.reader.prefetch(m_in.files.mid(0, count));
        for (int i = 0; i < count; ++i) {
            if (m_in.gate.abortRequested() || i >= int(m_in.files.size()))
                break;
            const QString path = m_in.files.at(i);
            // The share read so far and the file being read; a slow read's wait
            // counts on behind this text.
            ShowReadingProgress(m_in.progress, i, count, path);
            const WaitProgress progress{&m_in.progress, m_in.progress.text(), m_in.progress.value(),
                                        int(m_in.files.size()), m_waitTickMs};
            const std::optional<QString> dump = AwaitTagDump(m_in.reader, path, progress);
            if (!dump)
                continue;
            ForEachTagName(*dump, [&](QStringView name) {
                if (names.find(name) != names.end())
                    return;
                m_in.possibleTags.add(*names.insert(name.toString()).first);
            });
        }
    });
    guard.step(108, [&] { m_in.pointer.set(Pointer::Default); });
}

void TagActions::RebuildSelectedTags()
{
    m_in.selectedTags.setNames(m_in.possibleTags.checkedNames());
}

void TagActions::MoveTagUp()
{
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton3_Click")));
    SelectedTagModel &list = m_in.selectedTags;
    if (list.count() == 0)
        return;
    int p = 0; // 1-based; stays 0 when no item is selected
    guard.step(102, [&] { p = selectedRow(m_in) + 1; });
    if (p > 1) {
        guard.step(104, [&] {
            list.insert(p - 2, list.at(p - 1));
            list.removeAt(p);
            selectAndReveal(m_in, p - 2);
        });
    }
    guard.step(106, [&] { list.focusList(); });
}

void TagActions::MoveTagDown()
{
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton10_Click")));
    SelectedTagModel &list = m_in.selectedTags;
    if (list.count() == 0)
        return;
    int p = 0;
    bool selected = guard.step(102, [&] { p = selectedRow(m_in) + 1; });
    if (selected && p < list.count()) {
        guard.step(104, [&] {
            list.insert(p + 1, list.at(p - 1));
            list.removeAt(p - 1);
            selectAndReveal(m_in, p);
        });
    }
    guard.step(106, [&] { list.focusList(); });
}

} // namespace velmora
