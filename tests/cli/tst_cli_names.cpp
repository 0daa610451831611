// Names that are not valid UTF-8, as old archives copied from another system's
// code page hold them: the folder walk lists them with their bytes, and the real
// program reads, plans and copies them, from a folder and from its own
// arguments, while the sources stay as they were.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>
#include <sys/stat.h>

#include "base/FileNames.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "platform/fake/FakePlatform.h"
#include "support/RawNames.h"
#include "support/TaggedJpegs.h"
#include "support/TestMounts.h"

using namespace velmora;

namespace
{

// The archive below a folder, by the bytes of the names: relative path and the
// capture time written into it ("" for a file without one).
struct ArchiveFile {
    QByteArray relative;
    QByteArray taken;
};
const std::vector<ArchiveFile> kArchive{
    {"caf\xe9.jpg", "2003:01:02 03:04:05"},                 // Latin-1
    {"\xff\xfe \xed\xb2\x80.jpg", "2003:01:02 03:04:06"},   // no UTF-8 at all
    {"\xc9t\xe9 2003/na\xefve.JPG", "2003:01:02 03:04:07"}, // in a Latin-1 folder
    {"\xc9t\xe9 2003/sans date \xe9.jpg", ""},              // keeps its name
    {"\xc3\xa9t\xc3\xa9.jpg", "2003:01:02 03:04:08"},       // valid UTF-8, for comparison
};
const QByteArray kLatinFolder = "\xc9t\xe9 2003";

struct Source {
    QByteArray content;
    struct timespec modified {
    };
};

// Every file of `folder` (one level) by its name's bytes, with its content.
std::map<QByteArray, QByteArray> filesIn(const QByteArray &folder)
{
    std::map<QByteArray, QByteArray> files;
    for (const QString &name : NamesInFolder(DecodeFileName(folder)))
        files[EncodeFileName(name)] = test::ReadRawFile(folder + '/' + EncodeFileName(name));
    return files;
}

} // namespace

class TestCliNames : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QByteArray m_rootBytes;
    QString m_exiftool;
    std::map<QByteArray, Source> m_sources; // by the relative path's bytes

    QByteArray at(const QByteArray &relative) const { return m_rootBytes + '/' + relative; }

    // Writes the archive below `folder` (bytes): small JPEGs, each its own
    // picture, tagged by ExifTool under a plain name and then given its name.
    void makeArchive(const QByteArray &folder)
    {
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QCOMPARE(::mkdir((folder + '/' + kLatinFolder).constData(), 0755), 0);
        for (size_t i = 0; i < kArchive.size(); ++i) {
            const QString plain = m_root.filePath(QStringLiteral("plain-%1.jpg").arg(i));
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(int(i) * 60, 200, 200));
            QVERIFY(image.save(plain, "JPG"));
            QStringList tags{QStringLiteral("-Make=Maker %1").arg(i)};
            if (!kArchive[i].taken.isEmpty())
                tags << QStringLiteral("-DateTimeOriginal=") +
                            QString::fromLatin1(kArchive[i].taken);
            QVERIFY(bench::WriteTags(m_exiftool, plain, tags));
            const QByteArray path = folder + '/' + kArchive[i].relative;
            QCOMPARE(::rename(QFile::encodeName(plain).constData(), path.constData()), 0);
        }
    }

    void rememberSources(const QByteArray &folder)
    {
        m_sources.clear();
        for (const ArchiveFile &file : kArchive) {
            struct stat st {
            };
            QCOMPARE(::stat((folder + '/' + file.relative).constData(), &st), 0);
            m_sources[file.relative] = {test::ReadRawFile(folder + '/' + file.relative),
                                        st.st_mtim};
        }
    }

    void verifySourcesUntouched(const QByteArray &folder)
    {
        for (const auto &[relative, source] : m_sources) {
            struct stat st {
            };
            QCOMPARE(::stat((folder + '/' + relative).constData(), &st), 0);
            QCOMPARE(test::ReadRawFile(folder + '/' + relative), source.content);
            QCOMPARE(st.st_mtim.tv_sec, source.modified.tv_sec);
            QCOMPARE(st.st_mtim.tv_nsec, source.modified.tv_nsec);
        }
    }

    // Runs the real program through the shell, so that its arguments can hold
    // any bytes: each argument is a printf format ("\351" for the byte 0xE9).
    int runProgram(const QStringList &formats, QString *err, QString *out = nullptr)
    {
        // "x" on both sides: printf takes no format for an option, and $(...)
        // would drop trailing line breaks.
        const QString script =
            QStringLiteral("program=\"$0\"; count=$#\n"
                           "for format do\n"
                           "  argument=$(printf \"x${format}x\"); argument=${argument#x}\n"
                           "  set -- \"$@\" \"${argument%x}\"\n"
                           "done\n"
                           "shift $count\n"
                           "exec \"$program\" \"$@\"\n");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("TEMP"), m_root.filePath(QStringLiteral("cli-temp")));
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("cli-home")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cli-cache")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), script, QStringLiteral(VELMORA_PROGRAM)} +
                          formats);
        if (!process.waitForFinished(120000))
            return -1;
        *err = QString::fromUtf8(process.readAllStandardError());
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The copies `output` should hold after a run over `files` of the archive:
    // one copy of each, the file without a capture time under its own name.
    void verifyCopies(const QByteArray &output, const std::vector<ArchiveFile> &files)
    {
        const std::map<QByteArray, QByteArray> copies = filesIn(output);
        QCOMPARE(copies.size(), files.size());
        std::multiset<QByteArray> copied;
        for (const auto &[name, content] : copies)
            copied.insert(content);
        for (const ArchiveFile &file : files) {
            const QByteArray &content = m_sources.at(file.relative).content;
            QCOMPARE(copied.count(content), size_t(1));
            if (file.taken.isEmpty()) {
                const QByteArray name = file.relative.mid(file.relative.lastIndexOf('/') + 1);
                QVERIFY2(copies.count(name) == 1, "the original name lost its bytes");
            }
        }
        // Each tagged file was read: its name is made from its capture time, and
        // such a name is valid UTF-8.
        size_t fromTags = 0;
        size_t tagged = 0;
        for (const ArchiveFile &file : files)
            tagged += file.taken.isEmpty() ? 0 : 1;
        for (const auto &[name, content] : copies) {
            Q_UNUSED(content);
            if (!name.startsWith("2003"))
                continue;
            ++fromTags;
            QCOMPARE(EncodeFileName(QString::fromUtf8(name)), name);
        }
        QCOMPARE(fromTags, tagged);
    }

