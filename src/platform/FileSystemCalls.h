#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora
{

// One line of the kernel's list of mounts (/proc/self/mountinfo), its octal
// escapes ("\040") undone.
struct MountInfoLine {
    QByteArray device; // "MAJOR:MINOR"
    QString point;     // where it is mounted, clean
    QByteArray type;   // "ext4", "fuseblk", "fuse.exfat"...
    QByteArray source; // "/dev/loop0"...
};
// The lines of a text in the form of /proc/self/mountinfo; malformed lines are
// left out.
std::vector<MountInfoLine> ParseMountInfo(const QByteArray &text);
// This process's mounts now; none when the list cannot be read.
std::vector<MountInfoLine> CurrentMountInfo();

// Which mounted file system each path is on, from the kernel's list of mounts
// (/proc/self/mountinfo) read once: the mount point that is the longest prefix
// of the path made absolute and clean. Telling never touches the file systems
// themselves, so it answers for one that has stopped answering.
class MountTable
{
public:
    // Knows only "/".
    MountTable();
    // The mounts of this process now; "/" alone when the list cannot be read.
    static MountTable current();
    // The mounts of a text in the form of /proc/self/mountinfo.
    static MountTable fromMountInfo(const QByteArray &text);

    // The mount point `path` is on ("/" at least). A relative path is taken
    // from the current folder; ".." is resolved by its text, not by links.
    QString mountOf(const QString &path) const;

private:
    QStringList m_points; // longest first
};

// How a call made through FileSystemCalls ended.
enum class CallEnd {
    Done,        // the call returned
    Unreachable, // a file system it needs did not answer before: not made
    TimedOut,    // it did not return within the limit and was left behind
    Stopped,     // the stop asked for went first; it was left behind
};

// Runs calls that touch files (a status, an open, a folder listing) on a
// thread of their own, each for at most a time limit, while the window's events
// go on (ActionWait): a file system that stops answering (a memory card pulled
// out, a FUSE daemon that hangs) neither stops the window nor hangs the action.
// A call not returned within the limit is left behind, never waited for, and
// the file system it was in is taken as not answering: later calls that need it
// are not made (Unreachable), so a dead card costs one limit, not one per file.
// Calls on other file systems go on.
//
// A call left behind may wake up at any time later, also after this object and
// the action are gone: it must own whatever it touches (copies, shared
// pointers) and reach nothing else.
class FileSystemCalls
{
public:
    // `limitMs` for each call; `stop` is asked while a call is waited for.
    explicit FileSystemCalls(int limitMs, std::function<bool()> stop = {},
                             MountTable mounts = MountTable::current());
    // A thread still inside a call is left to itself; an idle one is ended.
    ~FileSystemCalls();
    FileSystemCalls(const FileSystemCalls &) = delete;
    FileSystemCalls &operator=(const FileSystemCalls &) = delete;

    int limitMs() const { return m_limitMs; }

    // Makes `call`, which touches `paths` (files or folders), and waits for it.
    // When it does not return in time, the file system of the path it named last
    // with TouchingPath is taken as not answering, or else those of all `paths`.
    CallEnd run(const QStringList &paths, std::function<void()> call);

    // run() for a call with a result: the result when it returned, else nullopt
    // and `end` (when given) says why.
    template <class R>
    std::optional<R> result(const QStringList &paths, std::function<R()> call,
                            CallEnd *end = nullptr)
    {
        auto out = std::make_shared<std::optional<R>>();
        const CallEnd how = run(paths, [out, call = std::move(call)] { *out = call(); });
        if (end)
            *end = how;
        if (how != CallEnd::Done)
            return std::nullopt;
        return std::move(*out);
    }

    // result(), for work that may as well be left undone (reading ahead): the
    // call is waited for a moment only, without the window's events. nullopt
    // when it did not return by then (it is left behind, and its file system is
    // not tried quickly again; run() and result() still wait for it up to the
    // limit), when its file system was found slow or not answering before, or
    // when another call is being waited for.
    template <class R>
    std::optional<R> quickResult(const QStringList &paths, std::function<R()> call)
    {
        auto out = std::make_shared<std::optional<R>>();
        if (run(
                paths, [out, call = std::move(call)] { *out = call(); }, true) != CallEnd::Done)
            return std::nullopt;
        return std::move(*out);
    }

    // Whether no file system `path` needs has been found not answering.
    bool reachable(const QString &path) const;
    // Whether none has been found not answering or slow to answer a quick call.
    bool quicklyReachable(const QString &path) const;
    // Why a file on a file system that did not answer is given up: "`whose`
    // file system did not answer within N seconds".
    QString noAnswerReason(const QString &whose = QStringLiteral("its")) const;
    // The mount points found not answering so far.
    const QSet<QString> &deadMounts() const { return m_dead; }

private:
    CallEnd run(const QStringList &paths, std::function<void()> call, bool quick);
    void abandon();
    static void retire(std::shared_ptr<struct FileSystemCallThread> worker);

    int m_limitMs;
    std::function<bool()> m_stop;
    MountTable m_mounts;
    QSet<QString> m_dead;
    QSet<QString> m_slow; // mounts a quick call found slow
    bool m_busy = false;  // a call is being waited for, with events running
    std::shared_ptr<struct FileSystemCallThread> m_worker;
};

// Inside a call made by FileSystemCalls: the call is about to touch `path`,
// so that file system is the one to blame if it does not return. Does nothing
// on any other thread.
void TouchingPath(const QString &path);

} // namespace velmora
