#include "rename/RenameActions.h"

#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenameJob.h"
#include "rename/RenamePlan.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpReader.h"
#include "tags/TagListModels.h"

namespace velmora
{

namespace
{

const char *const kNoFiles = "No files added.";
const char *const kNoFolder = "Folder does not exist. Please select another folder.";

void notice(const RenameInputs &in, const char *text)
{
    ShowNotice(in.messageBox, QString::fromUtf8(text));
}

// The TagDump of one file, or nullopt when the file gave none.
std::optional<QString> readDump(const RenameInputs &in, const QString &path, int fileCount,
                                int tickMs)
{
    const WaitProgress progress{&in.progress, in.progress.text(), in.progress.value(), fileCount,
                                tickMs};
    return AwaitTagDump(in.reader, path, progress);
}

// The TagDumps of a job, one at a time. A reader that cannot run ExifTool at
// all is reported once; the files after it get no TagDump instead of a report each.
class DumpReading
{
public:
    DumpReading(const RenameInputs &in, GuardedHandler &guard, int fileCount, int tickMs)
        : m_in(in), m_guard(guard), m_fileCount(fileCount), m_tickMs(tickMs)
    {
    }
    std::optional<QString> read(int step, const QString &path)
    {
        std::optional<QString> dump;
        if (!m_failed)
            m_failed =
                !m_guard.step(step, [&] { dump = readDump(m_in, path, m_fileCount, m_tickMs); });
        return dump;
    }

private:
    const RenameInputs &m_in;
    GuardedHandler &m_guard;
    int m_fileCount;
    int m_tickMs;
    bool m_failed = false;
};

// The lists and the folder as they were when an action started: the user may
// change them while it runs, and every file must be planned against the same.
// The folder is opened once: every copy goes into this folder, whatever its
// path names later.
struct JobStart {
    JobStart(const RenameInputs &in, GuardedHandler &guard, const NamingOptions &options)
        : paths(in.files), tags(in.selectedTags.names()), folderText(in.outputFolder.text()),
          listed(listFiles(in, guard, paths, options)), folder(folderText), options(options)
    {
    }
    static ListedFiles listFiles(const RenameInputs &in, GuardedHandler &guard,
                                 const QStringList &paths, const NamingOptions &options)
    {
        ListedFiles listed;
        guard.step(106, [&] {
            in.reader.setListingOptions(ListingOptionsOf(options));
            in.reader.prefetch(paths);
        });
        guard.step(108, [&] { listed = ListedFiles(paths); });
        return listed;
    }
    RenameSetup setup() const
    {
        return RenameSetup{paths, tags, folderText, folder, listed, options};
    }
    int count() const { return int(paths.size()); }

    const QStringList paths;
    const QStringList tags;
    const QString folderText;
    const ListedFiles listed;
    const OutputFolder folder;
    const NamingOptions options;
};

// Ends the preview's reading progress however the loop ends.
struct ReadingProgressEnd {
    IProgressSink &bar;
    ~ReadingProgressEnd() { EndReadingProgress(bar); }
};

} // namespace

// The naming options an action starts with: the fixed ones, or those stored
// now (a store that refuses the read gives the defaults, after its report).
NamingOptions RenameActions::namingOptions(GuardedHandler &guard)
{
    if (m_fixedOptions)
        return *m_fixedOptions;
    NamingOptions options;
    guard.step(105, [&] { options = ReadNamingOptions(m_in.settings); });
    return options;
}

// The refusals both long actions start with. True when the action must stop.
bool RenameActions::refuseToStart(GuardedHandler &guard)
{
    bool refused = false;
    guard.step(100, [&] {
        if (m_in.files.isEmpty()) {
            notice(m_in, kNoFiles);
            refused = true;
        }
    });
    if (refused)
        return true;
    guard.step(102, [&] {
        if (!IsFolder(m_in.outputFolder.text())) {
            notice(m_in, kNoFolder);
            refused = true;
        }
    });
    return refused;
}

void RenameActions::RunPreview()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton2_Click")));
    if (refuseToStart(guard))
        return;

