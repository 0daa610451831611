/*
 * Parses the command line into a Request and runs its two batch commands, listing tags and making
 * renamed copies, against the Services it is given. ParseArguments rewrites "--companions=WHAT"
 * before QCommandLineParser sees it. It then checks each option's count and value and which
 * options go together, and ends with one mode or an error text. Run builds an Engine, whose
 * FileListModel keeps its paths in a pool that lasts as long as the program. Both commands first
 * list the given paths the way a drop on the window does, then hand the entries to an extraction
 * or rename job whose sink draws a progress line on stderr. The rename command folds sink
 * failures, walk errors, a reader failure and a stop signal into one exit status, then prints
 * per-file lines or JSON objects and a summary on stdout.
 */
#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "base/TextPool.h"
#include "base/VelmoraError.h"
#include "cli/Fates.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "rename/FolderPattern.h"
#include "rename/NameComposition.h"
#include "rename/RenameJobs.h"
#include "tags/ExifToolReader.h"
#include "tags/TagExtraction.h"
#include "tags/TagListModels.h"

namespace velmora::cli
{

namespace
{

// Not a translation lookup: the text is only decoded from UTF-8, so messages and the help text
// come out exactly as written here.
QString tr(const char *text)
{
    return QString::fromUtf8(text);
}

// Where the listed paths keep their characters. Copies of them go wherever a
// job takes them (the tag cache's entries among them, which outlive a
// command), so the pool lives as long as the program: it is never let go of.
TextPool &listedPathPool()
{
    // Made on the first call (C++ initialises a function's static once, even across threads) and
    // never deleted, so no destructor at exit can free characters that strings held elsewhere
    // still point into.
    static TextPool *const pool = new TextPool;
    return *pool;
}

// What the commands work on: the services and the listed files.
struct Engine {
    // Every Engine hands its list the same shared pool, so the paths of every command's list land
    // in the same blocks.
    explicit Engine(Services &s) : services(s) { fileList.keepPathsIn(&listedPathPool()); }
    Services &services;

    // Filled by listPaths; rename empties it once its entries have been copied into the job.
    FileListModel fileList;
};

// The progress line on a terminal's stderr (none when `shown` is false): files
// done of the total, redrawn at most ten times a second, taken away before
// any other output.
class TerminalProgress
{
public:
    // The ProgressLine is built only when shown. Its clock is the steady clock in milliseconds,
    // which never goes back when the wall clock is set.
    TerminalProgress(QTextStream &err, bool shown) : m_err(err)
    {
        if (shown)
            m_line.emplace([] { return SteadyMs(); });
    }
    // Erases a drawn line however the owner is left, so a later message or the shell prompt never
    // starts after a half line of progress.
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;

