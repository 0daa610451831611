#pragma once

#include <QElapsedTimer>
#include <QIcon>

#include <memory>
#include <random>

#include "platform/Platform.h"
#include "platform/qt/QtSettingsStore.h"

class QMessageBox;
class QWidget;

namespace velmora
{

// The message box that QtMessageBox shows, built but not shown, so that its
// construction can be checked without a modal loop. It always fits on the
// screen: `details` go into the box's scrollable details area, sized for the
// screen, and a notice whose text is too long to fit keeps its first paragraph
// as the text and puts the rest at the top of the details. With
// DetailsView::Open that area opens as soon as the box is shown.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget *parent, const QString &title,
                                             const QString &text, MessageIcon icon,
                                             MessageButtons buttons, const QString &details,
                                             DetailsView view = DetailsView::Folded);

class QtMessageBox : public IMessageBox
{
public:
    explicit QtMessageBox(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                       MessageButtons buttons) override;
    void showDetailed(const QString &title, const QString &text, const QString &details,
                      DetailsView view) override;

private:
    QWidget *m_parent;
};

class QtInputPrompt : public IInputPrompt
{
public:
    explicit QtInputPrompt(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    QString ask(const QString &title, const QString &prompt, const QString &defaultAnswer) override;

private:
    QWidget *m_parent;
};

class QtFileDialog : public IFileDialog
{
public:
    explicit QtFileDialog(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    QStringList openFiles(const QString &title, const QString &filter) override;

private:
    QWidget *m_parent;
};

class QtFolderPicker : public IFolderPicker
{
public:
    explicit QtFolderPicker(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    QString browse(const QString &title, const QString &initialFolder) override;

private:
    QWidget *m_parent;
};

class QtDesktop : public IDesktop
{
public:
    bool openUrl(const QUrl &url) override;
    bool openFolder(const QString &path) override;
};

class QtRandom : public IRandom
{
public:
    void seed(std::uint32_t value) override { m_engine.seed(value); }
    double next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine); }

private:
    std::mt19937 m_engine{std::random_device{}()};
};

class QtClock : public IClock
{
public:
    QtClock() { m_timer.start(); }
    int secondsSinceMidnight() override;
    std::int64_t monotonicMs() override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

// The folder of the files the program looks for beside itself (samples, pointer
// images, the skin): the executable's own folder, or PREFIX/share/velmora when
// the program is installed in PREFIX/bin and that folder exists.
QString ProgramDataFolder(const QString &executableFolder);

class QtFolders : public IFolders
{
public:
    QString programFolder() override;
    QString desktopLocation() override;
    QString picturesLocation() override;
    QString environment(const char *name) override;
    QString findExecutable(const QString &name) override;
};

class QtEventPump : public IEventPump
{
public:
    void yield() override;
};

// The real services of one desktop session.
struct QtPlatform {
    QtMessageBox messageBox;
    QtInputPrompt inputPrompt;
    QtFileDialog fileDialog;
    QtFolderPicker folderPicker;
    QtSettingsStore settings;
    QtDesktop desktop;
    QtRandom random;
    QtClock clock;
    QtFolders folders;
    QtEventPump events;
    Platform platform{messageBox, inputPrompt, fileDialog, folderPicker, settings,
                      desktop,    random,      clock,      folders,      events};

    // Dialogs are modal to the main window once it exists.
    void setDialogParent(QWidget *parent)
    {
        messageBox.setParent(parent);
        inputPrompt.setParent(parent);
        fileDialog.setParent(parent);
        folderPicker.setParent(parent);
    }
};

} // namespace velmora
