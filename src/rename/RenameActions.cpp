#include "rename/RenameActions.h"

#include <QHash>

#include <algorithm>

#include "base/FileRoutines.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"
#include "rename/CopyWorker.h"
#include "rename/ListedFiles.h"
#include "rename/OutputFolder.h"
#include "rename/RenamePlan.h"
#include "tags/ProcessWait.h"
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
std::optional<QString> readDump(const RenameInputs &in, const QString &path, int fileCount)
{
    const WaitProgress progress{&in.progress, in.progress.text(), in.progress.value(), fileCount};
    return in.reader.readTagDump(path, progress);
}

void appendGroup(QString &text, const std::vector<RenameReport::Entry> &entries,
                 const QString &heading)
{
    constexpr size_t kShown = 30;
    if (entries.empty())
        return;
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    text += heading;
    for (size_t i = 0; i < entries.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + entries[i].path + QStringLiteral(": ") + entries[i].reason;
    if (entries.size() > kShown)
        text += QStringLiteral("\n... and %1 more.").arg(entries.size() - kShown);
}

const QString kSharedNote =
    QStringLiteral("Another file gets the same new name: the copy of the later file in the list "
                   "replaces the earlier one.");
const QString kExistingNote =
    QStringLiteral("A file of this name is already in the output folder: the copy replaces it.");
const QString kHiddenNote =
    QStringLiteral("The copy's name starts with \".\": it is a hidden file, which file managers "
                   "do not show.");

// The preview line of a file whose plan is known. Lines sharing a destination
// are marked afterwards, when every line is known.
PreviewLine previewLine(const QString &path, const FilePlan &plan)
{
    PreviewLine line;
    if (plan.fate == FileFate::NoTagDump)
        line.text = path + QStringLiteral(" could not read the EXIF tags and rename file.");
    else
        line.text = path + QStringLiteral(" will be renamed to ") + plan.destination;
    if (!plan.copies()) {
        line.mark = plan.fate == FileFate::UnsafeName   ? PreviewMark::UnsafeName
                    : plan.fate == FileFate::ListedFile ? PreviewMark::ListedSource
                                                        : PreviewMark::NotCopied;
        line.toolTip = QStringLiteral("Will not be copied: ") + plan.reason + QLatin1Char('.');
        return line;
    }
    QStringList notes;
    if (plan.replacesExisting) {
        line.mark = PreviewMark::ReplacesExisting;
        notes << kExistingNote;
    }
    if (plan.hidden) {
        if (line.mark == PreviewMark::None)
            line.mark = PreviewMark::HiddenCopy;
        notes << kHiddenNote;
    }
    line.toolTip = notes.join(QLatin1Char('\n'));
    return line;
}

// Ends the preview's reading progress however the loop ends.
struct ReadingProgressEnd {
    IProgressSink &bar;
    ~ReadingProgressEnd() { EndReadingProgress(bar); }
};

} // namespace

