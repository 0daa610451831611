#include "app/TagActions.h"

#include <QItemSelectionModel>

#include <optional>

#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpReader.h"
#include "tags/TagExtraction.h"
#include "tags/TagListModels.h"

namespace velmora
{

namespace
{

// How many files' values a possible tag shows when the pointer rests on it.
constexpr int kValuesShownOnHover = 3;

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

// The window's side of an extraction: the reading text and share on the bar,
// each new name added to Possible Tags as it is found, and the window's events
// between files now and then (a file kept from before is answered at once,
// with no wait that would run them).
class WindowExtractSink : public IExtractSink
{
public:
    WindowExtractSink(const TagInputs &in, IEventPump *events, int sliceMs) : m_in(in)
    {
        if (events)
            m_slice.emplace(*events, sliceMs);
    }
    void starting(int index, int total, const QString &path) override
    {
        // The share read so far and the file being read; a slow read's wait
        // counts on behind this text.
        ShowReadingProgress(m_in.progress, index, total, path);
    }
    IProgressSink *waitBar() override { return &m_in.progress; }
    void nameFound(const QString &name) override { m_in.possibleTags.add(name); }
    void idle() override
    {
        if (m_slice)
            m_slice->step();
    }

private:
    const TagInputs &m_in;
    std::optional<EventSlice> m_slice;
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
    // One statement for the whole job: a reader that cannot run ExifTool at all
    // is reported once, not once per file. Names found go into the list as they
    // are found; a Clear List during the run empties the list, and names seen
    // before it are not listed again. Their counts and values come at the end,
    // out of the files read (also when the run was stopped).
    guard.step(106, [&] {
        ReadingProgressScope reading(m_in.progress);
        WindowExtractSink sink(m_in, m_events, m_eventSliceMs);
        const ExtractionResult result = RunExtractionJob(
            m_in.files, m_in.reader, sink, [this] { return m_in.gate.abortRequested(); },
            m_waitTickMs, kValuesShownOnHover);
        m_in.possibleTags.setCounts(result.tags, result.read);
        if (!result.readerFailure.isEmpty())
            throw VelmoraError(result.readerFailure);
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
