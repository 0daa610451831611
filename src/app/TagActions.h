#pragma once

#include <QStringList>

#include "platform/EventSlice.h"
#include "tags/ProcessWait.h"

class QItemSelectionModel;

namespace velmora
{

class ActionGate;
class IEventPump;
class IMessageBox;
class IProgressSink;
class ITagDumpReader;
class PointerState;
class PossibleTagModel;
class SelectedTagModel;

struct TagInputs {
    // The listed files, live: a "Clear List" during the extraction shows here.
    const QStringList &files;
    ITagDumpReader &reader;
    PossibleTagModel &possibleTags;
    SelectedTagModel &selectedTags;
    QItemSelectionModel &selectedTagsSelection;
    PointerState &pointer;
    IProgressSink &progress;
    ActionGate &gate;
    IMessageBox &messageBox;
};

// Tag extraction and the user's choice and order of tags.
class TagActions
{
public:
    // `events`, when given, runs the window's events now and then while the
    // extraction goes through files whose TagDumps were kept (answered at once,
    // with no wait that would run them).
    explicit TagActions(const TagInputs &inputs, IEventPump *events = nullptr)
        : m_in(inputs), m_events(events)
    {
    }

    // How often a slow read's wait ticks on the progress bar (tests make it fast).
    void setWaitTickMs(int ms) { m_waitTickMs = ms; }
    // How long extraction goes on through TagDumps read before (answered at
    // once) until the window's events run again (tests make it 0: every file).
    void setEventSliceMs(int ms) { m_eventSliceMs = ms; }

    void RunExtraction();       // "2. Start Extracting EXIF Tags"
    void RebuildSelectedTags(); // a possible tag was ticked or unticked
    void MoveTagUp();           // "Move Up"
    void MoveTagDown();         // "Move Down"

private:
    TagInputs m_in;
    int m_waitTickMs = kWaitTickMs;
    IEventPump *m_events;
    int m_eventSliceMs = kEventSliceMs;
};

} // namespace velmora