    // ProgressLine decides when to redraw. update gives text only when a redraw is due, and
    // otherwise nothing is written.
    void show(int done, int total)
    {
        if (!m_line)
            return;
        if (const std::optional<QString> text = m_line->update(done, total)) {
            // A carriage return and then the ANSI erase-to-end-of-line sequence: the new text
            // overwrites the old in place, and a shorter text leaves no tail of a longer one.
            m_err << "\r\033[K" << *text;
            m_err.flush();
            // Remembered so that clear writes the erase only when something is on screen; if no
            // line was ever drawn, stderr gets nothing.
            m_shown = true;
        }
    }
    // Called before other output and safe to call repeatedly: a second call finds m_shown false
    // and writes nothing.
    void clear()
    {
        if (m_shown) {
            m_err << "\r\033[K";
            m_err.flush();
            m_shown = false;
        }
    }

private:
    static std::int64_t SteadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    QTextStream &m_err;
    std::optional<ProgressLine> m_line; // none without a progress line
    bool m_shown = false;
};

// Lists the paths as the window does for a drop: files as they are, folders
// walked for every file or for "*." + extension; what a walk could not read is
// said on stderr and counted in `walkErrors`. A walk does not enter
// `skipFolder` (the output folder: its copies are not listed again). False when
// a path is missing.
bool listPaths(const Request &request, Services &services, FileListModel &list, int &walkErrors,
               const QString &skipFolder = {})
{
    // The extension arrives without its dot because ParseArguments removes one. "jpg" gives
    // "*.jpg", and no extension gives "*.*".
    const QString pattern = request.extension.isEmpty() ? QStringLiteral("*.*")
                                                        : QStringLiteral("*.") + request.extension;
    const WalkServices walk{services.events};
    // Relative paths are made absolute against the current folder first, so the walk can tell
    // skipFolder (itself absolute) apart and messages name full paths.
    for (const QString &path : AbsolutePaths(request.paths)) {
        if (IsRejectedPath(path)) {
            // Text that stands for no bytes names no file: this path alone is left out.
            services.err << "velmora: the name cannot be used, left out: " << DisplayFileName(path)
                         << Qt::endl;
            continue;
        }
        // A missing path ends the whole listing at once with false, unlike a rejected name or a
        // walk error. Entries already appended stay in the list.
        if (!PathExists(path)) {
            services.err << "velmora: no such file or folder: " << DisplayFileName(path)
                         << Qt::endl;
            return false;
        }
        // Only folders are walked with the extension pattern; a file named directly is appended
        // whatever its extension.
        if (IsFolder(path)) {
            for (const WalkError &error :
                 AddFolderTree(path, pattern, list, walk, skipFolder).errors) {
                services.err << "velmora: " << DisplayFileName(error.description) << Qt::endl;
                // Each unreadable spot is counted, not fatal; rename raises its exit status when
                // this count is above zero.
                ++walkErrors;
            }
        } else {
            list.append(path);
        }
    }
    return true;
}

// The same for --list-tags, whose walk errors are said and then go on.
bool listPaths(const Request &request, Engine &engine)
{
    // The other overload still says the walk errors on stderr, but this count is dropped, so they
    // do not change --list-tags' exit status.
    int walkErrors = 0;
    return listPaths(request, engine.services, engine.fileList, walkErrors);
}

// The extraction job's progress on the terminal: files read of the total.
class TerminalExtractSink : public IExtractSink
{
public:
    explicit TerminalExtractSink(TerminalProgress &progress) : m_progress(progress) {}
    // Shows the index as the files done when a file starts, and records the total for idle calls,
    // which are given none.
    void starting(int index, int total, const QString &) override
    {
        m_progress.show(index, total);
        m_total = total;
    }
    // Each idle call counts one more file done and redraws against the total last given by
    // starting.
    void idle() override { m_progress.show(++m_done, m_total); }

private:
    TerminalProgress &m_progress;
    int m_total = 0;
    int m_done = 0;
};

// ExifTool's tag names, or nullopt after saying on stderr why there are none.
std::optional<TagNameIndex> loadTagNames(Engine &engine)
{
    // tagNames may throw a VelmoraError. Only the first line of its description is printed, so a
    // multi-line description stays one message line.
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
    // Listing fails only for a missing path. A list that is empty after walking is its own
    // failure, so no job is run on nothing.
    if (!listPaths(request, engine))
        return kExitFailure;
    if (engine.fileList.count() == 0) {
        engine.services.err << "velmora: No files added." << Qt::endl;
        return kExitFailure;
    }
    TerminalProgress progress(engine.services.err, engine.services.progressOnErr);
    TerminalExtractSink sink(progress);
    // The empty last argument leaves the extraction's options at their defaults.
    const ExtractionResult result =
        RunExtractionJob(engine.fileList.entries(), engine.services.reader, sink, {});
    // Taken away before anything else is printed, so neither the reader failure nor the first tag
    // line starts after progress text.
    progress.clear();
    // When ExifTool could not be used, no partial tag list is printed.
    if (!result.readerFailure.isEmpty()) {
        engine.services.err << "velmora: "
                            << DisplayFileName(
                                   result.readerFailure.section(QLatin1Char('\n'), 0, 0))
                            << Qt::endl;
        return kExitFailure;
    }
    std::optional<TagNameIndex> names;
    // With no tag-name service set, no lookup is tried and no message is written; the middle
    // column is empty for every tag.
    if (engine.services.tagNames)
        names = loadTagNames(engine); // without them the column stays empty
    // The order of the window's Possible Tags list.
    std::vector<TagCount> tags = result.tags;
    // stable_sort keeps the job's own order for names that lessThan finds equal, so the same
    // result always prints in the same order.
    std::stable_sort(tags.begin(), tags.end(), [](const TagCount &a, const TagCount &b) {
        return PossibleTagModel::lessThan(a.name, b.name);
    });
    // For example, when 9 of 12 listed files have the tag, the line is "Date/Time Original", tab,
    // "DateTimeOriginal", tab, "9 of 12".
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
    // Without a tag-name service the typed names go through unchecked, exactly as typed.
    if (!engine.services.tagNames) {
        *tags = typed;
        return true;
    }
    const std::optional<TagNameIndex> names = loadTagNames(engine);
    if (!names)
        return false;
    // Every name is checked before returning, so one run reports each unknown name with its
    // suggestions, not only the first.
    bool known = true;
    for (const QString &name : typed) {
        const TagResolution resolution = ResolveTagName(*names, name);
        if (resolution.description.isEmpty()) {
            engine.services.err << "velmora: "
                                << DisplayFileName(UnknownTagText(name, resolution.suggestions))
                                << Qt::endl;
            known = false;
        }
        // Appended for every typed name, known or not, so `tags` stays index-aligned with `typed`;
        // resolveFolders maps through that alignment.
        tags->append(resolution.description);
    }
    return known;
}

// The subfolder pattern with each tag resolved as --tag resolves names; false,
// with a message, when one is not known.
bool resolveFolders(const QString &pattern, Engine &engine, QString *resolved)
{
    *resolved = pattern;
    if (pattern.isEmpty())
        return true;
    // ParseArguments already parsed this pattern and stopped on any problem, so a parse that fails
    // here has had its message given already.
    std::optional<FolderPattern> parsed = ParseFolderPattern(pattern).pattern;
    if (!parsed)
        return false; // refused with the arguments already
    QStringList tags;
    if (!resolveTags(parsed->tags(), engine, &tags))
        return false;
    // Each part's typed tag is found in `typed` with indexOf and replaced by the resolved name at
    // that index. A tag written twice maps through its first occurrence, which resolves to the
    // same name.
    const QStringList typed = parsed->tags();
    for (auto &level : parsed->levels)
        for (FolderPatternPart &part : level)
            if (!part.tag.isEmpty())
                part.tag = tags[typed.indexOf(part.tag)];
    *resolved = FolderPatternText(*parsed);
    return true;
}

// Hears the job: keeps the progress line and says on stderr what the job went
// on past.
class TerminalSink : public IRenameSink
{
public:
    TerminalSink(Services &services, bool progress)
        : m_services(services), m_progress(services.err, progress)
    {
    }