    std::unique_ptr<IPreviewWindow> window;
    guard.step(104, [&] {
        if (!m_previewFactory)
            throw VelmoraError(QStringLiteral("The preview window is not available."));
        window = m_previewFactory();
        window->results().clear();
    });

    const JobStart start(m_in, guard, namingOptions(guard));
    const int n = start.count();
    std::vector<std::optional<QString>> dumps(static_cast<size_t>(n));
    {
        ReadingProgressEnd progressEnd{m_in.progress};
        DumpReading reading(m_in, guard, n, m_waitTickMs);
        for (int i = 0; i < n; ++i) {
            if (m_in.gate.abortRequested())
                return;
            const QString &path = start.paths[i];
            ShowReadingProgress(m_in.progress, i, n, path);
            dumps[size_t(i)] = reading.read(110, path);
            guard.step(114, [&] { m_in.events.yield(); });
            guard.step(116, [&] { m_in.events.yield(); });
        }
    }
    std::vector<PreviewLine> lines;
    guard.step(118, [&] { lines = PreviewLinesOf(start.paths, PlanRename(start.setup(), dumps)); });
    if (!window)
        return;
    guard.step(120, [&] { window->results().setLines(std::move(lines)); });
    guard.step(122, [&] { window->showModal(); });
}

void RenameActions::RunRename()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton8_Click")));
    if (refuseToStart(guard))
        return;
    guard.step(104, [&] { m_in.pointer.set(Pointer::Busy); });

    const JobStart start(m_in, guard, namingOptions(guard));
    const int n = start.count();
    QString syncFailure;
    bool aborted = false;
    RenameJob job(start.setup());
    {
        DumpReading reading(m_in, guard, n, m_waitTickMs);
        for (int i = 0; i < n; ++i) {
            if (m_in.gate.abortRequested()) {
                aborted = true;
                break;
            }
            const QString &path = start.paths[i];
            guard.step(110, [&] { m_in.progress.setValue(int(qint64(i + 1) * 100 / n)); });
            guard.step(112, [&] {
                m_in.progress.setText(QStringLiteral("Processing: ") + FileNamePart(path));
            });
            guard.step(114, [&] {
                m_in.events.yield();
                m_in.pointer.set(Pointer::Busy);
            });
            const std::optional<QString> dump = reading.read(116, path);
            FilePlan plan;
            if (!guard.step(118, [&] { plan = job.plan(i, dump); }))
                continue;
            if (!plan.copies()) {
                job.carryOut(i, std::move(plan));
                continue;
            }
            bool started = true;
            guard.step(120, [&] {
                started =
                    job.carryOut(i, std::move(plan), [&] { return m_in.gate.abortRequested(); });
            });
            if (!started) {
                aborted = true;
                break;
            }
            guard.step(122, [&] { m_in.events.yield(); });
        }
        // "Done." means the copies are on the disk: one flush of the folder's file
        // system, on the worker so that the window stays live meanwhile.
        guard.step(124, [&] { syncFailure = job.flush(m_folderSync); });
    }
    const RenameReport report = ReportOf(start.paths, job.outcomes(), syncFailure);

    guard.step(126, [&] { m_in.pointer.set(Pointer::Default); });
    guard.step(128, [&] { m_in.progress.setValue(0); });
    guard.step(130, [&] { m_in.progress.setText(QStringLiteral("Progress Bar")); });
    if (aborted)
        return;
    m_lastReport = report;
    guard.step(132,
               [&] { ShowNotice(m_in.messageBox, QStringLiteral("Done."), report.details()); });
}

void RenameActions::PushButton7_Click()
{
    const RenameInputs &p = m_in;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton7_Click")));
    QString last;
    QString picked;
    guard.step(100, [&] { last = p.settings.read(QStringLiteral("LastFolderDot"), QString()); });
    guard.step(102, [&] {
        picked = p.folderPicker.browse(QStringLiteral("Please select folder:"), last);
    });
    if (picked.isEmpty())
        return;
    guard.step(104, [&] { p.settings.write(QStringLiteral("LastFolderDot"), picked); });
    guard.step(106, [&] {
        m_in.outputFolder.setText(picked.endsWith(QLatin1Char('/')) ? picked
                                                                    : picked + QLatin1Char('/'));
    });
}

} // namespace velmora
