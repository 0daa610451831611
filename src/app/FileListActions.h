#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "platform/EventSlice.h"

class QItemSelectionModel;

namespace velmora
{

class ActionGate;
class FileListModel;
class IEventPump;
class IFileDialog;
class IFolderPicker;
class IInputPrompt;
class IMessageBox;
class ISettingsStore;
class PointerState;

// The file dialog's name buffer: the whole selection, in the form the dialog
// reports it, must fit into this many characters.
inline constexpr int kFileDialogBufferSize = 30000;

// Length of a selection in the dialog's reported form: a single file is its full
// path; several files are the folder, then each name, with a NUL after each part
// and one more NUL at the end. The terminating NULs count.
int FileDialogResultLength(const QStringList &chosen);

// The FileList entries for the files chosen in the dialog: a single file exactly
// as returned; several files as folder + "/" + name, normalised (so files of
// the root folder get single separators). Nothing when the selection does not
// fit into the dialog's buffer.
std::optional<QStringList> PathsFromFileDialog(const QStringList &chosen);

// Texts shown by the handlers.
QString TooManyFilesMessage();
QString ExtensionPromptText();

// The handlers that fill and edit the FileList: removal, "Clear List",
// "1. Add File(s)", "1. Add All Files In Folder" and dropped paths.
struct FileListInputs {
    FileListModel &list;
    QItemSelectionModel &selection; // the list's selection, for removal
    PointerState &pointer;          // busy while a folder is walked
    ActionGate &gate;
    IMessageBox &messageBox;
    IFileDialog &fileDialog;
    IInputPrompt &inputPrompt;
    IFolderPicker &folderPicker;
    ISettingsStore &settings; // "Extension" and "LastFolder"
    IEventPump &events;
    // "Clear List" empties the tag lists as well; the window says how.
    std::function<void()> clearPossibleTags;
    std::function<void()> clearSelectedTags;
};

class FileListActions
{
public:
    explicit FileListActions(FileListInputs inputs) : m_in(std::move(inputs)) {}

    void removeSelected();               // double-click or Delete in the list
    void PushButton5_Click();            // "Clear List"
    void PushButton6_Click();            // "1. Add File(s)"
    void PushButton1_Click();            // "1. Add All Files In Folder"
    void dropPaths(const QStringList &); // files and folders dropped on the list

    // How long a folder walk goes on before the window's events run again
    // (tests make it 0: before every folder).
    void setEventSliceMs(int ms) { m_eventSliceMs = ms; }

private:
    FileListInputs m_in;
    int m_eventSliceMs = kEventSliceMs;
};

} // namespace velmora