    // Records the total for fileDone, which is given none, and redraws with the index of the file
    // about to start.
    void starting(int index, int total, const QString &) override
    {
        m_total = total;
        m_progress.show(index, total);
    }
    void fileDone(int, const FilePlan &) override { m_progress.show(++m_done, m_total); }
    // Clears the progress line first so the message stands on its own line; the next redraw brings
    // the line back. Each failure counts toward rename's exit status.
    void failed(JobStage, const QString &description) override
    {
        m_progress.clear();
        m_services.err << "velmora: " << DisplayFileName(description) << Qt::endl;
        ++m_failures;
    }

    // Takes the progress line away, before the output that follows it.
    void clear() { m_progress.clear(); }
    int failures() const { return m_failures; }

private:
    Services &m_services;
    TerminalProgress m_progress;
    int m_total = 0;
    int m_done = 0;
    int m_failures = 0;
};

// mkdir -p: the folder and its parents, each made with the umask's mode. ""
// or why it could not be made.
QString makeFolders(const QString &folder)
{
    // EncodeFileName gives the bytes the file system stores. Empty bytes mean the name has none,
    // which is refused before any mkdir.
    const QByteArray path = EncodeFileName(folder);
    if (path.isEmpty())
        return tr("the name cannot be used");
    // Each prefix that ends just before a '/' or at the end is made in turn. For "/a/b", the loop
    // skips end 1 and 3 (letters), makes "/a" at end 2 and "/a/b" at end 4; the root "/" itself is
    // never tried.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const QByteArray part = path.left(end);
        // EEXIST is not an error, so existing parents are passed over. Mode 0777 is narrowed by
        // the process umask.
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    // mkdir also reports EEXIST when a file is in the way, so the whole path is checked as a
    // folder at the end. A file there yields ENOTDIR's text.
    return IsFolder(folder) ? QString() : QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

int rename(const Request &request, Engine &engine)
{
    Services &services = engine.services;
    QStringList tags;
    // Tags are resolved before any walk, so an unknown --tag name fails at once, before a long
    // folder walk or any ExifTool reading.
    if (!resolveTags(request.tags, engine, &tags))
        return kExitFailure;
    NamingOptions naming = request.naming;
    if (!resolveFolders(request.naming.folders, engine, &naming.folders))
        return kExitFailure;
    // Made absolute the same way as the listed paths, so the walk can compare it with the folders
    // it enters and not list its copies again.
    const QString output = AbsolutePaths({request.output}).constFirst();
    FileListModel &list = engine.fileList;
    int walkErrors = 0;
    if (!listPaths(request, services, list, walkErrors, output))
        return kExitFailure;
    // A dry run makes no folder. The job is told below (missingFolderIsEmpty) to plan a missing
    // output folder as empty.
    if (!request.dryRun && !PathExists(output)) {
        // The run makes the output folder; a dry run plans it as empty.
        if (const QString why = makeFolders(output); !why.isEmpty()) {
            services.err << "velmora: the output folder cannot be made: " << DisplayFileName(output)
                         << " (" << why << ")" << Qt::endl;
            return kExitFailure;
        }
    }

    RenameRequest job;
    // Copies the entries; clearing the list right after, then squeezing, leaves a single copy of
    // the paths with no spare capacity.
    job.paths = list.entries();
    // The job's list is the only one from here on, without room to grow.
    list.clear();
    job.paths.squeeze();
    job.tags = tags;
    job.outputFolder = output;
    job.options = naming;
    // Seconds to milliseconds: --read-timeout 5 gives 5000. Without the option, the default number
    // of seconds is used.
    job.fileSystemLimitMs =
        (request.readTimeoutSeconds > 0 ? request.readTimeoutSeconds : kDefaultReadTimeoutSeconds) *
        1000;
    job.missingFolderIsEmpty = request.dryRun;
    job.contentHashFolder = services.contentHashFolder;
    // A million files at a time: nothing of a file is held beyond what is
    // printed of it.
    job.lean = true;
    // No progress line with --quiet, or when the services say progress is not to be shown on
    // stderr.
    TerminalSink sink(services, services.progressOnErr && !request.quiet);
    // Polled by the job; any nonzero stop signal asks it to stop.
    const StopFlag stop = [&services] { return services.stopSignal() != 0; };
    // The same request and sink either way, and only the job differs, so a dry run's exit status
    // is worked out the same way a real run's is.
    const RenameResult result = request.dryRun ? PlanRenameJob(job, services.reader, sink, stop)
                                               : RunRenameJob(job, services.reader, sink, stop);
    // Cleared before any refusal message or report line reaches the terminal.
    sink.clear();

    // A refused job reports nothing per file, so its message and the failure status are all that
    // is given.
    switch (result.refusal) {
    case JobRefusal::None:
        break;
    case JobRefusal::NoFiles:
        services.err << "velmora: No files added." << Qt::endl;
        return kExitFailure;
    case JobRefusal::NoFolder:
        services.err << "velmora: the output folder is not a folder: " << DisplayFileName(output)
                     << Qt::endl;
        return kExitFailure;
    }

    const RenameSummary summary = result.summary();
    // The later steps only push the status one way: sink failures or walk errors make it at least
    // kExitNotAll. A reader failure then sets the failure status, and a stop signal overrides
    // everything with the status for that signal.
    int status = ExitStatusOf(result, summary, request.naming);
    // A folder the walk could not read holds files that were not copied.
    if (sink.failures() + walkErrors > 0)
        status = std::max(status, kExitNotAll);
    if (!result.readerFailure.isEmpty())
        status = kExitFailure;
    // Read once after the job, so the exit status and the summary name the same signal.
    const int signal = services.stopSignal();
    const QString stoppedBy = signal != 0 ? SignalName(signal) : QString();
    if (signal != 0)
        status = ExitStatusForSignal(signal);

    QTextStream &out = services.out;
    // With --json, one compact object a line for each file is printed, the plan absent for a file
    // the job made none for. A summary object carrying the exit status comes last.
    if (request.json) {
        result.forEachFile([&](qsizetype i, const std::optional<FilePlan> &plan) {
            out << QJsonDocument(FileObject(result.paths[i], plan)).toJson(QJsonDocument::Compact)
                << '\n';
        });
        out << QJsonDocument(SummaryObject(result, summary, status, request.dryRun, stoppedBy))
                   .toJson(QJsonDocument::Compact)
            << '\n';
    } else {
        // A dry run prints every file's fate lines; a real run prints only the lines
        // RunReportLines gives. Either way one summary line ends the output.
        if (request.dryRun)
            for (qsizetype i = 0; i < result.paths.size(); ++i)
                for (const QString &line : FateLines(result, int(i)))
                    out << line << '\n';
        else
            for (const QString &line : RunReportLines(result))
                out << line << '\n';
        out << SummaryLine(summary, stoppedBy) << '\n';
    }
    // Flushed before the hint below goes to stderr, so the hint comes after the report when both
    // streams share a terminal.
    out.flush();
    // Names refused only for a character they cannot hold: how to copy them.
    if (request.naming.replaceUnsafe.isEmpty()) {
        int refused = 0;
        result.forEachFile([&refused](qsizetype, const std::optional<FilePlan> &plan) {
            // Counted when replacing the characters unsafe on exFAT with "_" would change the new
            // name. A refusal for "." or ".." or for length leaves the name unchanged and is not
            // counted, since --replace-unsafe would not help there.
            if (plan && plan->outcome == RenameOutcome::UnsafeName &&
                ReplaceUnsafeCharacters(plan->newName, QStringLiteral("_"),
                                        QStringLiteral("exFAT")) != plan->newName)
                ++refused;
        });
        if (refused > 0)
            services.err << "velmora: " << refused << (refused == 1 ? " file was" : " files were")
                         << " not copied for a character a name cannot hold; --replace-unsafe _ "
                            "puts \"_\" in its place"
                         << Qt::endl;
    }
    return status;
}

} // namespace

// Builds a Request from the arguments (without the program name). The first problem found returns
// a Request in error mode with its text.
Request ParseArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    // In this mode "-output DIR" is read as "--output DIR" rather than as single letters; the
    // companions pattern below accepts one dash or two to match.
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
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption readTimeout(QStringLiteral("read-timeout"), QString(),
                                         QStringLiteral("SECONDS"));
    const QCommandLineOption onCollision(QStringLiteral("on-collision"), QString(),
                                         QStringLiteral("WHAT"));
    const QCommandLineOption whenMissing(QStringLiteral("when-missing"), QString(),
                                         QStringLiteral("WHAT"));
    const QCommandLineOption dateFormat(QStringLiteral("date-format"), QString(),
                                        QStringLiteral("FMT"));
    const QCommandLineOption quickTimeUtc(QStringLiteral("quicktime-utc"));
    const QCommandLineOption replaceUnsafe(QStringLiteral("replace-unsafe"), QString(),
                                           QStringLiteral("CHAR"));
    const QCommandLineOption folders(QStringLiteral("folders"), QString(),
                                     QStringLiteral("PATTERN"));
    const QCommandLineOption unknownFolder(QStringLiteral("unknown-folder"), QString(),
                                           QStringLiteral("NAME"));
    const QCommandLineOption companions(QStringLiteral("companions"));
    // "--companions=WHAT" arrives as this one (the parser has no optional values).
    const QCommandLineOption companionsWhat(QStringLiteral("companions-choice"), QString(),
                                            QStringLiteral("WHAT"));
    parser.addOptions({help,        version,      listTags,   extension,      output,
                       tag,         dryRun,       noCache,    onCollision,    whenMissing,
                       dateFormat,  quickTimeUtc, companions, companionsWhat, replaceUnsafe,
                       readTimeout, json,         quiet,      folders,        unknownFolder});
    const QCommandLineOption onlyNew(QStringLiteral("only-new"));
    parser.addOption(onlyNew);

