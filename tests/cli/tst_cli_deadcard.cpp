// The command line on photos from a memory card that stops answering once the
// run has begun (its exFAT FUSE daemon stopped): it ends within about the read
// limit, with the photos it could not reach named and exit status 1, and the
// photos on the disk copied.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTest>

#include <unistd.h>

#include "cli/CommandLine.h"
#include "platform/fake/FakePlatform.h"
#include "support/FakeTagReader.h"
#include "support/TestMounts.h"

using namespace velmora;
using namespace velmora::test;

class TestCliDeadCard : public QObject
{
    Q_OBJECT
private slots:
    void namesTheFilesItCouldNotReach()
    {
        // Skipped, not failed, when the exFAT mount cannot be made; the reason comes from the
        // mount itself.
        auto card = TestMount::exfat(16);
        if (!card->ok())
            QSKIP(qPrintable(card->skipReason()));
        // Root is needed to stop the daemon, and a pid of zero or less means there is none to
        // stop.
        if (::geteuid() != 0 || card->daemonPid() <= 0)
            QSKIP("stopping the card's FUSE daemon needs root");
        QTemporaryDir disk;
        QVERIFY(QDir(disk.path()).mkpath(QStringLiteral("out")));
        FakeTagReader reader;
        QStringList paths;
        // Card and disk files alternate, with c1 first; the expected output below names the two
        // unreached card files in this same order.
        for (const QString &path :
             {card->path() + QStringLiteral("/c1.jpg"), disk.path() + QStringLiteral("/d1.jpg"),
              card->path() + QStringLiteral("/c2.jpg"), disk.path() + QStringLiteral("/d2.jpg")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path.toUtf8());
            file.close();
            const QString name = QFileInfo(path).completeBaseName();
            // The table gives each path a Model equal to its base name, so d1.jpg reads Model "d1"
            // and is copied as d1.jpg, the name the final folder listing expects.
            reader.tagDumps.insert(path, Listing({{"Model", qPrintable(name)}}));
            paths << path;
        }
        // The card stops answering as the run reads its first file.
        std::unique_ptr<StoppedProcess> stopped;
        // Called on each read; only the first call creates the StoppedProcess, and later reads
        // find it set and leave it alone.
        reader.onRead = [&](const QString &) {
            if (!stopped)
                stopped = std::make_unique<StoppedProcess>(card->daemonPid());
        };
        const QString output = disk.path() + QStringLiteral("/out");
        const cli::Request request =
            cli::ParseArguments(QStringList{QStringLiteral("--output"), output,
                                            QStringLiteral("--tag"), QStringLiteral("Model"),
                                            QStringLiteral("--read-timeout"), QStringLiteral("2")} +
                                paths);
        // A parse failure shows here rather than as a wrong status further down.
        QCOMPARE(int(request.mode), int(cli::Request::Mode::Rename));
        fake::FakeEventPump events;
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        cli::Services services{events, reader, out, err};
        QElapsedTimer clock;
        clock.start();
        const int status = cli::Run(request, services);
        const qint64 took = clock.elapsed();
        // Dropped as soon as Run returns, so the StoppedProcess does not last through the checks
        // below.
        stopped.reset();

        QCOMPARE(status, cli::kExitNotAll);
        // With a 2 second read limit the run must wait at least one full limit; staying under 3.9
        // seconds rules out waiting the full 2 seconds once for each of the two card files, which
        // would take 4 seconds or more.
        QVERIFY2(took >= 2000 && took < 3900, qPrintable(QString::number(took)));
        const QString reason = QStringLiteral(": its file system did not answer within 2 seconds");
        // Both card files carry the same reason, and the summary counts all four listed files: 2
        // copied from the disk, 2 not copied.
        QCOMPARE(outText, QStringLiteral("2 files were not copied:\n  ") + paths[0] + reason +
                              QStringLiteral("\n  ") + paths[2] + reason +
                              QStringLiteral("\nSummary: 4 files: 2 copied, 2 not copied.\n"));
        QCOMPARE(QDir(output).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("d1.jpg"), QStringLiteral("d2.jpg")}));
    }
};

QTEST_GUILESS_MAIN(TestCliDeadCard)
#include "tst_cli_deadcard.moc"
