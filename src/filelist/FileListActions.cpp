/*
 * Handles the file list's buttons and drops: removing the selected entry, clearing the list,
 * adding files picked in a dialog, adding every file with one extension under a picked folder, and
 * adding dropped files and folders. The button handlers run their steps through a GuardedHandler.
 * Folder additions go through AddFolderTree, whose stop check asks the context's gate whether an
 * abort was requested. The dialog helpers turn a selection into paths and refuse one that is too
 * long for kFileDialogBufferSize.
 */
#include "filelist/FileListActions.h"

#include "app/ErrorReport.h"
#include "app/FileRoutines.h"
#include "app/MainContext.h"
#include "filelist/AddFolder.h"

namespace velmora
{

namespace
{

// The folder a dialog path lies in, as the dialog reports it: "/" for the root,
// otherwise without a trailing "/".
QString dialogFolder(const QString &path)
{
    QString folder = FolderPart(path);
    // FolderPart keeps the trailing "/": "/p/a.jpg" gives "/p/", which is chopped to "/p", while
    // "/a.jpg" gives "/", which is kept because its size is 1.
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

WalkServices walkServices(MainContext &context)
{
    return WalkServices{context.platform.events, context.platform.messageBox,
                        [&context] { return context.gate.abortRequested(); }};
}

} // namespace

// Counts the characters the dialog's result buffer would need: one path and its terminator, or
// else the folder and each name, each followed by a terminator, plus a closing one. Example:
// "/p/a.jpg" and "/p/b.jpg" give 3 + 6 + 6 + 1 = 16. The count is capped at INT_MAX.
int FileDialogResultLength(const QStringList &chosen)
{
    if (chosen.isEmpty())
        return 0;
    if (chosen.size() == 1)
        return int(chosen.first().size()) + 1;
    qsizetype length = dialogFolder(chosen.first()).size() + 1;
    for (const QString &path : chosen)
        length += FileNamePart(path).size() + 1;
    return int(qMin<qsizetype>(length + 1, INT_MAX));
}

std::optional<QStringList> PathsFromFileDialog(const QStringList &chosen)
{
    // A result longer than kFileDialogBufferSize gives nullopt, which PushButton6_Click reports as
    // too many files.
    if (FileDialogResultLength(chosen) > kFileDialogBufferSize)
        return std::nullopt;
    // A single path is returned as the dialog gave it, without normalising.
    if (chosen.size() == 1)
        return chosen;
    QStringList paths;
    paths.reserve(chosen.size());
    // The path is rebuilt from dialogFolder, so a file in the root becomes "//name" before
    // NormalisePath.
    for (const QString &path : chosen)
        paths.append(NormalisePath(dialogFolder(path) + QLatin1Char('/') + FileNamePart(path)));
    return paths;
}

QString TooManyFilesMessage()
{
    return QStringLiteral("You've selected too many files to add.") + QStringLiteral("\n\n") +
           QStringLiteral("Please try adding via the \"Add All\" button.");
}

QString ExtensionPromptText()
{
    return QStringLiteral("Enter file extension to load:") + QStringLiteral("\n\n") +
           QStringLiteral("(* for all files, txt for all txt files, doc for all doc files, etc.)");
}

void FileListActions::removeSelected()
{
    // Nothing is removed while the pointer shows busy.
    if (m_context.pointer.isBusy())
        return;
    if (m_context.fileList.count() == 0)
        return;
    const QModelIndexList selected = m_context.fileListSelection.selectedIndexes();
    if (selected.isEmpty())
        return;
    // Only the row of the first selected index is removed.
    m_context.fileList.removeAt(selected.first().row());
}

void FileListActions::PushButton5_Click()
{
    GuardedHandler guard(
        m_context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton5_Click")));
    // The list is kept while busy, but the tags below are cleared either way.
    guard.step(100, [&] {
        if (!m_context.pointer.isBusy())
            m_context.fileList.clear();
    });
    guard.step(102, [&] { m_context.possibleTags.clear(); });
    guard.step(104, [&] { m_context.selectedTags.clear(); });
}

void FileListActions::PushButton6_Click()
{
    Platform &p = m_context.platform;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton6_Click")));
    QStringList chosen;
    guard.step(100, [&] {
        chosen = p.fileDialog.openFiles(
            QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
            QStringLiteral("All Files (*.*)"));
    });
    if (chosen.isEmpty())
        return;
    std::optional<QStringList> paths;
    guard.step(102, [&] { paths = PathsFromFileDialog(chosen); });
    if (!paths) {
        guard.step(104, [&] { ShowNotice(p.messageBox, TooManyFilesMessage()); });
        return;
    }
    guard.step(106, [&] { m_context.fileList.append(*paths); });
}

void FileListActions::PushButton1_Click()
{
    // Without a ticket from the gate, the button does nothing.
    auto ticket = m_context.gate.tryStart();
    if (!ticket)
        return;
    Platform &p = m_context.platform;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton1_Click")));
    QString extension;
    guard.step(100, [&] {
        extension =
            p.inputPrompt.ask(ApplicationTitle(), ExtensionPromptText(),
                              p.settings.read(QStringLiteral("Extension"), QStringLiteral("*")));
    });
    // An empty extension ends the handler before the setting is written.
    if (extension.isEmpty())
        return;
    guard.step(102, [&] { p.settings.write(QStringLiteral("Extension"), extension); });
    QString folder;
    guard.step(104, [&] {
        folder = p.folderPicker.browse(QStringLiteral("Please select folder:"),
                                       p.settings.read(QStringLiteral("LastFolder"), QString()));
    });
    if (folder.isEmpty())
        return;
    guard.step(106, [&] { p.settings.write(QStringLiteral("LastFolder"), folder); });
    guard.step(108, [&] { m_context.pointer.set(Pointer::Busy); });
    guard.step(110, [&] {
        // The answer "*" makes "*.*", which takes every file; "jpg" makes "*.jpg", which takes
        // names ending in ".jpg" in any letter case.
        AddFolderTree(folder, QStringLiteral("*.") + extension, m_context.fileList,
                      walkServices(m_context));
    });
    guard.step(112, [&] { m_context.pointer.set(Pointer::Default); });
}

void FileListActions::dropPaths(const QStringList &paths)
{
    // A drop is allowed during another long action. Otherwise the drop's folder
    // walks are the long action: Escape stops them and no other starts meanwhile.
    const auto ticket = m_context.gate.tryStart();
    for (const QString &path : paths) {
        // A path that vanished between drag and drop is skipped.
        if (!PathExists(path))
            continue;
        // Folders are walked taking every file; anything else is appended as dropped.
        if (IsFolder(path))
            AddFolderTree(path, QStringLiteral("*.*"), m_context.fileList, walkServices(m_context));
        else
            m_context.fileList.append(path);
    }
}

} // namespace velmora
