#pragma once

#include <QItemSelectionModel>

#include <functional>

#include "app/MainState.h"
#include "filelist/FileListModel.h"
#include "platform/Platform.h"
#include "tags/TagDumpReader.h"
#include "tags/TagListModels.h"

namespace velmora
{

// The output folder box's text. Setting it runs the change handler.
class TextBoxState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const QString &text() const { return m_text; }
    // A new text runs the change handler, typed or set by the program alike. Its
    // errors reach the caller, like those of any routine it calls.
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        emit changed(text);
        if (m_changeHandler)
            m_changeHandler();
    }
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

signals:
    void changed(const QString &text);

private:
    QString m_text;
    std::function<void()> m_changeHandler;
};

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
};

} // namespace velmora