QString RenameReport::details() const
{
    QString text;
    const size_t failed = notCopied.size();
    appendGroup(text, notCopied,
                failed == 1 ? QStringLiteral("1 file was not copied:")
                            : QStringLiteral("%1 files were not copied:").arg(failed));
    const size_t lost = replaced.size();
    appendGroup(text, replaced,
                lost == 1
                    ? QStringLiteral("1 copy was replaced by a later file with the same new name:")
                    : QStringLiteral("%1 copies were replaced by later files with the same new "
                                     "name:")
                          .arg(lost));
    const size_t existing = existingReplaced.size();
    appendGroup(text, existingReplaced,
                existing == 1
                    ? QStringLiteral("1 file that was in the output folder was replaced:")
                    : QStringLiteral("%1 files that were in the output folder were replaced:")
                          .arg(existing));
    const size_t dotted = hidden.size();
    appendGroup(text, hidden,
                dotted == 1 ? QStringLiteral("1 copy is a hidden file (its name starts with "
                                             "\".\"):")
                            : QStringLiteral("%1 copies are hidden files (their names start with "
                                             "\".\"):")
                                  .arg(dotted));
    if (!syncFailure.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("The copies may not all be on the disk yet: flushing the output "
                               "folder failed (%1).")
                    .arg(syncFailure);
    }
    return text;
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

    // The lists and the folder as they were when the preview started: the user may
    // change them while it runs, and the lines must agree with one another.
    const QStringList paths = m_in.files;
    const QStringList tags = m_in.selectedTags.names();
    const QString folderText = m_in.outputFolder.text();
    const int n = int(paths.size());
    ListedFiles listed;
    guard.step(106, [&] { m_in.reader.prefetch(paths); });
    guard.step(108, [&] { listed = ListedFiles(paths); });
    const OutputFolder folder(folderText);

    std::vector<PreviewLine> lines(static_cast<size_t>(n));
    std::vector<QString> keys(static_cast<size_t>(n)); // of the files that get a copy
    {
        ReadingProgressEnd progressEnd{m_in.progress};
        // A reader that cannot run ExifTool at all is reported once; the files
        // after it get the line of a file without tags instead of a report each.
        bool readerFailed = false;
        for (int i = 0; i < n; ++i) {
            if (m_in.gate.abortRequested())
                return;
            const QString &path = paths[i];
            ShowReadingProgress(m_in.progress, i, n, path);
            std::optional<QString> dump;
            if (!readerFailed)
                readerFailed = !guard.step(110, [&] { dump = readDump(m_in, path, n); });
            guard.step(112, [&] {
                const FilePlan plan = PlanFile(path, dump, tags, folderText, folder, listed);
                lines[size_t(i)] = previewLine(path, plan);
                if (plan.copies())
                    keys[size_t(i)] = plan.key;
            });
            guard.step(114, [&] { m_in.events.yield(); });
            guard.step(116, [&] { m_in.events.yield(); });
        }
    }

    guard.step(118, [&] {
        QHash<QString, int> uses;
        for (const QString &key : keys)
            if (!key.isEmpty())
                ++uses[key];
        for (int i = 0; i < n; ++i) {
            const QString &key = keys[size_t(i)];
            if (key.isEmpty() || uses.value(key) < 2)
                continue;
            PreviewLine &line = lines[size_t(i)];
            line.mark = PreviewMark::SharedDestination;
            line.toolTip = line.toolTip.isEmpty() ? kSharedNote
                                                  : kSharedNote + QLatin1Char('\n') + line.toolTip;
        }
    });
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

    const QStringList paths = m_in.files;
    const QStringList tags = m_in.selectedTags.names();
    const QString folderText = m_in.outputFolder.text();
    const int n = int(paths.size());
    ListedFiles listed;
    guard.step(106, [&] { m_in.reader.prefetch(paths); });
    guard.step(108, [&] { listed = ListedFiles(paths); });
    // Opened once: every copy goes into this folder, whatever its path names later.
    const OutputFolder folder(folderText);

    RenameReport report;
    QHash<QString, int> copiedFrom; // destination key -> file whose copy is there now
    std::vector<FilePlan> plans(static_cast<size_t>(n));
    bool aborted = false;
    bool readerFailed = false;
    {
        CopyWorker worker;
        for (int i = 0; i < n; ++i) {
            if (m_in.gate.abortRequested()) {
                aborted = true;
                break;
            }
            const QString &path = paths[i];
            guard.step(110, [&] { m_in.progress.setValue(int(qint64(i + 1) * 100 / n)); });
            guard.step(112, [&] {
                m_in.progress.setText(QStringLiteral("Processing: ") + FileNamePart(path));
            });
            guard.step(114, [&] {
                m_in.events.yield();
                m_in.pointer.set(Pointer::Busy);
            });
            std::optional<QString> dump;
            if (!readerFailed) // reported once, as in the preview
                readerFailed = !guard.step(116, [&] { dump = readDump(m_in, path, n); });
            // Planned just before the copy: by now an earlier copy may have
            // replaced what the destination named at the start.
            FilePlan &plan = plans[size_t(i)];
            if (!guard.step(118,
                            [&] { plan = PlanFile(path, dump, tags, folderText, folder, listed); }))
                continue;
            if (!plan.copies()) {
                report.notCopied.push_back({path, plan.reason});
                continue;
            }
            guard.step(120, [&] {
                const QString source = NormalisePath(path);
                const QString failure =
                    worker.run([&] { return folder.copyInto(source, plan.newName); }, m_in.events);
                if (!failure.isEmpty()) {
                    report.notCopied.push_back({path, failure});
                    return;
                }
                const auto earlier = copiedFrom.constFind(plan.key);
                if (earlier != copiedFrom.constEnd())
                    report.replaced.push_back(
                        {paths[*earlier], QStringLiteral("replaced by the copy of %1 (\"%2\")")
                                              .arg(path, plan.newName)});
                else if (plan.replacesExisting)
                    report.existingReplaced.push_back(
                        {plan.destination, QStringLiteral("replaced by the copy of ") + path});
                copiedFrom.insert(plan.key, i);
            });
            guard.step(122, [&] { m_in.events.yield(); });
        }
        // "Done." means the copies are on the disk: one flush of the folder's file
        // system, on the worker so that the window stays live meanwhile.
        if (!copiedFrom.isEmpty())
            guard.step(124, [&] {
                report.syncFailure =
                    worker.run([&] { return m_folderSync ? m_folderSync(folder) : folder.sync(); },
                               m_in.events);
            });
    }
    std::vector<int> hiddenCopies;
    for (const int i : std::as_const(copiedFrom))
        if (plans[size_t(i)].hidden)
            hiddenCopies.push_back(i);
    std::sort(hiddenCopies.begin(), hiddenCopies.end());
    for (const int i : hiddenCopies)
        report.hidden.push_back(
            {paths[i], QStringLiteral("copied as \"%1\"").arg(plans[size_t(i)].newName)});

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
