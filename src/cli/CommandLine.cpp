#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "rename/RenameJobs.h"
#include "tags/ExifToolReader.h"
#include "tags/TagExtraction.h"
#include "tags/TagListModels.h"

namespace velmora::cli
{

namespace
{

QString tr(const char *text)
{
    return QString::fromUtf8(text);
}

// The window's message boxes, as a terminal shows them: error reports and
// refusals on stderr, the final report on stdout.
class TerminalMessageBox : public IMessageBox
{
public:
    explicit TerminalMessageBox(Services &services) : m_services(services) {}

    MessageAnswer show(const QString &title, const QString &text, MessageIcon,
                       MessageButtons buttons) override
    {
        if (title == QLatin1String(kErrorReportTitle)) {
            // The description is the report's first line; the rest names the
            // handler and asks for a screenshot, which means nothing here.
            m_services.err << "velmora: " << DisplayFileName(text.section(QLatin1Char('\n'), 0, 0))
                           << Qt::endl;
            ++m_errors;
        } else {
            m_notices.append(DisplayFileName(text));
        }
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    void showDetailed(const QString &, const QString &text, const QString &details) override
    {
        m_notices.append(DisplayFileName(text + QStringLiteral("\n\n") + details));
    }

    int errors() const { return m_errors; }
    const QStringList &notices() const { return m_notices; }

private:
    Services &m_services;
    QStringList m_notices;
    int m_errors = 0;
};

// The engine with the command line's services around it: the lists and state
// the actions work on, without a window.
struct Engine {
    explicit Engine(Services &s) : services(s), messageBox(s) {}
    Services &services;
    TerminalMessageBox messageBox;

