#pragma once

// File systems made for one test: a tmpfs with the options a test needs
// (noexec, a tiny size), or an exFAT image on a loop device, mounted through
// FUSE the way a memory card is. Making one needs root (or password-less sudo)
// and the tools from exfatprogs and exfat-fuse; where any of that is missing
// the mount is not made and skipReason() says why, for QSKIP.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/types.h>
#include <unistd.h>

namespace velmora::test
{

class TestMount
{
public:
    // A tmpfs mounted with `options`, e.g. "noexec,size=1m".
    static std::unique_ptr<TestMount> tmpfs(const QString &options)
    {
        auto mount = std::unique_ptr<TestMount>(new TestMount);
        if (!mount->prepare())
            return mount;
        mount->mountWith({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                          QStringLiteral("-o"), options, QStringLiteral("tmpfs"), mount->m_point});
        return mount;
    }

    // A fresh exFAT file system of `megabytes` MiB in an image file, on a loop
    // device, mounted with exfat-fuse: letter case is kept in names but ignored
    // when they are looked up.
    static std::unique_ptr<TestMount> exfat(int megabytes = 32)
    {
        auto mount = std::unique_ptr<TestMount>(new TestMount);
        if (!mount->prepare())
            return mount;
        for (const char *tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
                !QFile::exists(QStringLiteral("/sbin/") + QLatin1String(tool))) {
                mount->m_skip = QStringLiteral("%1 is not installed (Debian: exfatprogs, "
                                               "exfat-fuse)")
                                    .arg(QLatin1String(tool));
                return mount;
            }
        }
        const QString image = mount->m_scratch.filePath(QStringLiteral("card.img"));
        if (!mount->makeImage(image, megabytes))
            return mount;
        QString out;
        if (!mount->run({QStringLiteral("mkfs.exfat"), image}, &out))
            return mount;
        if (!mount->run(
                {QStringLiteral("losetup"), QStringLiteral("-f"), QStringLiteral("--show"), image},
                &out))
            return mount;
        mount->m_loop = out.trimmed();
        if (!mount->mountWith({QStringLiteral("mount.exfat-fuse"), mount->m_loop, mount->m_point}))
            return mount;
        // Detaching a busy loop device only marks it: it goes when the file system
        // lets go of it, however the test ends.
        mount->run({QStringLiteral("losetup"), QStringLiteral("-d"), mount->m_loop}, &out);
        return mount;
    }

    // An ext2 file system whose writes never reach its disk: its image lies on a
    // tmpfs that is full, so files are made in memory as usual, but writing
    // them out fails and a flush (syncfs, fsync) reports an input/output error,
    // as a card pulled out too early would.
    static std::unique_ptr<TestMount> unflushable()
    {
        auto backing = tmpfs(QStringLiteral("size=4m"));
        if (!backing->ok())
            return backing;
        auto mount = std::unique_ptr<TestMount>(new TestMount);
        if (!mount->prepare())
            return mount;
        const QString image = backing->path() + QStringLiteral("/card.img");
        if (!mount->makeImage(image, 16))
            return mount;
        QString out;
        if (!mount->run(
                {QStringLiteral("mkfs.ext2"), QStringLiteral("-q"), QStringLiteral("-F"), image},
                &out))
            return mount;
        if (!mount->run(
                {QStringLiteral("losetup"), QStringLiteral("-f"), QStringLiteral("--show"), image},
                &out))
            return mount;
        mount->m_loop = out.trimmed();
        const bool mounted =
            mount->mountWith({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("ext2"),
                              mount->m_loop, mount->m_point});
        mount->run({QStringLiteral("losetup"), QStringLiteral("-d"), mount->m_loop}, &out);
        // Unmounted after the file system on it.
        mount->m_backing = std::move(backing);
        if (!mounted)
            return mount;
        QFile fill(mount->m_backing->path() + QStringLiteral("/fill"));
        if (!fill.open(QIODevice::WriteOnly)) {
            mount->m_skip = QStringLiteral("cannot fill the tmpfs under the image");
            return mount;
        }
        const QByteArray chunk(64 * 1024, '\0');
        while (fill.write(chunk) == chunk.size() && fill.flush()) {
        }
        return mount;
    }

