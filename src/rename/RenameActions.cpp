#include "rename/RenameActions.h"

#include <QHash>

#include "app/ErrorReport.h"
#include "app/FileRoutines.h"
#include "app/MainContext.h"
#include "rename/CopyWorker.h"
#include "rename/ListedFiles.h"
#include "rename/NameComposition.h"

namespace velmora
{

namespace
{

const char *const kNoFiles = "No files added.";
const char *const kNoFolder = "Folder does not exist. Please select another folder.";
const char *const kListedSourceReason = "its new name names a listed file, which is never replaced";
const char *const kNoTagDumpReason = "could not read the EXIF tags";

void notice(MainContext &context, const char *text)
{
    ShowNotice(context.platform.messageBox, QString::fromUtf8(text));
}

// The TagDump of one file for composition, or nullopt when the file gave none.
std::optional<QString> readDump(MainContext &context, const QString &path, int fileCount)
{
    const WaitProgress progress{&context.progress, context.progress.text(),
                                context.progress.value(), fileCount};
    std::optional<QString> dump = context.tagReader.readTagDump(path, progress);
    if (dump && dump->isEmpty())
        return std::nullopt;
    return dump;
}

QString composeDestination(const QString &path, const QString &dump, const QStringList &tags,
                           const QString &folder, QString *newName)
{
    *newName = ComposeNewName(path, ParseTagDump(dump, LinesWithoutColon::AsEmptyEntries), tags);
    return DestinationPath(folder, *newName);
}

void appendGroup(QString &text, const std::vector<RenameReport::Entry> &entries,
                 const QString &heading)
{
    constexpr size_t kShown = 30;
    if (entries.empty())
        return;
    text += QStringLiteral("\n\n") + heading;
    for (size_t i = 0; i < entries.size() && i < kShown; ++i)
        text += QLatin1Char('\n') + entries[i].path + QStringLiteral(": ") + entries[i].reason;
    if (entries.size() > kShown)
        text += QStringLiteral("\n... and %1 more.").arg(entries.size() - kShown);
}

} // namespace

QString RenameReport::doneText() const
{
    QString text = QStringLiteral("Done.");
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
    return text;
}

// The refusals both long actions start with. True when the action must stop.
bool RenameActions::refuseToStart(GuardedHandler &guard)
{
    bool refused = false;
    guard.step(100, [&] {
        if (m_context.fileList.count() == 0) {
            notice(m_context, kNoFiles);
            refused = true;
        }
    });
    if (refused)
        return true;
    guard.step(102, [&] {
        if (!IsFolder(m_context.outputFolder.text())) {
            notice(m_context, kNoFolder);
            refused = true;
        }
    });
    return refused;
}

void RenameActions::RunPreview()
{
    auto ticket = m_context.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(
        m_context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")));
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
    const QStringList paths = m_context.fileList.entries();
    const QStringList tags = m_context.selectedTags.names();
    const QString folder = m_context.outputFolder.text();
    const int n = int(paths.size());
    ListedFiles listed;
    guard.step(106, [&] { m_context.tagReader.prefetch(paths); });
    guard.step(108, [&] { listed = ListedFiles(paths); });

    std::vector<PreviewLine> lines(static_cast<size_t>(n));
    std::vector<QString> destinations(static_cast<size_t>(n));
    // A reader that cannot run ExifTool at all is reported once; the files after
    // it get the line of a file without tags instead of a report each.
    bool readerFailed = false;
    for (int i = 0; i < n; ++i) {
        if (m_context.gate.abortRequested())
            return;
        const QString &path = paths[i];
        PreviewLine &line = lines[size_t(i)];
        std::optional<QString> dump;
        if (!readerFailed)
            readerFailed = !guard.step(110, [&] { dump = readDump(m_context, path, n); });
        guard.step(112, [&] {
            if (!dump) {
                line.text = path + QStringLiteral(" could not read the EXIF tags and rename file.");
                return;
            }
            QString name;
            const QString destination = composeDestination(path, *dump, tags, folder, &name);
            line.text = path + QStringLiteral(" will be renamed to ") + destination;
            if (const QString reason = UnsafeNameReason(name); !reason.isEmpty()) {
                line.mark = PreviewMark::UnsafeName;
                line.toolTip = QStringLiteral("Will not be copied: ") + reason + QLatin1Char('.');
            } else if (listed.contains(destination)) {
                line.mark = PreviewMark::ListedSource;
                line.toolTip = QStringLiteral("Will not be copied: ") +
                               QLatin1String(kListedSourceReason) + QLatin1Char('.');
            } else {
                destinations[size_t(i)] = NormalisePath(destination);
            }
        });
        guard.step(114, [&] { m_context.platform.events.yield(); });
        guard.step(116, [&] { m_context.platform.events.yield(); });
    }

    guard.step(118, [&] {
        QHash<QString, int> uses;
        for (const QString &destination : destinations)
            if (!destination.isEmpty())
                ++uses[destination];
        for (int i = 0; i < n; ++i) {
            const QString &destination = destinations[size_t(i)];
            if (destination.isEmpty() || uses.value(destination) < 2)
                continue;
            lines[size_t(i)].mark = PreviewMark::SharedDestination;
            lines[size_t(i)].toolTip =
                QStringLiteral("Another file gets the same new name: the copy of the later file "
                               "in the list replaces the earlier one.");
        }
    });
    if (!window)
        return;
    guard.step(120, [&] { window->results().setLines(std::move(lines)); });
    guard.step(122, [&] { window->showModal(); });
}

void RenameActions::RunRename()
{
    auto ticket = m_context.gate.tryStart();
    if (!ticket)
        return;
    GuardedHandler guard(
        m_context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click")));
    if (refuseToStart(guard))
        return;
    guard.step(104, [&] { m_context.pointer.set(Pointer::Busy); });

    const QStringList paths = m_context.fileList.entries();
    const QStringList tags = m_context.selectedTags.names();
    const QString folder = m_context.outputFolder.text();
    const int n = int(paths.size());
    ListedFiles listed;
    guard.step(106, [&] { m_context.tagReader.prefetch(paths); });
    guard.step(108, [&] { listed = ListedFiles(paths); });

    RenameReport report;
    QHash<QString, int> copiedFrom; // destination -> file whose copy is there now
    bool aborted = false;
    bool readerFailed = false;
    {
        CopyWorker worker;
        for (int i = 0; i < n; ++i) {
            if (m_context.gate.abortRequested()) {
                aborted = true;
                break;
            }
            const QString &path = paths[i];
            guard.step(110, [&] { m_context.progress.setValue(int(qint64(i + 1) * 100 / n)); });
            guard.step(112, [&] {
                m_context.progress.setText(QStringLiteral("Processing: ") + FileNamePart(path));
            });
            guard.step(114, [&] {
                m_context.platform.events.yield();
                m_context.pointer.set(Pointer::Busy);
            });
            std::optional<QString> dump;
            if (!readerFailed) // reported once, as in the preview
                readerFailed = !guard.step(116, [&] { dump = readDump(m_context, path, n); });
            if (!dump) {
                report.notCopied.push_back({path, QLatin1String(kNoTagDumpReason)});
                continue;
            }
            QString name;
            QString destination;
            guard.step(118, [&] {
                destination = NormalisePath(composeDestination(path, *dump, tags, folder, &name));
            });
            if (destination.isEmpty())
                continue;
            if (const QString reason = UnsafeNameReason(name); !reason.isEmpty()) {
                report.notCopied.push_back({path, reason});
                continue;
            }
            // Checked just before the copy: by now an earlier copy may have
            // replaced what the destination named at the start.
            if (listed.contains(destination)) {
                report.notCopied.push_back(
                    {path,
                     QStringLiteral("%1 (\"%2\")").arg(QLatin1String(kListedSourceReason), name)});
                continue;
            }
            guard.step(120, [&] {
                const QString failure =
                    worker.copy(NormalisePath(path), destination, m_context.platform.events);
                if (!failure.isEmpty()) {
                    report.notCopied.push_back({path, failure});
                    return;
                }
                const auto earlier = copiedFrom.constFind(destination);
                if (earlier != copiedFrom.constEnd())
                    report.replaced.push_back(
                        {paths[*earlier],
                         QStringLiteral("replaced by the copy of %1 (\"%2\")").arg(path, name)});
                copiedFrom.insert(destination, i);
            });
            guard.step(122, [&] { m_context.platform.events.yield(); });
        }
    }

    guard.step(124, [&] { m_context.pointer.set(Pointer::Default); });
    guard.step(126, [&] { m_context.progress.setValue(0); });
    guard.step(128, [&] { m_context.progress.setText(QStringLiteral("Progress Bar")); });
    if (aborted)
        return;
    guard.step(130, [&] { ShowNotice(m_context.platform.messageBox, report.doneText()); });
}

void RenameActions::PushButton7_Click()
{
    Platform &p = m_context.platform;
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
        m_context.outputFolder.setText(
            picked.endsWith(QLatin1Char('/')) ? picked : picked + QLatin1Char('/'));
    });
}

} // namespace velmora