    Request request;
    // Sets the mode and returns a copy of request as it stands, so an error return still carries
    // the fields parsed so far.
    auto as = [&request](Request::Mode mode) {
        request.mode = mode;
        return request;
    };
    auto error = [&request, &as](const QString &text) {
        request.error = text;
        return as(Request::Mode::Error);
    };
    // QCommandLineParser::parse takes the first element as the program name, so one is put in
    // front of the arguments.
    QStringList given{QStringLiteral("velmora")};
    bool optionsEnd = false;
    // "--companions=raw" becomes "--companions-choice" and "raw"; a bare "--companions" passes as
    // it is. After "--" nothing is rewritten, so a path spelled "--companions=x" stays a path.
    for (const QString &argument : arguments) {
        static const QRegularExpression kCompanionsWhat(
            QStringLiteral("^--?companions=(.*)$"), QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch what =
            optionsEnd ? QRegularExpressionMatch() : kCompanionsWhat.match(argument);
        // Set only after the match is tried, so "--" itself is tested (it never matches) and every
        // argument after it is left alone.
        optionsEnd = optionsEnd || argument == QLatin1String("--");
        if (what.hasMatch())
            given << QStringLiteral("--companions-choice") << what.captured(1);
        else
            given << argument;
    }
    // Unknown options and missing option values fail here, with the parser's own text.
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
    request.json = parser.isSet(json);
    request.quiet = parser.isSet(quiet);
    // values() has one entry for each time the option was given, while value() would quietly take
    // one of several; counting values is what catches a repeat.
    if (parser.values(extension).size() > 1 || parser.values(output).size() > 1)
        return error(tr("--extension and --output are given once"));
    if (parser.isSet(readTimeout)) {
        bool number = false;
        // toInt rejects "abc" and "1.5", and seconds < 1 refuses "0" and "-3".
        const int seconds = parser.value(readTimeout).toInt(&number);
        if (parser.values(readTimeout).size() > 1 || !number || seconds < 1)
            return error(tr("--read-timeout is given once, as a whole number of seconds "
                            "from 1"));
        request.readTimeoutSeconds = ReadTimeoutSeconds(QString::number(seconds));
    }
    // Only one leading dot goes: ".jpg" and "jpg" both give "jpg".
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
    // --companions and --companions=WHAT count together, so giving both, or either one twice, is
    // refused.
    if (parser.values(dateFormat).size() > 1 ||
        parser.values(companionsWhat).size() + (parser.isSet(companions) ? 1 : 0) > 1)
        return error(tr("--date-format and --companions are given once"));
    request.naming.dateFormat = parser.value(dateFormat);
    // An explicitly empty --date-format is refused here. Without the option, the empty value still
    // goes to DateFormatProblem.
    if (parser.isSet(dateFormat) && request.naming.dateFormat.isEmpty())
        return error(tr("--date-format needs a format, such as \"%Y-%m-%d %H.%M.%S\""));
    if (const QString problem = DateFormatProblem(request.naming.dateFormat); !problem.isEmpty())
        return error(tr("--date-format: ") + problem);
    request.naming.quickTimeUtc = parser.isSet(quickTimeUtc);
    // A bare --companions chooses Sidecars; --companions=WHAT picks from the words CompanionsOf
    // knows. Giving both was refused above, so only one of these assignments takes effect.
    if (parser.isSet(companions))
        request.naming.companions = Companions::Sidecars;
    if (parser.isSet(companionsWhat)) {
        const auto choice = CompanionsOf(parser.value(companionsWhat));
        if (!choice)
            return error(tr("--companions= is one of: ") +
                         CompanionsWords().join(QStringLiteral(", ")));
        request.naming.companions = *choice;
    }
    if (parser.values(replaceUnsafe).size() > 1)
        return error(tr("--replace-unsafe is given once"));
    if (parser.isSet(replaceUnsafe)) {
        request.naming.replaceUnsafe = parser.value(replaceUnsafe);
        if (request.naming.replaceUnsafe.isEmpty())
            return error(tr("--replace-unsafe needs a character, such as \"_\""));
        if (const QString problem = ReplacementProblem(request.naming.replaceUnsafe);
            !problem.isEmpty())
            return error(tr("--replace-unsafe: ") + problem);
    }
    if (parser.values(folders).size() > 1 || parser.values(unknownFolder).size() > 1)
        return error(tr("--folders and --unknown-folder are given once"));
    if (parser.isSet(folders)) {
        request.naming.folders = parser.value(folders);
        // Only the pattern's syntax is checked here; its tag names are resolved against ExifTool
        // later, in rename.
        if (const QString problem = ParseFolderPattern(request.naming.folders).problem;
            !problem.isEmpty())
            return error(tr("--folders: ") + problem);
    }
    if (parser.isSet(unknownFolder)) {
        if (!parser.isSet(folders))
            return error(tr("--unknown-folder goes with --folders"));
        request.naming.unknownFolder = parser.value(unknownFolder);
        if (const QString problem = UnknownFolderProblem(request.naming.unknownFolder);
            !problem.isEmpty())
            return error(tr("--unknown-folder: ") + problem);
    }
    // Naming options apply only to a rename; this flag is used below to refuse them with any other
    // mode.
    const bool naming =
        parser.isSet(onCollision) || parser.isSet(whenMissing) || parser.isSet(dateFormat) ||
        parser.isSet(quickTimeUtc) || parser.isSet(companions) || parser.isSet(companionsWhat) ||
        parser.isSet(replaceUnsafe) || parser.isSet(folders) || parser.isSet(unknownFolder);

    request.naming.onlyNew = parser.isSet(onlyNew);

    // --tag or --dry-run alone also count as renaming, so they get the specific message that
    // --output is needed rather than a generic one.
    const bool renaming = parser.isSet(output) || parser.isSet(tag) || request.dryRun;
    if (request.naming.onlyNew && !renaming)
        return error(tr("--only-new goes with --output"));
    if (!renaming && (request.json || request.quiet))
        return error(tr("--json and --quiet go with --output"));
    // --list-tags is decided before renaming and refuses every rename and naming option, while
    // --extension, --no-cache and --read-timeout are allowed with it.
    if (parser.isSet(listTags)) {
        if (renaming)
            return error(tr("--list-tags does not go with --output, --tag or --dry-run"));
        if (naming)
            return error(tr("the naming options go with --output"));
        if (request.paths.isEmpty())
            return error(tr("--list-tags needs at least one file or folder"));
        return as(Request::Mode::ListTags);
    }
    // Checked in order: --output given, at least one --tag, a non-empty folder, then at least one
    // path.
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
    // What is left is the window, which takes only paths, so each option that belongs to a command
    // is refused with a message naming that command.
    if (parser.isSet(extension))
        return error(tr("--extension goes with --list-tags or --output"));
    if (naming)
        return error(tr("the naming options (--on-collision, --when-missing, --date-format, "
                        "--quicktime-utc, --companions, --replace-unsafe, --folders, "
                        "--unknown-folder) go with --output"));
    if (request.noCache)
        return error(tr("--no-cache goes with --list-tags or --output"));
    if (request.readTimeoutSeconds > 0)
        return error(tr("--read-timeout goes with --list-tags or --output"));
    return request; // the window, with the paths listed
}

// Relative paths are joined to the current folder and every path is cleaned of "." and ".."
// segments and doubled slashes. From "/home/u", "photos/../a.jpg" becomes "/home/u/a.jpg"; links
// are not resolved.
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

// Plain text with no values filled in; tr only decodes it from UTF-8.
QString HelpText()
{
    return tr("Usage:\n"
              "  velmora [PATH...]\n"
              "  velmora --list-tags [--extension EXT] [--no-cache] [--read-timeout SECONDS]\n"
              "          PATH...\n"
              "  velmora --output DIR --tag NAME [--tag NAME]... [--extension EXT] [--dry-run]\n"
              "          [--json] [--quiet] [--no-cache] [--read-timeout SECONDS]\n"
              "          [--on-collision WHAT] [--when-missing WHAT] [--date-format FMT]\n"
              "          [--quicktime-utc] [--companions[=raw]] [--replace-unsafe CHAR]\n"
              "          [--folders PATTERN [--unknown-folder NAME]] [--only-new] PATH...\n"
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
              "  --output DIR       copy every file into DIR under its new name; DIR and its\n"
              "                     parents are made when they do not exist\n"
              "  --tag NAME         a tag whose value makes up the new names; repeat it, in\n"
              "                     the order the values are joined (Selected Tags). NAME\n"
              "                     as the window lists it (\"Date/Time Original\") or\n"
              "                     ExifTool's tag name (DateTimeOriginal, EXIF:Model),\n"
              "                     letter case ignored; a name ExifTool does not know is\n"
              "                     refused, with the nearest known names\n"
              "  --extension EXT    walk folders only for files ending in .EXT (letter case\n"
              "                     ignored; * and ? match any characters); files named\n"
              "                     directly are always listed\n"
              "  --dry-run          print what a run would do to each file, one line a file\n"
              "                     (\"copy -> DEST\", \"skipped: why\", \"not copied: why\"...,\n"
              "                     companions indented below their file), then the summary;\n"
              "                     copies nothing and makes no folder. The exit status is\n"
              "                     the one the run would have\n"
              "  --json             print one JSON object a line for each file (source,\n"
              "                     destination, outcome, fate, reason, companions), then\n"
              "                     {\"summary\": {...}, \"exit\": N}; with or without --dry-run\n"
              "  --quiet            no progress line on stderr (the summary is still printed)\n"
              "  --no-cache         read every file with ExifTool, neither using nor adding to\n"
              "                     the metadata kept from earlier runs in\n"
              "                     $XDG_CACHE_HOME/velmora (by default ~/.cache/velmora);\n"
              "                     ExifTool's own tag names stay kept there\n"
              "  --read-timeout SECONDS\n"
              "                     how long a file, or the file system it is on (a memory\n"
              "                     card that stopped answering), may go unanswered before\n"
              "                     it is given up and reported (default 60); the other\n"
              "                     files go on\n"
              "  --on-collision WHAT\n"
              "                     when two copies would get one name, or a copy the name of\n"
              "                     a file already in DIR (letter case ignored where DIR\n"
              "                     ignores it), WHAT is one of:\n"
              "                     number    the later copy gets \" (2)\", \" (3)\"... before\n"
              "                               its extension: the first number whose name is\n"
              "                               free, in list order (the default)\n"
              "                     replace   the later copy replaces it (the window's default)\n"
              "                     skip      the later file is not copied\n"
              "  --when-missing WHAT\n"
              "                     when a file has none of the --tag tags, WHAT is one of:\n"
              "                     original  keep its original name (the default)\n"
              "                     dot       name it \".\" and its extension (the window's\n"
              "                               default)\n"
              "                     skip      do not copy it\n"
              "  --date-format FMT  write dates with ExifTool's date format FMT (its -d):\n"
              "                     %Y %m %d year, month, day; %H %M %S hour, minute,\n"
              "                     second; %y two-digit year; %% a \"%\". A \"/\" in a\n"
              "                     name keeps the file from being copied (see\n"
              "                     --replace-unsafe)\n"
              "  --quicktime-utc    video (QuickTime) dates in local time, not UTC\n"
              "  --companions       copy with each file its companions, under its new name:\n"
              "                     for IMG_0001.JPG, IMG_0001.xmp (any case), .JPG.xmp and\n"
              "                     .aae beside it; a listed companion goes with its photo\n"
              "  --companions=raw   the same, and a RAW file of the same base name too\n"
              "  --replace-unsafe CHAR\n"
              "                     put the one character CHAR in place of each character\n"
              "                     a name cannot hold in DIR, so that such a file is\n"
              "                     copied instead of refused: \"/\" and control\n"
              "                     characters, and on a FAT or exFAT card also\n"
              "                     \" * : < > ? \\ |; \"Phase One A/S\" becomes\n"
              "                     \"Phase One A_S\" with \"_\". A name \".\" or \"..\" and\n"
              "                     a name too long are still refused\n"
              "  --folders PATTERN  sort the copies into subfolders of DIR made from each\n"
              "                     file's own tag values: levels separated by \"/\", each\n"
              "                     literal text and {TAG} or {TAG:FORMAT}, TAG named as for\n"
              "                     --tag (a \"/\" inside braces belongs to the name);\n"
              "                     FORMAT, from the first \":%\", formats a date with\n"
              "                     strftime codes (%Y %m %d %H %M %S %j %b %B...), as in\n"
              "                     \"{DateTimeOriginal:%Y}/{DateTimeOriginal:%m}\". A \"/\"\n"
              "                     or control character in a value becomes \"_\" (or the\n"
              "                     --replace-unsafe CHAR); folders are made as needed and\n"
              "                     a link or file in the way is never written through\n"
              "  --unknown-folder NAME\n"
              "                     the folder of a file that lacks a tag of the pattern, or\n"
              "                     whose date is no date as ExifTool prints dates (a\n"
              "                     --date-format changes that) (default \"Unknown\")\n"
              "  --only-new         skip a file whose content is already in DIR (under any\n"
              "                     name, in any subfolder; links are not followed) or is\n"
              "                     that of an earlier file of the list: importing the same\n"
              "                     card twice copies only what is new. The hashes of DIR's\n"
              "                     files are kept in the cache folder (not with --no-cache)\n"
              "  --help             print this text\n"
              "  --version          print the version\n"
              "\n"
              "Folders are walked like the window's \"1. Add All Files In Folder\", without\n"
              "entering DIR when it is inside one. Without --dry-run the copies are made;\n"
              "then every file that was not copied, every copy that was replaced and every\n"
              "file already in DIR that a copy replaced is named, and one summary line (how\n"
              "many files of each fate) ends the output. A progress line goes to stderr when\n"
              "it is a terminal. No setting is read or written.\n"
              "\n"
              "Exit status:\n"
              "  0    every file got its own copy, or was left out by a choice made with\n"
              "       --on-collision skip or --when-missing skip, or its content was there\n"
              "       already with --only-new\n"
              "  1    a file was not copied, or a copy replaced another (a later file's copy\n"
              "       over an earlier one's, or over a file already in DIR) without\n"
              "       --on-collision replace\n"
              "  2    bad usage, a missing file, an output folder that cannot be made or used,\n"
              "       or an ExifTool that cannot run, with a message on stderr\n"
              "  130, 143, 129\n"
              "       stopped by SIGINT (Ctrl+C), SIGTERM or SIGHUP: the run stops after the\n"
              "       file it is copying (no copy is left half made), ExifTool ends, and what\n"
              "       was done is printed. A second signal of the same kind ends the program\n"
              "       at once.\n");
}

QString VersionText()
{
    // Takes whatever version string was set on QCoreApplication.
    return QStringLiteral("velmora ") + QCoreApplication::applicationVersion();
}

// Runs only the two batch modes, each with a fresh Engine, so no list carries over between runs.
// Any other mode gets a message and the failure status.
int Run(const Request &request, Services &services)
{
    switch (request.mode) {
    case Request::Mode::ListTags: {
        Engine engine(services);
        return listTags(request, engine);
    }
    case Request::Mode::Rename: {
        Engine engine(services);
        return rename(request, engine);
    }
    default:
        services.err << "velmora: nothing to run" << Qt::endl;
        return kExitFailure;
    }
}

} // namespace velmora::cli
