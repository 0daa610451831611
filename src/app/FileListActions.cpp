/*
 * Fills and edits the FileList from the window's handlers. Paths from the file dialog are checked
 * against the dialog buffer's size and rebuilt from folder and name. Folder adds walk the tree
 * through AddFolderTree, whose WalkServices run window events in slices and ask the ActionGate
 * whether a stop was requested. Most handlers run each step through a GuardedHandler with a step
 * number. A folder add from the button or a drop first tries for an ActionGate ticket.
 */
#include "app/FileListActions.h"

#include <QItemSelectionModel>

#include <memory>

#include "base/FileRoutines.h"
#include "filelist/AddFolder.h"
#include "filelist/FileListModel.h"
#include "platform/ActionState.h"
#include "platform/ErrorReport.h"

namespace velmora
{

namespace
{

// The folder a dialog path lies in, as the dialog reports it: "/" for the root,
// otherwise without a trailing "/".
QString dialogFolder(const QString &path)
{
    // FolderPart keeps the trailing "/", which is chopped except for the root: "/a/b.jpg" gives
    // "/a", and "/b.jpg" gives "/".
    QString folder = FolderPart(path);
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

// The walk asks whether to stop before each folder, also while it lists the
// folders' files and adds them to the list, where it lets no events run
// itself: the window's events run then, now and then, so a walk of many
// folders never holds the window still.
WalkServices walkServices(const FileListInputs &in, int sliceMs)
{
    // The slice is shared, so every copy of the stop test advances one timer. The lambda holds
    // `in` by reference, so the inputs must outlive the walk.
    auto slice = std::make_shared<EventSlice>(in.events, sliceMs);
    return WalkServices{in.events, [&in, slice] {
                            slice->step();
                            return in.gate.abortRequested();
                        }};
}

} // namespace

int FileDialogResultLength(const QStringList &chosen)
{
    if (chosen.isEmpty())
        return 0;
    // One file is its full path plus its NUL: "/a/b.jpg" gives 9.
    if (chosen.size() == 1)
        return int(chosen.first().size()) + 1;
    // For "/a/x.jpg" and "/a/yy.jpg": 2+1 for the folder, 5+1 and 6+1 for the names, and 1 final
    // NUL gives 17. qMin keeps the int cast from wrapping.
    qsizetype length = dialogFolder(chosen.first()).size() + 1;
    for (const QString &path : chosen)
        length += FileNamePart(path).size() + 1;
    return int(qMin<qsizetype>(length + 1, INT_MAX));
}

std::optional<QStringList> PathsFromFileDialog(const QStringList &chosen)
{
    // A length equal to the buffer size still fits; only a longer selection yields nothing.
    if (FileDialogResultLength(chosen) > kFileDialogBufferSize)
        return std::nullopt;
    // A single file is returned unchanged, without normalising.
    if (chosen.size() == 1)
        return chosen;
    QStringList paths;
    paths.reserve(chosen.size());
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
    // Nothing is removed while the pointer is busy. Otherwise only the row of the first selected
    // index goes.
    if (m_in.pointer.isBusy())
        return;
    if (m_in.list.count() == 0)
        return;
    const QModelIndexList selected = m_in.selection.selectedIndexes();
    if (selected.isEmpty())
        return;
    m_in.list.removeAt(selected.first().row());
}

void FileListActions::PushButton5_Click()
{
    GuardedHandler guard(m_in.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                          QStringLiteral("PushButton5_Click")));
    // The list is kept while the pointer is busy, but steps 102 and 104 clear the tag lists in any
    // case.
    guard.step(100, [&] {
        if (!m_in.pointer.isBusy())
            m_in.list.clear();
    });
    guard.step(102, [&] { m_in.clearPossibleTags(); });
    guard.step(104, [&] { m_in.clearSelectedTags(); });
}

void FileListActions::PushButton6_Click()
{
    FileListInputs &p = m_in;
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
    // A selection too long for the dialog buffer adds nothing and only shows the notice.
    if (!paths) {
        guard.step(104, [&] { ShowNotice(p.messageBox, TooManyFilesMessage()); });
        return;
    }
    guard.step(106, [&] { m_in.list.append(*paths); });
}

void FileListActions::PushButton1_Click()
{
    // Without a ticket another long action is running, so the click does nothing.
    auto ticket = m_in.gate.tryStart();
    if (!ticket)
        return;
    FileListInputs &p = m_in;
    GuardedHandler guard(p.messageBox, HandlerLocation(QStringLiteral("Form1"),
                                                       QStringLiteral("PushButton1_Click")));
    QString extension;
    guard.step(100, [&] {
        extension =
            p.inputPrompt.ask(ApplicationTitle(), ExtensionPromptText(),
                              p.settings.read(QStringLiteral("Extension"), QStringLiteral("*")));
    });
    // The last extension is offered, or "*" the first time. An empty or cancelled answer ends the
    // handler before anything is saved.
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
    guard.step(108, [&] { m_in.pointer.set(Pointer::Busy); });
    WalkErrors walkErrors;
    guard.step(110, [&] {
        // The filter is "*." plus the answer, so "*" walks for "*.*" and "txt" walks for "*.txt".
        walkErrors = AddFolderTree(folder, QStringLiteral("*.") + extension, m_in.list,
                                   walkServices(m_in, m_eventSliceMs))
                         .errors;
    });
    // Walk errors are reported before the pointer goes back to default.
    ReportWalkErrors(p.messageBox, walkErrors);
    guard.step(112, [&] { m_in.pointer.set(Pointer::Default); });
}

void FileListActions::dropPaths(const QStringList &paths)
{
    // A drop is allowed during another long action. Otherwise the drop's folder
    // walks are the long action: Escape stops them and no other starts meanwhile.
    const auto ticket = m_in.gate.tryStart();
    for (const QString &path : paths) {
        // A path that vanished between drag and drop is skipped.
        if (!PathExists(path))
            continue;
        // A dropped folder is walked for "*.*", and its errors are reported right after its own
        // walk, before the next path.
        if (IsFolder(path))
            ReportWalkErrors(m_in.messageBox, AddFolderTree(path, QStringLiteral("*.*"), m_in.list,
                                                            walkServices(m_in, m_eventSliceMs))
                                                  .errors);
        else
            m_in.list.append(path);
    }
}

} // namespace velmora
