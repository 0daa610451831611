#pragma once

#include <QItemSelectionModel>

#include <functional>

#include "app/FileListActions.h"
#include "filelist/FileListModel.h"
#include "platform/ActionState.h"
#include "platform/Platform.h"
#include "app/RenameActions.h"
#include "app/TagActions.h"
#include "tags/TagDumpReader.h"
#include "tags/TagListModels.h"

namespace velmora
{

// The settings store as the handlers see it: a refused write raises the first
// time only, so the calling handler reports it once while the program runs; later
// refused writes are silent (a setting written on every keystroke would otherwise
// bury the user in reports). Reads pass through unchanged.
class ReportOnceSettingsStore : public ISettingsStore
{
public:
    explicit ReportOnceSettingsStore(ISettingsStore &store) : m_store(store) {}
    QString read(const QString &key, const QString &defaultValue) override
    {
        return m_store.read(key, defaultValue);
    }
    void write(const QString &key, const QString &value) override
    {
        try {
            m_store.write(key, value);
        } catch (...) {
            if (m_reported)
                return;
            m_reported = true;
            throw;
        }
    }

private:
    ISettingsStore &m_store;
    bool m_reported = false;
};

// Everything the main window's handlers work on, without the widgets. The window
// binds its controls to these objects; tests drive them with fakes.
struct MainContext {
    MainContext(Platform &platform_, ITagDumpReader &tagReader_)
        : m_settings(platform_.settings), platform{platform_.messageBox, platform_.inputPrompt,
                                                   platform_.fileDialog, platform_.folderPicker,
                                                   m_settings,           platform_.desktop,
                                                   platform_.random,     platform_.clock,
                                                   platform_.folders,    platform_.events},
          tagReader(tagReader_)
    {
    }
    MainContext(const MainContext &) = delete;
    MainContext &operator=(const MainContext &) = delete;

private:
    ReportOnceSettingsStore m_settings;

public:
    // The given services, with the settings store reporting a refused write once.
    Platform platform;
    ITagDumpReader &tagReader;

    FileListModel fileList; // ListView1
    QItemSelectionModel fileListSelection{&fileList};
    PossibleTagModel possibleTags; // ListView2
    SelectedTagModel selectedTags; // ListView3
    QItemSelectionModel selectedTagsSelection{&selectedTags};
    TextBoxState outputFolder; // Text1
    PointerState pointer;
    ProgressState progress; // ProgressBar1
    ActionGate gate;

    // What each part's actions work on, taken from the window's state.
    operator FileListInputs()
    {
        return FileListInputs{fileList,
                              fileListSelection,
                              pointer,
                              gate,
                              platform.messageBox,
                              platform.fileDialog,
                              platform.inputPrompt,
                              platform.folderPicker,
                              platform.settings,
                              platform.events,
                              [this] { possibleTags.clear(); },
                              [this] { selectedTags.clear(); }};
    }
    operator TagInputs()
    {
        return TagInputs{fileList.entries(),    tagReader, possibleTags, selectedTags,
                         selectedTagsSelection, pointer,   progress,     gate,
                         platform.messageBox};
    }
    operator RenameInputs()
    {
        return RenameInputs{fileList.entries(),
                            selectedTags,
                            outputFolder,
                            tagReader,
                            pointer,
                            progress,
                            gate,
                            platform.messageBox,
                            platform.events,
                            platform.folderPicker,
                            platform.settings,
                            &platform.folders};
    }
};

} // namespace velmora
