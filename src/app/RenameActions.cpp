#include "app/RenameActions.h"

#include <memory>
#include <utility>

#include "base/DisposeAside.h"
#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ActionWait.h"
#include "platform/ErrorReport.h"
#include "rename/FateCounts.h"
#include "rename/RenamePlan.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpReader.h"
#include "tags/TagDumpStore.h"
#include "tags/TagListModels.h"

namespace velmora
{

namespace
{

const char *const kNoFiles = "No files added.";
const char *const kNoFolder = "Folder does not exist. Please select another folder.";

// The refusal a job came back with, said as the window says it.
void sayRefusal(const RenameInputs &in, GuardedHandler &guard, JobRefusal refusal)
{
    if (refusal == JobRefusal::NoFiles)
        guard.step(100, [&] { ShowNotice(in.messageBox, QString::fromUtf8(kNoFiles)); });
    else if (refusal == JobRefusal::NoFolder)
        guard.step(102, [&] { ShowNotice(in.messageBox, QString::fromUtf8(kNoFolder)); });
}

// The statements of a handler that stand for where an error a job went on
// past arose: reading a file and queuing its copy differ between the preview
// and the run.
struct StageLines {
    int read;
    int copy;
};

void reportFailure(GuardedHandler &guard, JobStage stage, const QString &description,
                   const StageLines &lines)
{
    int line = lines.read;
    switch (stage) {
    case JobStage::Prefetch:
        line = 106;
        break;
    case JobStage::Identities:
        line = 108;
        break;
    case JobStage::Read:
        line = lines.read;
        break;
    case JobStage::Plan:
        line = 118;
        break;
    case JobStage::Copy:
        line = lines.copy;
        break;
    case JobStage::Flush:
        line = 124;
        break;
    }
    guard.report(description, line);
}

// The preview as the window shows it: the bar while the files are read, the
// preview window made once the job has passed its refusals.
class PreviewSink : public IRenameSink
{
public:
    PreviewSink(const RenameInputs &in, GuardedHandler &guard, const PreviewWindowFactory &factory,
                int sliceMs)
        : m_in(in), m_guard(guard), m_factory(factory), m_planning(in.events, sliceMs)
    {
    }
    ~PreviewSink() override
    {
        if (m_reading)
            EndReadingProgress(m_in.progress);
    }
    PreviewSink(const PreviewSink &) = delete;
    PreviewSink &operator=(const PreviewSink &) = delete;

    void begin(int) override
    {
        m_guard.step(104, [&] {
            if (!m_factory)
                throw VelmoraError(QStringLiteral("The preview window is not available."));
            m_window = m_factory();
            m_window->results().clear();
        });
    }
    void starting(int index, int total, const QString &path) override
    {
        m_reading = true;
        ShowReadingProgress(m_in.progress, index, total, path);
    }
    IProgressSink *waitBar() override { return &m_in.progress; }
    void idle() override
    {
        m_guard.step(114, [&] { m_in.events.yield(); });
        m_guard.step(116, [&] { m_in.events.yield(); });
    }
    void settingUp() override
    {
        m_guard.step(108, [&] { m_planning.step(); });
    }
    // Each file is planned once it is read; the planning of a long list lets
    // the window's events run now and then, a file answered at once too.
    void fileDone(int, const FilePlan &) override
    {
        m_guard.step(116, [&] { m_planning.step(); });
    }
    void failed(JobStage stage, const QString &description) override
    {
        reportFailure(m_guard, stage, description, {110, 118});
    }
    // The reading is over: the bar goes back to idle before the window shows.
    void endReading()
    {
        if (m_reading)
            EndReadingProgress(m_in.progress);
        m_reading = false;
    }

    std::unique_ptr<IPreviewWindow> &window() { return m_window; }

private:
    const RenameInputs &m_in;
    GuardedHandler &m_guard;
    const PreviewWindowFactory &m_factory;
    std::unique_ptr<IPreviewWindow> m_window;
    EventSlice m_planning;
    bool m_reading = false;
};

// The run as the window shows it: the busy pointer, the bar with the file
// being copied, the window's events between files.
class RunSink : public IRenameSink
{
public:
    RunSink(const RenameInputs &in, GuardedHandler &guard, int sliceMs)
        : m_in(in), m_guard(guard), m_settingUp(in.events, sliceMs)
    {
    }

