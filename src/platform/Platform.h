#pragma once

// Everything Velmora reaches outside itself goes through these interfaces: the
// dialogs, the settings store, the desktop, randomness and time, and the folders
// the program lives in. main.cpp wires the Qt implementations; tests wire fakes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

namespace velmora
{

enum class MessageIcon { None, Exclamation, Question, Information, Critical };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };
// Whether a box's details are folded away behind their button or open at once.
enum class DetailsView { Folded, Open };

class IMessageBox
{
public:
    virtual ~IMessageBox() = default;
    // Modal; returns the button the user pressed.
    virtual MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                               MessageButtons buttons) = 0;
    // Modal, OK only, no icon: `text` stays short and `details` (any length) is
    // shown in a scrollable area, so the box always fits on the screen. With
    // DetailsView::Open that area is open as the box appears.
    virtual void showDetailed(const QString &title, const QString &text, const QString &details,
                              DetailsView view) = 0;
};

class IInputPrompt
{
public:
    virtual ~IInputPrompt() = default;
    // Returns the answer as typed, or "" when the prompt is cancelled.
    virtual QString ask(const QString &title, const QString &prompt,
                        const QString &defaultAnswer) = 0;
};

class IFileDialog
{
public:
    virtual ~IFileDialog() = default;
    // Multiple-selection open dialog. Returns the chosen files as full paths, in
    // the order the dialog reports them; empty when cancelled.
    virtual QStringList openFiles(const QString &title, const QString &filter) = 0;
};

class IFolderPicker
{
public:
    virtual ~IFolderPicker() = default;
    // Modal directory chooser with `initialFolder` preselected. Returns "/" for the
    // root, a path without a trailing "/" for any other folder, "" when cancelled.
    virtual QString browse(const QString &title, const QString &initialFolder) = 0;
};

class ISettingsStore
{
public:
    virtual ~ISettingsStore() = default;
    // The stored text, or `defaultValue` when the key is missing. A stored empty
    // text is returned as such. Throws VelmoraError when the store refuses.
    virtual QString read(const QString &key, const QString &defaultValue) = 0;
    // Writes through: the value is on disk when the call returns, or it throws.
    virtual void write(const QString &key, const QString &value) = 0;
};

class IDesktop
{
public:
    virtual ~IDesktop() = default;
    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool openFolder(const QString &path) = 0;
};

class IRandom
{
public:
    virtual ~IRandom() = default;
    virtual void seed(std::uint32_t value) = 0;
    // A fraction in [0, 1).
    virtual double next() = 0;
};

class IClock
{
public:
    virtual ~IClock() = default;
    virtual int secondsSinceMidnight() = 0;
    // A monotonic millisecond count, for progress and waits.
    virtual std::int64_t monotonicMs() = 0;
};

class IFolders
{
public:
    virtual ~IFolders() = default;
    // The folder that holds what the program looks for beside itself (samples,
    // pointer images, the skin), without a trailing "/": the executable's own
    // folder, or the shared data folder of an installed program.
    virtual QString programFolder() = 0;
    // The desktop folder as the desktop reports it; "" when it reports none.
    virtual QString desktopLocation() = 0;
    // The user's pictures folder (XDG_PICTURES_DIR); "" when none is known.
    virtual QString picturesLocation() { return QString(); }
    // The value of an environment variable, read afresh; "" when unset.
    virtual QString environment(const char *name) = 0;
    // Full path of a program found on PATH, or "".
    virtual QString findExecutable(const QString &name) = 0;
};

// "Yield to the window system": lets pending window events run.
class IEventPump
{
public:
    virtual ~IEventPump() = default;
    virtual void yield() = 0;
};

// The set of platform services one main window works with.
struct Platform {
    IMessageBox &messageBox;
    IInputPrompt &inputPrompt;
    IFileDialog &fileDialog;
    IFolderPicker &folderPicker;
    ISettingsStore &settings;
    IDesktop &desktop;
    IRandom &random;
    IClock &clock;
    IFolders &folders;
    IEventPump &events;
};

} // namespace velmora
