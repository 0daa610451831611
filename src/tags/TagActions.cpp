#include "tags/TagActions.h"

#include <QSet>

#include "app/ErrorReport.h"
#include "app/FileRoutines.h"
#include "app/MainContext.h"
#include "tags/ProcessWait.h"
#include "tags/TagDump.h"

namespace velmora
{

namespace
{

// The 0-based row of the SelectedTagList's selected item. Raises when none is
// selected.
int selectedRow(MainContext &context)
{
    const QModelIndexList selected = context.selectedTagsSelection.selectedIndexes();
    if (selected.isEmpty())
        throw VelmoraError(QStringLiteral("No tag is selected in the Selected Tags list."));
    return selected.first().row();
}

// Returns the progress bar to idle however the reading loop ends, before any
// report of its error is shown.
class ReadingProgressScope
{
public:
    explicit ReadingProgressScope(ProgressState &bar) : m_bar(bar) {}
    ~ReadingProgressScope() { EndReadingProgress(m_bar); }
    ReadingProgressScope(const ReadingProgressScope &) = delete;
    ReadingProgressScope &operator=(const ReadingProgressScope &) = delete;

private:
    ProgressState &m_bar;
};

void selectAndReveal(MainContext &context, int row)
{
    const QModelIndex index = context.selectedTags.index(row);
    context.selectedTagsSelection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    context.selectedTags.reveal(row);
}

} // namespace

void TagActions::RunExtraction()
{
    auto ticket = m_context.gate.tryStart();
    if (!ticket)
        return;
    Platform &p = m_context.platform;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton9_Click")));
    bool noFiles = false;
    guard.step(100, [&] {
        if (m_context.fileList.count() == 0) {
            noFiles = true;
            ShowNotice(p.messageBox, QStringLiteral("No files added."));
        }
    });
    if (noFiles)
        return;
    guard.step(102, [&] { m_context.possibleTags.clear(); });
    guard.step(104, [&] { m_context.pointer.set(Pointer::Busy); });
    // Names already listed in this run; a Clear List during the run empties the
    // list but not this set.
    QSet<QString> names;
    // One statement for the whole loop: a reader that cannot run ExifTool at all
    // is reported once, not once per file.
    guard.step(106, [&] {
        const int count = m_context.fileList.count();
        ReadingProgressScope reading(m_context.progress);
        m_context.tagReader.prefetch(m_context.fileList.entries().mid(0, count));
        for (int i = 0; i < count; ++i) {
            if (m_context.gate.abortRequested() || i >= m_context.fileList.count())
                break;
            const QString path = m_context.fileList.at(i);
            // The share read so far and the file being read; a slow read's wait
            // counts on behind this text.
            ShowReadingProgress(m_context.progress, i, count, path);
            const WaitProgress progress{&m_context.progress, m_context.progress.text(),
                                        m_context.progress.value(), m_context.fileList.count()};
            const std::optional<QString> dump = m_context.tagReader.readTagDump(path, progress);
            if (!dump)
                continue;
            for (const TagEntry &entry : ParseTagDump(*dump, LinesWithoutColon::Ignore)) {
                if (names.contains(entry.name))
                    continue;
                names.insert(entry.name);
                m_context.possibleTags.add(entry.name);
            }
        }
    });
    guard.step(108, [&] { m_context.pointer.set(Pointer::Default); });
}

void TagActions::RebuildSelectedTags()
{
    m_context.selectedTags.setNames(m_context.possibleTags.checkedNames());
}

void TagActions::MoveTagUp()
{
    GuardedHandler guard(
        m_context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
    SelectedTagModel &list = m_context.selectedTags;
    if (list.count() == 0)
        return;
    int p = 0; // 1-based; stays 0 when no item is selected
    guard.step(102, [&] { p = selectedRow(m_context) + 1; });
    if (p > 1) {
        guard.step(104, [&] {
            list.insert(p - 2, list.at(p - 1));
            list.removeAt(p);
            selectAndReveal(m_context, p - 2);
        });
    }
    guard.step(106, [&] { list.focusList(); });
}

void TagActions::MoveTagDown()
{
    GuardedHandler guard(
        m_context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton10_Click")));
    SelectedTagModel &list = m_context.selectedTags;
    if (list.count() == 0)
        return;
    int p = 0;
    bool selected = guard.step(102, [&] { p = selectedRow(m_context) + 1; });
    if (selected && p < list.count()) {
        guard.step(104, [&] {
            list.insert(p + 1, list.at(p - 1));
            list.removeAt(p - 1);
            selectAndReveal(m_context, p);
        });
    }
    guard.step(106, [&] { list.focusList(); });
}

} // namespace velmora
