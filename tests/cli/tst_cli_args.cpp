// The command line's argument rules: what each form of the arguments asks for,
// and which forms are refused before anything runs.

#include <QTest>

#include "cli/CommandLine.h"

using velmora::cli::ParseArguments;
using velmora::cli::Request;
using Mode = velmora::cli::Request::Mode;

// Each test hands ParseArguments the arguments without the program name and checks the fields of
// the Request it returns.
class TestCliArguments : public QObject
{
    Q_OBJECT

private slots:
    void modes_data()
    {
        // The mode is stored as an int and compared against int(request.mode).
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("paths");

        QTest::newRow("no arguments open the window")
            << QStringList{} << int(Mode::Window) << QStringList{};
        QTest::newRow("paths open the window with them listed")
            << QStringList{"a.jpg", "folder/"} << int(Mode::Window)
            << QStringList{"a.jpg", "folder/"};
        // --help decides the mode even when it comes after --output and its value, and the paths
        // stay empty.
        QTest::newRow("--help wins over everything")
            << QStringList{"--output", "x", "--help"} << int(Mode::Help) << QStringList{};
        QTest::newRow("-h") << QStringList{"-h"} << int(Mode::Help) << QStringList{};
        QTest::newRow("--version")
            << QStringList{"--version"} << int(Mode::Version) << QStringList{};
        QTest::newRow("--list-tags with a folder")
            << QStringList{"--list-tags", "photos"} << int(Mode::ListTags) << QStringList{"photos"};
        // A rename needs --output, at least one --tag, and a path.
        QTest::newRow("a rename") << QStringList{"--output", "out", "--tag", "Model", "a.jpg"}
                                  << int(Mode::Rename) << QStringList{"a.jpg"};
        // "--" ends the options, so the next argument is a path even though it starts with dashes.
        QTest::newRow("a path that looks like an option after --")
            << QStringList{"--list-tags", "--", "--odd name.jpg"} << int(Mode::ListTags)
            << QStringList{"--odd name.jpg"};
    }
    // Every accepted form must leave the error text empty.
    void modes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(QStringList, paths);
        const Request request = ParseArguments(arguments);
        QCOMPARE(int(request.mode), mode);
        QCOMPARE(request.paths, paths);
        QVERIFY(request.error.isEmpty());
    }

    void renameRequest()
    {
        // Options and paths may be mixed in any order. Repeated --tag values collect in the order
        // given.
        const Request request =
            ParseArguments({"--tag", "Date/Time Original", "--extension", ".JPG", "--output",
                            "/out", "--tag", "Model", "--dry-run", "a", "b"});
        QCOMPARE(int(request.mode), int(Mode::Rename));
        QCOMPARE(request.tags, (QStringList{"Date/Time Original", "Model"}));
        // The leading dot is dropped and the case is kept: ".JPG" becomes "JPG".
        QCOMPARE(request.extension, QStringLiteral("JPG"));
        QCOMPARE(request.output, QStringLiteral("/out"));
        QVERIFY(request.dryRun);
        QCOMPARE(request.paths, (QStringList{"a", "b"}));
        QVERIFY(!request.json);
        QVERIFY(!request.quiet);
        // --json and --quiet can be given together with a rename.
        const Request quiet =
            ParseArguments({"--output", "o", "--tag", "M", "--json", "--quiet", "a"});
        QCOMPARE(int(quiet.mode), int(Mode::Rename));
        QVERIFY(quiet.json);
        QVERIFY(quiet.quiet);
    }

    // --read-timeout SECONDS goes with a command; anything but one whole
    // number of seconds from 1 is refused.
    void readTimeout_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("seconds");
        const QStringList rename{"--output", "o", "--tag", "M", "a"};
        // readTimeoutSeconds is 0 when the flag is not given.
        QTest::newRow("not given: the default") << rename << int(Mode::Rename) << 0;
        QTest::newRow("a rename") << rename + QStringList{"--read-timeout", "2"}
                                  << int(Mode::Rename) << 2;
        QTest::newRow("--list-tags")
            << QStringList{"--list-tags", "--read-timeout", "5", "a"} << int(Mode::ListTags) << 5;
        // 0 is refused even though it is also the "not given" value.
        QTest::newRow("zero") << rename + QStringList{"--read-timeout", "0"} << int(Mode::Error)
                              << 0;
        QTest::newRow("not a whole number")
            << rename + QStringList{"--read-timeout", "1.5"} << int(Mode::Error) << 0;
        // Giving the flag twice is refused; the last value does not win.
        QTest::newRow("twice") << rename + QStringList{"--read-timeout", "2", "--read-timeout", "3"}
                               << int(Mode::Error) << 0;
        // Without --output or --list-tags the request is for the window, which takes no
        // --read-timeout.
        QTest::newRow("with the window")
            << QStringList{"--read-timeout", "2", "a"} << int(Mode::Error) << 0;
    }
    // For refused rows the seconds column is ignored, and the error text must name the flag.
    void readTimeout()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(int, seconds);
        const Request request = ParseArguments(arguments);
        QCOMPARE(int(request.mode), mode);
        if (mode == int(Mode::Error))
            QVERIFY2(request.error.contains(QLatin1String("--read-timeout")),
                     qPrintable(request.error));
        else
            QCOMPARE(request.readTimeoutSeconds, seconds);
    }

    void noCache_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("noCache");
        QTest::newRow("--list-tags uses the cache")
            << QStringList{"--list-tags", "a"} << int(Mode::ListTags) << false;
        // The flag is accepted before the mode's own flag as well as after it.
        QTest::newRow("--list-tags --no-cache")
            << QStringList{"--no-cache", "--list-tags", "a"} << int(Mode::ListTags) << true;
        QTest::newRow("a rename --no-cache")
            << QStringList{"--output", "o", "--tag", "M", "a", "--no-cache"} << int(Mode::Rename)
            << true;
    }
    void noCache()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(bool, noCache);
        const Request request = ParseArguments(arguments);
        QCOMPARE(int(request.mode), mode);
        QCOMPARE(request.noCache, noCache);
    }

    void namingChoices_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("onCollision");
        QTest::addColumn<QString>("whenMissing");
        // The defaults are "number" on a collision and "original" when a tag is missing.
        QTest::newRow("without flags: number and original, nothing is lost")
            << QStringList{} << "number"
            << "original";
        QTest::newRow("the window's choices")
            << QStringList{"--on-collision", "replace", "--when-missing", "dot"} << "replace"
            << "dot";
        QTest::newRow("both, as --flag=value")
            << QStringList{"--on-collision=skip", "--when-missing=original"} << "skip"
            << "original";
        QTest::newRow("when missing: skip") << QStringList{"--when-missing", "skip"} << "number"
                                            << "skip";
    }
    // Each row is wrapped in a minimal rename: --output o --tag M before the flags, and path a
    // after them.
    void namingChoices()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, onCollision);
        QFETCH(QString, whenMissing);
        const Request request =
            ParseArguments(QStringList{"--output", "o", "--tag", "M"} + flags + QStringList{"a"});
        QCOMPARE(int(request.mode), int(Mode::Rename));
        // The enum fields are compared as words through OnCollisionWord and WhenMissingWord.
        QCOMPARE(velmora::OnCollisionWord(request.naming.onCollision), onCollision);
        QCOMPARE(velmora::WhenMissingWord(request.naming.whenMissing), whenMissing);
    }

    void datesAndCompanions_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("dateFormat");
        QTest::addColumn<bool>("quickTimeUtc");
        QTest::addColumn<QString>("companions");
        // Defaults: an empty date format, QuickTime UTC off, and companions off.
        QTest::newRow("without flags: the defaults") << QStringList{} << "" << false << "off";
        QTest::newRow("a date format with blanks and a colon")
            << QStringList{"--date-format", "%Y-%m-%d %H:%M"} << "%Y-%m-%d %H:%M" << false << "off";
        // Through the "=" form, the value may start with "#".
        QTest::newRow("a format that starts with \"#\", as --flag=value")
            << QStringList{"--date-format=#%Y"} << "#%Y" << false << "off";
        // --quicktime-utc takes no value. --companions with no value means sidecars.
        QTest::newRow("video dates in local time, sidecars")
            << QStringList{"--quicktime-utc", "--companions"} << "" << true << "sidecars";
        QTest::newRow("--companions=raw")
            << QStringList{"--companions=raw"} << "" << false << "raw";
        // This flag is also accepted with a single leading dash.
        QTest::newRow("-companions=sidecars, one dash")
            << QStringList{"-companions=sidecars"} << "" << false << "sidecars";
    }
    void datesAndCompanions()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, dateFormat);
        QFETCH(bool, quickTimeUtc);
        QFETCH(QString, companions);
        const Request request =
            ParseArguments(QStringList{"--output", "o", "--tag", "M"} + flags + QStringList{"a"});
        QCOMPARE(request.error, QString());
        QCOMPARE(int(request.mode), int(Mode::Rename));
        QCOMPARE(request.naming.dateFormat, dateFormat);
        QCOMPARE(request.naming.quickTimeUtc, quickTimeUtc);
        QCOMPARE(velmora::CompanionsWord(request.naming.companions), companions);
        QCOMPARE(request.paths, QStringList{"a"});
    }

    void replacement_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("replaceUnsafe");
        // An empty replaceUnsafe means no replacement character is set.
        QTest::newRow("without the flag: off") << QStringList{} << "";
        QTest::newRow("\"_\"") << QStringList{"--replace-unsafe", "_"} << "_";
        QTest::newRow("\".\", as --flag=value") << QStringList{"--replace-unsafe=."} << ".";
        QTest::newRow("a blank") << QStringList{"--replace-unsafe", " "} << " ";
        // A character outside the basic plane counts as one character, although it takes two
        // QString units.
        QTest::newRow("one character of two UTF-16 units")
            << QStringList{"--replace-unsafe", QString::fromUtf8("\xf0\x9f\x93\xb7")}
            << QString::fromUtf8("\xf0\x9f\x93\xb7");
    }
    void replacement()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, replaceUnsafe);
        const Request request =
            ParseArguments(QStringList{"--output", "o", "--tag", "M"} + flags + QStringList{"a"});
        QCOMPARE(request.error, QString());
        QCOMPARE(int(request.mode), int(Mode::Rename));
        QCOMPARE(request.naming.replaceUnsafe, replaceUnsafe);
        QCOMPARE(request.paths, QStringList{"a"});
    }

    void folders_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("folders");
        QTest::addColumn<QString>("unknownFolder");
        // Without the flags, folders is empty and unknownFolder is "Unknown".
        QTest::newRow("without the flags: flat") << QStringList{} << ""
                                                 << "Unknown";
        QTest::newRow("a pattern") << QStringList{"--folders", "{Date/Time Original:%Y}/{Model}"}
                                   << "{Date/Time Original:%Y}/{Model}"
                                   << "Unknown";
        // --unknown-folder sets the name for the unknown folder in place of the "Unknown" default.
        QTest::newRow("with an unknown folder, as --flag=value")
            << QStringList{"--folders={Model}", "--unknown-folder=No model"} << "{Model}"
            << "No model";
    }
    void folders()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, folders);
        QFETCH(QString, unknownFolder);
        const Request request =
            ParseArguments(QStringList{"--output", "o", "--tag", "M"} + flags + QStringList{"a"});
        QCOMPARE(request.error, QString());
        QCOMPARE(int(request.mode), int(Mode::Rename));
        QCOMPARE(request.naming.folders, folders);
        QCOMPARE(request.naming.unknownFolder, unknownFolder);
    }
    // Each refusal names the flag and, for a pattern, what is wrong with it.
    void refusedFolders_data()
    {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QString>("said");
        QTest::newRow("an unclosed brace") << QStringList{"--folders", "{Model"} << "\"}\"";
        QTest::newRow("an empty tag name") << QStringList{"--folders", "a/{}"} << "no name";
        QTest::newRow("an empty level") << QStringList{"--folders", "a//{Model}"} << "empty level";
        QTest::newRow("a level \"..\"") << QStringList{"--folders", "../{Model}"} << "\"..\"";
        // "--folders=" with nothing after it is refused, unlike leaving the flag out entirely.
        QTest::newRow("an empty pattern") << QStringList{"--folders="} << "empty";
        QTest::newRow("--folders twice")
            << QStringList{"--folders", "{Model}", "--folders", "{Make}"} << "once";
        QTest::newRow("an empty unknown folder")
            << QStringList{"--folders", "{Model}", "--unknown-folder="} << "needs a name";
        QTest::newRow("an unknown folder with \"/\"")
            << QStringList{"--folders", "{Model}", "--unknown-folder", "a/b"} << "\"/\"";
        QTest::newRow("an unknown folder \"..\"")
            << QStringList{"--folders", "{Model}", "--unknown-folder", ".."} << "not a folder name";
        QTest::newRow("an unknown folder with a control character")
            << QStringList{"--folders", "{Model}", "--unknown-folder", "a\tb"}
            << "control character";
        QTest::newRow("--unknown-folder twice")
            << QStringList{"--folders", "{Model}", "--unknown-folder", "a", "--unknown-folder", "b"}
            << "once";
        // --unknown-folder on its own is refused, and the message names --folders.
        QTest::newRow("--unknown-folder without --folders")
            << QStringList{"--unknown-folder", "a"} << "--folders";
    }
    // Only the given fragment has to appear somewhere in the error text.
    void refusedFolders()
    {
        QFETCH(QStringList, flags);
        QFETCH(QString, said);
        const Request request =
            ParseArguments(QStringList{"--output", "o", "--tag", "M"} + flags + QStringList{"a"});
        QCOMPARE(int(request.mode), int(Mode::Error));
        QVERIFY2(request.error.contains(said), qPrintable(request.error));
    }

    // A path after "--" that looks like the flag is a path.
    void companionsLikePathAfterDoubleDash()
    {
        const Request request =
            ParseArguments({"--output", "o", "--tag", "M", "--", "--companions=raw"});
        QCOMPARE(int(request.mode), int(Mode::Rename));
        QCOMPARE(request.paths, QStringList{"--companions=raw"});
        // Companions stays Off because the argument after "--" was taken as a path, not as the
        // flag.
        QCOMPARE(request.naming.companions, velmora::Companions::Off);
    }

    // Each row must give Mode::Error with a non-empty message. The rows cover unknown flags,
    // missing values, repeats, flags that belong to another mode, and bad values.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"--colour", "a"};
        // --output is the last argument, so it has no value to take.
        QTest::newRow("option without its value") << QStringList{"a", "--output"};
        QTest::newRow("--list-tags without paths") << QStringList{"--list-tags"};
        QTest::newRow("--list-tags with --output")
            << QStringList{"--list-tags", "--output", "o", "a"};
        QTest::newRow("--tag without --output") << QStringList{"--tag", "Model", "a"};
        QTest::newRow("--dry-run without --output") << QStringList{"--dry-run", "a"};
        QTest::newRow("--output without --tag") << QStringList{"--output", "o", "a"};
        QTest::newRow("--output without paths") << QStringList{"--output", "o", "--tag", "M"};
        QTest::newRow("--output twice")
            << QStringList{"--output", "o", "--output", "p", "--tag", "M", "a"};
        QTest::newRow("--output= without a folder") << QStringList{"--output=", "--tag", "M", "a"};
        QTest::newRow("--extension twice") << QStringList{
            "--output", "o", "--tag", "M", "--extension", "jpg", "--extension", "tif", "a"};
        QTest::newRow("--extension with the window") << QStringList{"--extension", "jpg", "a"};
        QTest::newRow("--no-cache with the window") << QStringList{"--no-cache", "a"};
        QTest::newRow("--json with the window") << QStringList{"--json", "a"};
        QTest::newRow("--quiet with --list-tags") << QStringList{"--list-tags", "--quiet", "a"};
        QTest::newRow("--on-collision with an unknown choice")
            << QStringList{"--output", "o", "--tag", "M", "--on-collision", "rename", "a"};
        // Choice words are case-sensitive: "Skip" is refused where "skip" is accepted.
        QTest::newRow("--when-missing with a choice in other case")
            << QStringList{"--output", "o", "--tag", "M", "--when-missing", "Skip", "a"};
        QTest::newRow("--on-collision twice")
            << QStringList{"--output",       "o",      "--tag", "M", "--on-collision", "skip",
                           "--on-collision", "number", "a"};
        QTest::newRow("--on-collision with the window")
            << QStringList{"--on-collision", "number", "a"};
        QTest::newRow("--when-missing with --list-tags")
            << QStringList{"--list-tags", "--when-missing", "skip", "a"};
        QTest::newRow("--date-format with the window") << QStringList{"--date-format", "%Y", "a"};
        QTest::newRow("--companions with --list-tags")
            << QStringList{"--list-tags", "--companions", "a"};
        QTest::newRow("--date-format without a format")
            << QStringList{"--output", "o", "--tag", "M", "--date-format=", "a"};
        // A format containing a line break is refused.
        QTest::newRow("--date-format over two lines")
            << QStringList{"--output", "o", "--tag", "M", "--date-format", "%Y\n%m", "a"};
        QTest::newRow("--date-format that ExifTool cannot be handed")
            << QStringList{"--output", "o", "--tag", "M", "--date-format", "#$%Y", "a"};
        QTest::newRow("--companions= with an unknown choice")
            << QStringList{"--output", "o", "--tag", "M", "--companions=all", "a"};
        QTest::newRow("--replace-unsafe twice") << QStringList{
            "--output", "o", "--tag", "M", "--replace-unsafe", "_", "--replace-unsafe", "-", "a"};
        QTest::newRow("--replace-unsafe with the window")
            << QStringList{"--replace-unsafe", "_", "a"};
        QTest::newRow("--folders with the window") << QStringList{"--folders", "{Model}", "a"};
        QTest::newRow("--folders with --list-tags")
            << QStringList{"--list-tags", "--folders", "{Model}", "a"};
        // A bare --companions followed by --companions=raw still counts as giving the flag twice.
        QTest::newRow("--companions twice")
            << QStringList{"--output", "o", "--tag", "M", "--companions", "--companions=raw", "a"};
    }
    // The replacement is exactly one character a name can hold anywhere.
    void refusedReplacement_data()
    {
        QTest::addColumn<QString>("character");
        // Empty is refused both as a separate empty argument and as "--replace-unsafe=" with
        // nothing after it.
        QTest::newRow("none") << "";
        QTest::newRow("two characters") << "__";
        QTest::newRow("\"/\"") << "/";
        // QChar(0) makes a one-character string; a char literal would end at the NUL and give an
        // empty string instead.
        QTest::newRow("NUL") << QString(QChar(0));
        QTest::newRow("a control character") << "\x01";
        QTest::newRow("DEL") << "\x7f";
        // 0xDCE9 is how a lone non-UTF-8 byte decodes, and it is refused as a replacement.
        QTest::newRow("a byte that is not UTF-8") << QString(QChar(0xDCE9));
    }
    void refusedReplacement()
    {
        QFETCH(QString, character);
        const QStringList rename{"--output", "o", "--tag", "M"};
        // Each character is tried both as a separate argument and in the "=" form, and both must
        // be refused naming the flag.
        for (const QStringList &flags :
             {QStringList{"--replace-unsafe", character},
              QStringList{QStringLiteral("--replace-unsafe=") + character}}) {
            const Request request = ParseArguments(rename + flags + QStringList{"a"});
            QCOMPARE(int(request.mode), int(Mode::Error));
            QVERIFY2(request.error.contains(QLatin1String("--replace-unsafe")),
                     qPrintable(request.error));
        }
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        const Request request = ParseArguments(arguments);
        QCOMPARE(int(request.mode), int(Mode::Error));
        QVERIFY(!request.error.isEmpty());
    }
};

// Builds a main with a QCoreApplication that runs every test slot of TestCliArguments.
QTEST_GUILESS_MAIN(TestCliArguments)
#include "tst_cli_args.moc"
