#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "platform/EventSlice.h"
#include "rename/NamingOptions.h"
#include "rename/PreviewResults.h"
#include "rename/RenameJob.h"
#include "rename/RenameJobs.h"
#include "tags/ProcessWait.h"

namespace velmora
{

class ActionGate;
class FileSystemCalls;
class IEventPump;
class IFolderPicker;
class IFolders;
class IMessageBox;
class IProgressSink;
class ISettingsStore;
class ITagDumpReader;
class OutputFolder;
class PointerState;
class SelectedTagModel;
class TextBoxState;

struct RenameInputs {
    // The listed files, live; each action works on them as they were at its start.
    const QStringList &files;
    const SelectedTagModel &selectedTags;
    TextBoxState &outputFolder;
    ITagDumpReader &reader;
    PointerState &pointer;
    IProgressSink &progress;
    ActionGate &gate;
    IMessageBox &messageBox;
    IEventPump &events;
    IFolderPicker &folderPicker; // the output folder's browse button
    ISettingsStore &settings;    // "LastFolderDot", the naming options
    // The cache folder's place (TagCacheFolder), where "Skip files already in the
    // output folder" keeps the hashes of the folder's files; nullptr keeps none.
    IFolders *folders = nullptr;
};

// The window's rename preview, rename run and the output folder's browse
// button: the rename jobs, with the window's numbered steps, pointer, progress
// bar and message boxes around them.
class RenameActions
{
public:
    explicit RenameActions(const RenameInputs &inputs) : m_in(inputs) {}

    // How the preview creates its window; the main window hands in one that
    // makes Form2, tests one they can inspect.
    void setPreviewWindowFactory(PreviewWindowFactory factory)
    {
        m_previewFactory = std::move(factory);
    }

    // How the run flushes the output folder before "Done."; the folder's own
    // sync unless replaced (tests make it fail).
    void setFolderSync(FolderSync sync) { m_folderSync = std::move(sync); }

    // Options every action uses instead of the stored ones (the command line).
    // Without them each action reads the stored options as it starts.
    void setNamingOptions(const NamingOptions &options) { m_fixedOptions = options; }

    // How often a wait for one file's TagDump moves the bar on (tests shorten it).
    void setWaitTickMs(int ms) { m_waitTickMs = ms; }

    // How long each look at a listed file, a companion or the output folder may
    // take before its file system is taken as not answering and the files on it
    // are given up; 0 (the default) for the stored read limit
    // ("ReadTimeoutSeconds"), read as each action starts.
    void setFileSystemLimitMs(int ms) { m_fileSystemLimitMs = ms; }

    // How long the preview plans files before the window's events run again
    // (tests make it 0: after every file).
    void setEventSliceMs(int ms) { m_eventSliceMs = ms; }

    void RunPreview();        // "3. Preview Rename Results Before 'Renaming'"
    void RunRename();         // "4. Start Renaming"
    void PushButton7_Click(); // "..." beside the output folder

    // What the latest run that went to its end reported; empty before any.
    const RenameReport &lastReport() const { return m_lastReport; }

private:
    int fileSystemLimitMs() const;
    NamingOptions namingOptions(class GuardedHandler &guard);
    RenameRequest request(class GuardedHandler &guard);
    JobHooks hooks() const;

    RenameInputs m_in;
    PreviewWindowFactory m_previewFactory;
    FolderSync m_folderSync;
    RenameReport m_lastReport;
    std::optional<NamingOptions> m_fixedOptions;
    int m_waitTickMs = kWaitTickMs;
    int m_fileSystemLimitMs = 0;
    int m_eventSliceMs = kEventSliceMs;
};

} // namespace velmora
