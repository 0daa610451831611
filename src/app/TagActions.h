#pragma once

#include <QStringList>

#include "tags/ProcessWait.h"

class QItemSelectionModel;

namespace velmora
{

class ActionGate;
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
    explicit TagActions(const TagInputs &inputs) : m_in(inputs) {}

    // How often a slow read's wait ticks on the progress bar (tests make it fast).
    void setWaitTickMs(int ms) { m_waitTickMs = ms; }

    void RunExtraction();       // "2. Start Extracting EXIF Tags"
    void RebuildSelectedTags(); // a possible tag was ticked or unticked
    void MoveTagUp();           // "Move Up"
    void MoveTagDown();         // "Move Down"

private:
    TagInputs m_in;
    int m_waitTickMs = kWaitTickMs;
};

} // namespace velmora