    FileListModel fileList;
    PointerState pointer;
    ProgressState progress;
    ActionGate gate;
};

// Lists the paths as the window does for a drop: files as they are, folders
// walked for every file or for "*." + extension. False when a path is missing.
bool listPaths(const Request &request, Engine &engine)
{
    const QString pattern = request.extension.isEmpty() ? QStringLiteral("*.*")
                                                        : QStringLiteral("*.") + request.extension;
    const WalkServices walk{engine.services.events};
    for (const QString &path : AbsolutePaths(request.paths)) {
        if (IsRejectedPath(path)) {
            // Text that stands for no bytes names no file: this path alone is left out.
            engine.services.err << "velmora: the name cannot be used, left out: "
                                << DisplayFileName(path) << Qt::endl;
            continue;
        }
        if (!PathExists(path)) {
            engine.services.err << "velmora: no such file or folder: " << DisplayFileName(path)
                                << Qt::endl;
            return false;
        }
        if (IsFolder(path))
            ReportWalkErrors(
                engine.messageBox,
                AddFolderTree(path, pattern, engine.fileList, walk, request.output).errors);
        else
            engine.fileList.append(path);
    }
    return true;
}

void showProgress(Engine &engine)
{
    if (!engine.services.progressOnErr)
        return;
    QTextStream &err = engine.services.err;
    QObject::connect(&engine.progress, &ProgressState::textChanged, &engine.progress,
                     [&err](const QString &text) {
                         err << "\r\033[K"
                             << (text == QLatin1String("Progress Bar") ? QString() : text);
                         err.flush();
                     });
}

// The extraction job's progress on the engine's bar (shown on stderr by
// showProgress).
class BarExtractSink : public IExtractSink
{
public:
    explicit BarExtractSink(ProgressState &bar) : m_bar(bar) {}
    void starting(int index, int total, const QString &path) override
    {
        ShowReadingProgress(m_bar, index, total, path);
    }
    IProgressSink *waitBar() override { return &m_bar; }

private:
    ProgressState &m_bar;
};

// ExifTool's tag names, or nullopt after saying on stderr why there are none.
std::optional<TagNameIndex> loadTagNames(Engine &engine)
{
    try {
        return engine.services.tagNames();
    } catch (const VelmoraError &error) {
        engine.services.err << "velmora: "
                            << DisplayFileName(error.description().section(QLatin1Char('\n'), 0, 0))
                            << Qt::endl;
        return std::nullopt;
    }
}

// One line per tag, in the Possible Tags order: the name as the window lists
// it, the ExifTool name that --tag takes for it ("" when ExifTool knows none),
// and "N of M": how many of the M listed files have it; tab-separated.
int listTags(const Request &request, Engine &engine)
{
    if (!listPaths(request, engine))
        return kExitFailure;
    if (engine.fileList.count() == 0) {
        engine.services.err << "velmora: No files added." << Qt::endl;
        return kExitFailure;
    }
    showProgress(engine);
    BarExtractSink sink(engine.progress);
    const ExtractionResult result =
        RunExtractionJob(engine.fileList.entries(), engine.services.reader, sink, {});
    EndReadingProgress(engine.progress);
    if (!result.readerFailure.isEmpty()) {
        engine.services.err << "velmora: "
                            << DisplayFileName(
                                   result.readerFailure.section(QLatin1Char('\n'), 0, 0))
                            << Qt::endl;
        return kExitFailure;
    }
    std::optional<TagNameIndex> names;
    if (engine.services.tagNames)
        names = loadTagNames(engine); // without them the column stays empty
    // The order of the window's Possible Tags list.
    std::vector<TagCount> tags = result.tags;
    std::stable_sort(tags.begin(), tags.end(), [](const TagCount &a, const TagCount &b) {
        return PossibleTagModel::lessThan(a.name, b.name);
    });
    for (const TagCount &tag : tags)
        engine.services.out << tag.name << '\t'
                            << (names ? ExifToolNameOf(*names, tag.name) : QString()) << '\t'
                            << tag.files << " of " << result.total << '\n';
    engine.services.out.flush();
    return kExitOk;
}

// The --tag names as the window lists them, each taken as ExifTool's tag name
// or as a listed name (TagNames.h); false, with a message naming the nearest
// known names, when ExifTool knows one of them not, or cannot say.
bool resolveTags(const QStringList &typed, Engine &engine, QStringList *tags)
{
    if (!engine.services.tagNames) {
        *tags = typed;
        return true;
    }
    const std::optional<TagNameIndex> names = loadTagNames(engine);
    if (!names)
        return false;
    bool known = true;
    for (const QString &name : typed) {
        const TagResolution resolution = ResolveTagName(*names, name);
        if (resolution.description.isEmpty()) {
            engine.services.err << "velmora: "
                                << DisplayFileName(UnknownTagText(name, resolution.suggestions))
                                << Qt::endl;
            known = false;
        }
        tags->append(resolution.description);
    }
    return known;
}

// Errors the job went on past, on stderr.
class TerminalSink : public IRenameSink
{
public:
    explicit TerminalSink(Services &services) : m_services(services) {}
    void failed(JobStage, const QString &description) override
    {
        m_services.err << "velmora: " << DisplayFileName(description) << Qt::endl;
        ++m_errors;
    }
    int errors() const { return m_errors; }

private:
    Services &m_services;
    int m_errors = 0;
};

int rename(const Request &request, Engine &engine)
{
    QStringList tags;
    if (!resolveTags(request.tags, engine, &tags))
        return kExitFailure;
    if (!listPaths(request, engine))
        return kExitFailure;
    RenameRequest asked;
    asked.paths = engine.fileList.entries();
    asked.tags = tags;
    asked.outputFolder = AbsolutePaths({request.output}).constFirst();
    asked.options = request.naming;
    asked.fileSystemLimitMs =
        (request.readTimeoutSeconds > 0 ? request.readTimeoutSeconds : kDefaultReadTimeoutSeconds) *
        1000;
    TerminalSink sink(engine.services);
    const RenameResult result = request.dryRun
                                    ? PlanRenameJob(asked, engine.services.reader, sink, {})
                                    : RunRenameJob(asked, engine.services.reader, sink, {});
    if (result.refusal == JobRefusal::NoFiles) {
        engine.services.err << "velmora: No files added." << Qt::endl;
        return kExitFailure;
    }
    if (result.refusal == JobRefusal::NoFolder) {
        engine.services.err << "velmora: Folder does not exist. Please select another folder. ("
                            << request.output << ")" << Qt::endl;
        return kExitFailure;
    }
    if (request.dryRun) {
        std::vector<FilePlan> plans;
        for (const std::optional<FilePlan> &plan : result.files)
            plans.push_back(plan.value_or(FilePlan{}));
        for (const PreviewLine &line : PreviewLinesOf(result.paths, plans))
            engine.services.out << DisplayFileName(line.text) << '\n';
        engine.services.out.flush();
        return sink.errors() > 0 ? kExitFailure : kExitOk;
    }
    const RenameReport report = result.report();
    engine.services.out << DisplayFileName(QStringLiteral("Done.") +
                                           (report.details().isEmpty()
                                                ? QString()
                                                : QStringLiteral("\n\n") + report.details()))
                        << '\n';
    engine.services.out.flush();
    if (sink.errors() > 0)
        return kExitFailure;
    return report.copiedAll() ? kExitOk : kExitNotAll;
}

} // namespace

Request ParseArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption listTags(QStringLiteral("list-tags"));
    const QCommandLineOption extension(QStringLiteral("extension"), QString(),
                                       QStringLiteral("EXT"));
    const QCommandLineOption output(QStringLiteral("output"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption tag(QStringLiteral("tag"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption noCache(QStringLiteral("no-cache"));
    const QCommandLineOption readTimeout(QStringLiteral("read-timeout"), QString(),
                                         QStringLiteral("SECONDS"));
    const QCommandLineOption onCollision(QStringLiteral("on-collision"), QString(),
                                         QStringLiteral("WHAT"));
    const QCommandLineOption whenMissing(QStringLiteral("when-missing"), QString(),
                                         QStringLiteral("WHAT"));
    const QCommandLineOption dateFormat(QStringLiteral("date-format"), QString(),
                                        QStringLiteral("FMT"));
    const QCommandLineOption quickTimeUtc(QStringLiteral("quicktime-utc"));
    const QCommandLineOption companions(QStringLiteral("companions"));
    // "--companions=WHAT" arrives as this one (the parser has no optional values).
    const QCommandLineOption companionsWhat(QStringLiteral("companions-choice"), QString(),
                                            QStringLiteral("WHAT"));
    parser.addOptions({help, version, listTags, extension, output, tag, dryRun, noCache,
                       onCollision, whenMissing, dateFormat, quickTimeUtc, companions,
                       companionsWhat, readTimeout});

    Request request;
    auto as = [&request](Request::Mode mode) {
        request.mode = mode;
        return request;
    };
    auto error = [&request, &as](const QString &text) {
        request.error = text;
        return as(Request::Mode::Error);
    };
    QStringList given{QStringLiteral("velmora")};
    bool optionsEnd = false;
    for (const QString &argument : arguments) {
        static const QRegularExpression kCompanionsWhat(
            QStringLiteral("^--?companions=(.*)$"), QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch what =
            optionsEnd ? QRegularExpressionMatch() : kCompanionsWhat.match(argument);
        optionsEnd = optionsEnd || argument == QLatin1String("--");
        if (what.hasMatch())
            given << QStringLiteral("--companions-choice") << what.captured(1);
        else
            given << argument;
    }
    if (!parser.parse(given))
        return error(parser.errorText());
    if (parser.isSet(help))
        return as(Request::Mode::Help);
    if (parser.isSet(version))
        return as(Request::Mode::Version);

    request.paths = parser.positionalArguments();
    request.extension = parser.value(extension);
    request.output = parser.value(output);
    request.tags = parser.values(tag);
    request.dryRun = parser.isSet(dryRun);
    request.noCache = parser.isSet(noCache);
    if (parser.values(extension).size() > 1 || parser.values(output).size() > 1)
        return error(tr("--extension and --output are given once"));
    if (parser.isSet(readTimeout)) {
        bool number = false;
        const int seconds = parser.value(readTimeout).toInt(&number);
        if (parser.values(readTimeout).size() > 1 || !number || seconds < 1)
            return error(tr("--read-timeout is given once, as a whole number of seconds "
                            "from 1"));
        request.readTimeoutSeconds = ReadTimeoutSeconds(QString::number(seconds));
    }
    if (request.extension.startsWith(QLatin1Char('.')))
        request.extension.remove(0, 1);
    if (parser.values(onCollision).size() > 1 || parser.values(whenMissing).size() > 1)
        return error(tr("--on-collision and --when-missing are given once"));
    if (parser.isSet(onCollision)) {
        const auto choice = OnCollisionOf(parser.value(onCollision));
        if (!choice)
            return error(tr("--on-collision is one of: ") +
                         OnCollisionWords().join(QStringLiteral(", ")));
        request.naming.onCollision = *choice;
    }
    if (parser.isSet(whenMissing)) {
        const auto choice = WhenMissingOf(parser.value(whenMissing));
        if (!choice)
            return error(tr("--when-missing is one of: ") +
                         WhenMissingWords().join(QStringLiteral(", ")));
        request.naming.whenMissing = *choice;
    }
    if (parser.values(dateFormat).size() > 1 ||
        parser.values(companionsWhat).size() + (parser.isSet(companions) ? 1 : 0) > 1)
        return error(tr("--date-format and --companions are given once"));
    request.naming.dateFormat = parser.value(dateFormat);
    if (parser.isSet(dateFormat) && request.naming.dateFormat.isEmpty())
        return error(tr("--date-format needs a format, such as \"%Y-%m-%d %H.%M.%S\""));
    if (const QString problem = DateFormatProblem(request.naming.dateFormat); !problem.isEmpty())
        return error(tr("--date-format: ") + problem);
    request.naming.quickTimeUtc = parser.isSet(quickTimeUtc);
    if (parser.isSet(companions))
        request.naming.companions = Companions::Sidecars;
    if (parser.isSet(companionsWhat)) {
        const auto choice = CompanionsOf(parser.value(companionsWhat));
        if (!choice)
            return error(tr("--companions= is one of: ") +
                         CompanionsWords().join(QStringLiteral(", ")));
        request.naming.companions = *choice;
    }
    const bool naming = parser.isSet(onCollision) || parser.isSet(whenMissing) ||
                        parser.isSet(dateFormat) || parser.isSet(quickTimeUtc) ||
                        parser.isSet(companions) || parser.isSet(companionsWhat);

    const bool renaming = parser.isSet(output) || parser.isSet(tag) || request.dryRun;
    if (parser.isSet(listTags)) {
        if (renaming)
            return error(tr("--list-tags does not go with --output, --tag or --dry-run"));
        if (naming)
            return error(tr("the naming options go with --output"));
        if (request.paths.isEmpty())
            return error(tr("--list-tags needs at least one file or folder"));
        return as(Request::Mode::ListTags);
    }
    if (renaming) {
        if (!parser.isSet(output))
            return error(tr("--tag and --dry-run need --output DIR"));
        if (request.tags.isEmpty())
            return error(tr("--output needs at least one --tag NAME"));
        if (request.output.isEmpty())
            return error(tr("--output needs a folder"));
        if (request.paths.isEmpty())
            return error(tr("--output needs at least one file or folder"));
        return as(Request::Mode::Rename);
    }
    if (parser.isSet(extension))
        return error(tr("--extension goes with --list-tags or --output"));
    if (naming)
        return error(tr("the naming options (--on-collision, --when-missing, --date-format, "
                        "--quicktime-utc, --companions) go with --output"));
    if (request.noCache)
        return error(tr("--no-cache goes with --list-tags or --output"));
    if (request.readTimeoutSeconds > 0)
        return error(tr("--read-timeout goes with --list-tags or --output"));
    return request; // the window, with the paths listed
}

QStringList AbsolutePaths(const QStringList &paths)
{
    QStringList out;
    out.reserve(paths.size());
    for (const QString &path : paths)
        out.append(QDir::cleanPath(path.startsWith(QLatin1Char('/'))
                                       ? path
                                       : CurrentFolderPath() + QLatin1Char('/') + path));
    return out;
}

QString HelpText()
{
    return tr("Usage:\n"
              "  velmora [PATH...]\n"
              "  velmora --list-tags [--extension EXT] [--no-cache] [--read-timeout SECONDS]\n"
              "          PATH...\n"
              "  velmora --output DIR --tag NAME [--tag NAME]... [--extension EXT] [--dry-run]\n"
              "          [--no-cache] [--read-timeout SECONDS] [--on-collision WHAT]\n"
              "          [--when-missing WHAT] [--date-format FMT] [--quicktime-utc]\n"
              "          [--companions[=raw]] PATH...\n"
              "  velmora --help | --version\n"
              "\n"
              "Copies files into an output folder under new names made from their metadata,\n"
              "read with ExifTool. Source files are never changed, moved or deleted.\n"
              "\n"
              "Without options, opens the window with the PATHs listed (a folder is walked for\n"
              "every file in it and its subfolders, as when it is dropped on the list).\n"
              "\n"
              "  --list-tags        print the tags found in the files, one a line, in the\n"
              "                     order of the window's Possible Tags list, as three\n"
              "                     tab-separated fields: the name the window lists, the\n"
              "                     ExifTool tag name (empty when ExifTool knows none) and\n"
              "                     how many files have it, as in\n"
              "                     \"Date/Time Original<TAB>DateTimeOriginal<TAB>9 of 12\"\n"
              "  --output DIR       copy every file into DIR under its new name\n"
              "  --tag NAME         a tag whose value makes up the new names; repeat it, in\n"
              "                     the order the values are joined (Selected Tags). NAME\n"
              "                     as the window lists it (\"Date/Time Original\") or\n"
              "                     ExifTool's tag name (DateTimeOriginal, EXIF:Model),\n"
              "                     letter case ignored; a name ExifTool does not know is\n"
              "                     refused, with the nearest known names\n"
              "  --extension EXT    walk folders only for files ending in .EXT (letter case\n"
              "                     ignored; * and ? match any characters); files named\n"
              "                     directly are always listed\n"
              "  --dry-run          print the preview's lines, one a line, and copy nothing\n"
              "  --no-cache         read every file with ExifTool, neither using nor adding to\n"
              "                     the metadata and tag names kept from earlier runs in\n"
              "                     $XDG_CACHE_HOME/velmora (by default ~/.cache/velmora)\n"
              "  --read-timeout SECONDS\n"
              "                     how long a file, or the file system it is on (a memory\n"
              "                     card that stopped answering), may go unanswered before\n"
              "                     it is given up and reported (default 60); the other\n"
              "                     files go on\n"
              "  --on-collision WHAT\n"
              "                     when two copies would get one name, or a copy the name of\n"
              "                     a file already in DIR (letter case ignored where DIR\n"
              "                     ignores it), WHAT is one of:\n"
              "                     replace   the later copy replaces it (the default)\n"
              "                     number    the later copy gets \" (2)\", \" (3)\"... before\n"
              "                               its extension: the first number whose name is\n"
              "                               free, in list order\n"
              "                     skip      the later file is not copied\n"
              "  --when-missing WHAT\n"
              "                     when a file has none of the --tag tags, WHAT is one of:\n"
              "                     dot       name it \".\" and its extension (the default)\n"
              "                     original  keep its original name\n"
              "                     skip      do not copy it\n"
              "  --date-format FMT  write dates with ExifTool's date format FMT (its -d):\n"
              "                     %Y %m %d year, month, day; %H %M %S hour, minute,\n"
              "                     second; %y two-digit year; %% a \"%\". A \"/\" in a\n"
              "                     name keeps the file from being copied\n"
              "  --quicktime-utc    video (QuickTime) dates in local time, not UTC\n"
              "  --companions       copy with each file its companions, under its new name:\n"
              "                     for IMG_0001.JPG, IMG_0001.xmp (any case), .JPG.xmp and\n"
              "                     .aae beside it; a listed companion goes with its photo\n"
              "  --companions=raw   the same, and a RAW file of the same base name too\n"
              "  --help             print this text\n"
              "  --version          print the version\n"
              "\n"
              "Folders are walked like the window's \"1. Add All Files In Folder\". Without\n"
              "--dry-run the copies are made and the final report is printed, with a progress\n"
              "line on stderr when it is a terminal. No setting is read or written.\n"
              "\n"
              "Exit status: 0 when every file was copied (or listed, or previewed); 1 when some\n"
              "files were not copied (the report says which and why); 2 for bad usage, a missing\n"
              "output folder or file, or an ExifTool that cannot run, with a message on stderr.\n");
}

QString VersionText()
{
    return QStringLiteral("velmora ") + QCoreApplication::applicationVersion();
}

int Run(const Request &request, Services &services)
{
    Engine engine(services);
    switch (request.mode) {
    case Request::Mode::ListTags:
        return listTags(request, engine);
    case Request::Mode::Rename:
        return rename(request, engine);
    default:
        services.err << "velmora: nothing to run" << Qt::endl;
        return kExitFailure;
    }
}

} // namespace velmora::cli