private slots:
    void initTestCase()
    {
        m_exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (m_exiftool.isEmpty())
            QSKIP("ExifTool is not installed (scripts/deps.sh --test installs it)");
        QVERIFY(m_root.isValid());
        m_rootBytes = QFile::encodeName(m_root.path());
        for (const char *folder : {"cli-temp", "cli-home", "cli-cache"})
            QVERIFY(QDir(m_root.path()).mkpath(QLatin1String(folder)));
        makeArchive(at("archive"));
        rememberSources(at("archive"));
    }

    void cleanupTestCase()
    {
        if (!m_rootBytes.isEmpty())
            test::RemoveRawTree(m_rootBytes);
    }

    // The walk of "1. Add All Files In Folder" on an ext4 folder and on exFAT.
    void walkListsTheBytes_data()
    {
        QTest::addColumn<bool>("exfat");
        QTest::newRow("temporary folder") << false;
        QTest::newRow("exFAT memory card") << true;
    }

    void walkListsTheBytes()
    {
        QFETCH(bool, exfat);
        std::unique_ptr<test::TestMount> mount;
        QByteArray folder = at("archive");
        if (exfat) {
            mount = test::TestMount::exfat();
            if (!mount->ok())
                QSKIP(qPrintable(mount->skipReason()));
            folder = QFile::encodeName(mount->path()) + "/card";
            QCOMPARE(::mkdir(folder.constData(), 0755), 0);
            if (::mkdir((folder + '/' + kLatinFolder).constData(), 0755) != 0)
                QSKIP(qPrintable(QStringLiteral("exFAT takes no folder name that is not UTF-8 (%1)")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno)))));
            for (const ArchiveFile &file : kArchive)
                QCOMPARE(test::WriteRawFile(folder + '/' + file.relative,
                                            m_sources.at(file.relative).content),
                         0);
        }

        fake::FakeEventPump events;
        FileListModel list;
        const FolderTreeResult result =
            AddFolderTree(DecodeFileName(folder), QStringLiteral("*.jpg"), list, {events});
        QVERIFY(result.errors.empty());
        std::set<QByteArray> listed;
        for (int row = 0; row < list.count(); ++row) {
            const QString path = list.entries().at(row);
            const QByteArray bytes = EncodeFileName(path);
            listed.insert(bytes);
            QCOMPARE(test::ReadRawFile(bytes), m_sources.at(bytes.mid(folder.size() + 1)).content);
            // The list shows well-formed text, each byte that is not UTF-8 as
            // U+FFFD, and edits the path itself.
            const QString shown = list.data(list.index(row), Qt::DisplayRole).toString();
            QCOMPARE(QString::fromUtf8(shown.toUtf8()), shown);
            QCOMPARE(shown.contains(QChar::ReplacementCharacter),
                     QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
            QCOMPARE(list.data(list.index(row), Qt::EditRole).toString(), path);
        }
        std::set<QByteArray> expected;
        for (const ArchiveFile &file : kArchive)
            expected.insert(folder + '/' + file.relative);
        QCOMPARE(listed, expected);
        if (exfat)
            test::RemoveRawTree(folder);
    }

    // velmora --output on the folder: every file read, planned and copied.
    void programCopiesAFolder()
    {
        QString err;
        QCOMPARE(::mkdir(at("out-folder").constData(), 0755), 0);
        const int status =
            runProgram({QStringLiteral("--output"), QString::fromUtf8(at("out-folder")),
                        QStringLiteral("--tag"), QStringLiteral("Date/Time Original"),
                        QStringLiteral("--when-missing"), QStringLiteral("original"),
                        QStringLiteral("--no-cache"), QString::fromUtf8(at("archive"))},
                       &err);
        QVERIFY2(status == 0, qPrintable(err));
        verifyCopies(at("out-folder"), kArchive);
        verifySourcesUntouched(at("archive"));
    }

    // The same with the files, the folder and the output folder named on the
    // command line by their bytes.
    void programTakesTheArgumentBytes()
    {
        QString err;
        QCOMPARE(::mkdir(at("out \xe9").constData(), 0755), 0);
        const QString archive = QString::fromUtf8(at("archive"));
        const int status =
            runProgram({QStringLiteral("--output"), QString::fromUtf8(at("out \\351")),
                        QStringLiteral("--tag"), QStringLiteral("Date/Time Original"),
                        QStringLiteral("--when-missing"), QStringLiteral("original"),
                        QStringLiteral("--no-cache"), archive + QStringLiteral("/caf\\351.jpg"),
                        archive + QStringLiteral("/\\311t\\351 2003")},
                       &err);
        QVERIFY2(status == 0, qPrintable(err));
        verifyCopies(at("out \xe9"), {kArchive[0], kArchive[2], kArchive[3]});
        verifySourcesUntouched(at("archive"));
    }

    // A photo's sidecar is found by its name's bytes and copied beside it under
    // the photo's new name.
    void programCopiesACompanion()
    {
        const QByteArray folder = at("with-sidecar");
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        QCOMPARE(
            test::WriteRawFile(folder + "/caf\xe9.jpg", m_sources.at(kArchive[0].relative).content),
            0);
        QCOMPARE(test::WriteRawFile(folder + "/caf\xe9.xmp", "<x:xmpmeta/>"), 0);
        QCOMPARE(::mkdir(at("out-sidecar").constData(), 0755), 0);
        QString err;
        const int status =
            runProgram({QStringLiteral("--output"), QString::fromUtf8(at("out-sidecar")),
                        QStringLiteral("--tag"), QStringLiteral("Date/Time Original"),
                        QStringLiteral("--companions"), QStringLiteral("--no-cache"),
                        QString::fromUtf8(folder + "/caf\\351.jpg")},
                       &err);
        QVERIFY2(status == 0, qPrintable(err));
        const std::map<QByteArray, QByteArray> copies = filesIn(at("out-sidecar"));
        QCOMPARE(copies.size(), size_t(2));
        QByteArray photo = copies.begin()->first;
        QVERIFY2(photo.endsWith(".jpg"), photo.constData());
        photo.chop(4);
        QCOMPARE(copies.count(photo + ".xmp"), size_t(1));
        QCOMPARE(copies.at(photo + ".xmp"), QByteArray("<x:xmpmeta/>"));
    }

    // A memory card (exFAT) takes no name that is not UTF-8: the file that keeps
    // its original name is the one reported, the others are copied.
    void programReportsANameTheCardRefuses()
    {
        const auto mount = test::TestMount::exfat();
        if (!mount->ok())
            QSKIP(qPrintable(mount->skipReason()));
        const QByteArray output = QFile::encodeName(mount->path());
        QString err;
        QString out;
        const int status =
            runProgram({QStringLiteral("--output"), QString::fromUtf8(output),
                        QStringLiteral("--tag"), QStringLiteral("Date/Time Original"),
                        QStringLiteral("--when-missing"), QStringLiteral("original"),
                        QStringLiteral("--no-cache"), QString::fromUtf8(at("archive"))},
                       &err, &out);
        QCOMPARE(status, 1);
        const std::map<QByteArray, QByteArray> copies = filesIn(output);
        QCOMPARE(copies.size(), kArchive.size() - 1);
        // The files named below the heading, each with why.
        const QStringList notCopied =
            out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^  .*: ")));
        QCOMPARE(notCopied.size(), 1);
        QVERIFY2(notCopied.first().contains(QString::fromUtf8("sans date \xef\xbf\xbd.jpg")),
                 qPrintable(out));
        verifySourcesUntouched(at("archive"));
    }

    // The preview on the terminal shows the bytes that are not UTF-8 as U+FFFD.
    void previewShowsTheNamesReadably()
    {
        QString err;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("TEMP"), m_root.filePath(QStringLiteral("cli-temp")));
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("cli-home")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cli-cache")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELMORA_PROGRAM),
                      {QStringLiteral("--output"), QString::fromUtf8(at("out-folder")),
                       QStringLiteral("--tag"), QStringLiteral("Date/Time Original"),
                       QStringLiteral("--when-missing"), QStringLiteral("original"),
                       QStringLiteral("--dry-run"), QString::fromUtf8(at("archive"))});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        QVERIFY2(out.contains("sans date \xef\xbf\xbd.jpg"), out.constData());
        QCOMPARE(DecodeFileName(out), QString::fromUtf8(out)); // valid UTF-8 throughout
    }
};

QTEST_MAIN(TestCliNames)
#include "tst_cli_names.moc"