    void begin(int) override
    {
        m_guard.step(104, [&] { m_in.pointer.set(Pointer::Busy); });
    }
    void starting(int index, int total, const QString &path) override
    {
        m_guard.step(110, [&] { m_in.progress.setValue(int(qint64(index + 1) * 100 / total)); });
        m_guard.step(112, [&] {
            m_in.progress.setText(QStringLiteral("Processing: ") + FileNamePart(path));
        });
        m_guard.step(114, [&] {
            m_in.events.yield();
            m_in.pointer.set(Pointer::Busy);
        });
    }
    IProgressSink *waitBar() override { return &m_in.progress; }
    void idle() override
    {
        m_guard.step(122, [&] { m_in.events.yield(); });
    }
    void settingUp() override
    {
        m_guard.step(108, [&] { m_settingUp.step(); });
    }
    void failed(JobStage stage, const QString &description) override
    {
        reportFailure(m_guard, stage, description, {116, 120});
    }

private:
    const RenameInputs &m_in;
    GuardedHandler &m_guard;
    EventSlice m_settingUp;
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

// The limit of each look at the files of an action: the one set, or the
// stored read limit ("ReadTimeoutSeconds").
int RenameActions::fileSystemLimitMs() const
{
    return m_fileSystemLimitMs > 0 ? m_fileSystemLimitMs : ReadTimeoutSeconds(m_in.settings) * 1000;
}

// What the window asks of the rename jobs: its lists as they are now.
RenameRequest RenameActions::request(GuardedHandler &guard)
{
    RenameRequest request;
    request.paths = m_in.files;
    request.tags = m_in.selectedTags.names();
    request.outputFolder = m_in.outputFolder.text();
    request.options = namingOptions(guard);
    request.fileSystemLimitMs = fileSystemLimitMs();
    if (request.options.onlyNew && m_in.folders)
        request.contentHashFolder = TagCacheFolder(*m_in.folders).value_or(QString());
    return request;
}

JobHooks RenameActions::hooks() const
{
    JobHooks hooks;
    hooks.waitTickMs = m_waitTickMs;
    hooks.folderSync = m_folderSync;
    return hooks;
}

void RenameActions::RunPreview()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton2_Click")));
    // Each file planned as soon as it is read, its outcome kept small: a
    // million listings are not held as text until the last is read. The
    // reader keeps them, for the window shows them again.
    RenameRequest asked = request(guard);
    asked.lean = true;
    asked.keepTagDumps = true;
    PreviewSink sink(m_in, guard, m_previewFactory, m_eventSliceMs);
    RenameResult result = PlanRenameJob(
        asked, m_in.reader, sink, [&gate = m_in.gate] { return gate.abortRequested(); }, hooks());
    sink.endReading();
    sayRefusal(m_in, guard, result.refusal);
    std::unique_ptr<IPreviewWindow> &window = sink.window();
    if (!window || result.stopped || result.refusal != JobRefusal::None)
        return;
    // The counts first: they are of the plans, which the lines then take. Both
    // are made aside, a million plans taking longer than the window may wait.
    QString summary;
    guard.step(120, [&] { RunAside([&] { summary = FateCountsLine(result.summary()); }); });
    std::vector<PreviewLine> lines;
    guard.step(118, [&] {
        RunAside([&] {
            lines = PreviewLinesOf(result.paths, [&result](qsizetype i) {
                return result.file(i).value_or(FilePlan{});
            });
        });
    });
    guard.step(120, [&] {
        window->results().setLines(std::move(lines));
        window->setSummary(summary);
    });
    guard.step(122, [&] { window->showModal(); });
    // What the preview of a long list made goes aside, so that closing it
    // does not hold the window still.
    DisposeAside(window->results().takeLines(), std::move(result));
}

void RenameActions::RunRename()
{
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton8_Click")));
    const RenameRequest asked = request(guard);
    RunSink sink(m_in, guard, m_eventSliceMs);
    const RenameResult result = RunRenameJob(
        asked, m_in.reader, sink, [&gate = m_in.gate] { return gate.abortRequested(); }, hooks());
    sayRefusal(m_in, guard, result.refusal);
    if (result.refusal != JobRefusal::None)
        return;
    guard.step(126, [&] { m_in.pointer.set(Pointer::Default); });
    guard.step(128, [&] { m_in.progress.setValue(0); });
    guard.step(130, [&] { m_in.progress.setText(QStringLiteral("Progress Bar")); });
    // Stopped at shutdown: nothing more is said. Stopped by the user, or run to
    // its end: a box with the counts, its details (what was not copied, not
    // started, replaced) open by themselves when something was lost.
    if (result.stopped && !m_in.gate.userStopRequested())
        return;
    const RenameReport report = result.report();
    const QString text = (result.stopped ? QStringLiteral("Stopped.") : QStringLiteral("Done.")) +
                         QLatin1Char('\n') + FateCountsLine(result.summary());
    const DetailsView view = report.hasLosses() ? DetailsView::Open : DetailsView::Folded;
    if (result.stopped) {
        guard.step(134, [&] { ShowNotice(m_in.messageBox, text, report.details(), view); });
        return;
    }
    m_lastReport = report;
    guard.step(132, [&] { ShowNotice(m_in.messageBox, text, m_lastReport.details(), view); });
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
