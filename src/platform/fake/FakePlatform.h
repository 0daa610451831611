/*
 * Scriptable fakes of each platform service for tests: every call is recorded in public lists, and
 * each answer is taken from a public queue the test fills, or from a fixed default once that queue
 * is empty. Optional hooks (onShow, onYield) run inside a call, so a test can act in the middle of
 * the code under test. FakePlatform owns one of each fake and builds a Platform that refers to
 * them, so code under test gets the same Platform it gets from the real services.
 */
#pragma once

// Scriptable stand-ins for the platform services. Tests queue the answers a
// dialog gives and inspect what was shown.

#include <QDir>
#include <QMap>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/ErrorReport.h"
#include "platform/Platform.h"

namespace velmora::fake
{

struct ShownMessage {
    QString title;
    QString text;
    MessageIcon icon;
    MessageButtons buttons;
    QString details;          // "" unless shown with details
    bool detailsOpen = false; // the details were open as the box appeared
};

class FakeMessageBox : public IMessageBox
{
public:
    MessageAnswer show(const QString &title, const QString &text, MessageIcon icon,
                       MessageButtons buttons) override
    {
        // The details are left empty and closed, so entries from show and showDetailed share one
        // list in call order.
        shown.push_back({title, text, icon, buttons, QString(), false});
        // The hook runs after the entry is recorded, so it can read shown.back() or queue more
        // answers before this call dequeues one.
        if (onShow)
            onShow(shown.back());
        if (!answers.isEmpty())
            return answers.dequeue();
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    void showDetailed(const QString &title, const QString &text, const QString &details,
                      DetailsView view) override
    {
        // A detailed box is recorded with no icon and an Ok button, the same kind of box the real
        // detailed dialog builds.
        shown.push_back({title, text, MessageIcon::None, MessageButtons::Ok, details,
                         view == DetailsView::Open});
        if (onShow)
            onShow(shown.back());
        // A detailed box also uses up a queued answer and discards it, so queued answers stay in
        // step with the order the boxes appear.
        if (!answers.isEmpty())
            answers.dequeue();
    }
    // The texts come in the order the boxes were shown.
    QStringList texts() const
    {
        QStringList out;
        for (const auto &m : shown)
            out << m.text;
        return out;
    }

    std::vector<ShownMessage> shown;
    QQueue<MessageAnswer> answers; // default: Ok, or No for a question
    std::function<void(const ShownMessage &)> onShow;
};

class FakeInputPrompt : public IInputPrompt
{
public:
    struct Asked {
        QString title, prompt, defaultAnswer;
    };
    QString ask(const QString &title, const QString &prompt, const QString &defaultAnswer) override
    {
        asked.push_back({title, prompt, defaultAnswer});
        return answers.isEmpty() ? QString() : answers.dequeue(); // "" = cancelled
    }
    std::vector<Asked> asked;
    QQueue<QString> answers;
};

class FakeFileDialog : public IFileDialog
{
public:
    QStringList openFiles(const QString &title, const QString &filter) override
    {
        titles << title;
        filters << filter;
        // An empty list when nothing is queued, which is what a cancelled file dialog gives.
        return answers.isEmpty() ? QStringList() : answers.dequeue();
    }
    // One title and one filter are appended for each call, so the two lists stay the same length.
    QStringList titles, filters;
    QQueue<QStringList> answers;
};

class FakeFolderPicker : public IFolderPicker
{
public:
    struct Asked {
        QString title, initialFolder;
    };
    QString browse(const QString &title, const QString &initialFolder) override
    {
        asked.push_back({title, initialFolder});
        // Empty when nothing is queued, the answer for a cancelled picker.
        return answers.isEmpty() ? QString() : answers.dequeue();
    }
    std::vector<Asked> asked;
    QQueue<QString> answers;
};

class FakeSettingsStore : public ISettingsStore
{
public:
    QString read(const QString &key, const QString &defaultValue) override
    {
        // The failure is checked before the lookup, so even keys that are present throw.
        if (failReads)
            throw VelmoraError(QStringLiteral("The settings store refused the read"));
        // A key stored with an empty value returns that empty value, not the default.
        return values.contains(key) ? values.value(key) : defaultValue;
    }
    void write(const QString &key, const QString &value) override
    {
        // A refused write changes neither values nor writes.
        if (failWrites)
            throw VelmoraError(QStringLiteral("The settings store refused the write"));
        values.insert(key, value);
        // Every write appends its key, repeats included, so a test can count the writes to a key.
        writes << key;
    }
    QMap<QString, QString> values;
    QStringList writes;
    bool failReads = false;
    bool failWrites = false;
};

class FakeDesktop : public IDesktop
{
public:
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        // Always reports success.
        return true;
    }
    bool openFolder(const QString &path) override
    {
        folders << path;
        return true;
    }
    QList<QUrl> urls;
    QStringList folders;
};

class FakeRandom : public IRandom
{
public:
    // Seeds are only recorded; they have no effect on what next returns.
    void seed(std::uint32_t value) override { seeds.push_back(value); }
    // 0.0 when no value is queued.
    double next() override { return values.isEmpty() ? 0.0 : values.dequeue(); }
    std::vector<std::uint32_t> seeds;
    QQueue<double> values;
};

class FakeClock : public IClock
{
public:
    int secondsSinceMidnight() override { return seconds; }
    std::int64_t monotonicMs() override { return ms; }
    // Time moves only when a test sets these fields.
    int seconds = 0;
    std::int64_t ms = 0;
};

class FakeFolders : public IFolders
{
public:
    QString programFolder() override { return program; }
    QString desktopLocation() override { return desktop; }
    QString picturesLocation() override { return pictures; }
    // Names with no entry return an empty QString.
    QString environment(const char *name) override { return env.value(QLatin1String(name)); }
    QString findExecutable(const QString &name) override { return executables.value(name); }
    QString program;
    QString desktop;
    QString pictures;
    QMap<QString, QString> env;
    QMap<QString, QString> executables;
};

class FakeEventPump : public IEventPump
{
public:
    void yield() override
    {
        // The count goes up before the hook runs, so the hook sees this yield included.
        ++yields;
        if (onYield)
            onYield();
    }
    int yields = 0;
    std::function<void()> onYield;
};

// All fakes together, with the Platform view of them.
struct FakePlatform {
    FakeMessageBox messageBox;
    FakeInputPrompt inputPrompt;
    FakeFileDialog fileDialog;
    FakeFolderPicker folderPicker;
    FakeSettingsStore settings;
    FakeDesktop desktop;
    FakeRandom random;
    FakeClock clock;
    FakeFolders folders;
    FakeEventPump events;
    // Declared after every fake, so all of them are constructed before the Platform is bound to
    // them.
    Platform platform{messageBox, inputPrompt, fileDialog, folderPicker, settings,
                      desktop,    random,      clock,      folders,      events};
};

} // namespace velmora::fake