    ~TestMount()
    {
        if (m_mounted) {
            QString out;
            for (int attempt = 0; attempt < 50; ++attempt) {
                if (run({QStringLiteral("umount"), m_point}, &out, /*quiet=*/true))
                    break;
                QThread::msleep(100);
            }
        }
    }
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;

    bool ok() const { return m_mounted; }
    QString skipReason() const { return m_skip; }
    // The mount point, without a trailing "/".
    QString path() const { return m_point; }

    // The process that serves the mount (the exfat-fuse daemon), found by the
    // mount point among its arguments; 0 when there is none.
    pid_t daemonPid() const
    {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &pid : pids) {
            bool number = false;
            const pid_t id = pid_t(pid.toLongLong(&number));
            if (!number || id == ::getpid())
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            if (!arguments.isEmpty() && arguments.first().contains("exfat") &&
                arguments.contains(QFile::encodeName(m_point)))
                return id;
        }
        return 0;
    }

private:
    TestMount() = default;

    // An empty image file of `megabytes` MiB; false, with the reason to skip, when
    // it cannot be made.
    bool makeImage(const QString &image, int megabytes)
    {
        QFile file(image);
        if (file.open(QIODevice::WriteOnly) && file.resize(qint64(megabytes) << 20))
            return true;
        m_skip = QStringLiteral("cannot make the image file");
        return false;
    }

    bool prepare()
    {
        if (!m_scratch.isValid()) {
            m_skip = QStringLiteral("no scratch folder");
            return false;
        }
        if (::geteuid() != 0) {
            QString out;
            if (QStandardPaths::findExecutable(QStringLiteral("sudo")).isEmpty() ||
                !runPlain({QStringLiteral("sudo"), QStringLiteral("-n"), QStringLiteral("true")},
                          &out)) {
                m_skip = QStringLiteral("mounting needs root or password-less sudo");
                return false;
            }
            m_sudo = true;
        }
        m_point = m_scratch.filePath(QStringLiteral("mnt"));
        QDir().mkpath(m_point);
        return true;
    }

    bool mountWith(const QStringList &command)
    {
        QString out;
        if (!run(command, &out))
            return false;
        m_mounted = true;
        if (m_sudo) // let the test (not root) write into the new file system
            run({QStringLiteral("chown"), QString::number(::getuid()), m_point}, &out);
        return true;
    }

    bool run(QStringList command, QString *out, bool quiet = false)
    {
        if (m_sudo)
            command.prepend(QStringLiteral("-n")), command.prepend(QStringLiteral("sudo"));
        if (runPlain(command, out))
            return true;
        if (!quiet && m_skip.isEmpty())
            m_skip = QStringLiteral("\"%1\" was refused: %2")
                         .arg(command.join(QLatin1Char(' ')), out->trimmed());
        return false;
    }

    static bool runPlain(const QStringList &command, QString *out)
    {
        QProcess process;
        QStringList env = QProcess::systemEnvironment();
        env << QStringLiteral("PATH=") + qEnvironmentVariable("PATH") +
                   QStringLiteral(":/usr/sbin:/sbin");
        process.setEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            *out = QStringLiteral("no answer within a minute");
            return false;
        }
        *out = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    std::unique_ptr<TestMount> m_backing; // what an unflushable() image lies on
    QTemporaryDir m_scratch;
    QString m_point;
    QString m_loop;
    QString m_skip;
    bool m_sudo = false;
    bool m_mounted = false;
};

// Stops a process (SIGSTOP) for as long as it lives, at most `atMostMs`, and
// lets it go on (SIGCONT) however the test ends: a FUSE daemon stopped so stops
// answering for its file system. The bound turns a test that would hang for
// good into one that fails on its time.
class StoppedProcess
{
public:
    explicit StoppedProcess(pid_t pid, int atMostMs = 20000) : m_pid(pid)
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGSTOP);
        m_bound = std::thread([this, atMostMs] {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::milliseconds(atMostMs), [this] { return m_over; });
            ::kill(m_pid, SIGCONT);
        });
    }
    ~StoppedProcess()
    {
        if (m_pid <= 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_cv.notify_all();
        m_bound.join();
    }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

private:
    pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_over = false;
    std::thread m_bound;
};

} // namespace velmora::test
