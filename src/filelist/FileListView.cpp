#include "filelist/FileListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

#include "base/FileNames.h"
#include "filelist/FileListModel.h"
#include "filelist/FileListReorder.h"
#include "platform/Platform.h"
#include "widgets/ReportView.h"

namespace velmora
{

namespace
{

// The local paths of dragged data that carries only local files, else nothing.
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        // The path's bytes as the address carries them (toLocalFile() would turn a
        // byte that is not UTF-8 into U+FFFD).
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        paths.append(url.host().isEmpty() ? DecodeFileName(bytes) : url.toLocalFile());
    }
    return paths;
}

} // namespace

FileListView::FileListView(QWidget *parent) : QTreeView(parent)
{
    SetUpReportView(this);
    // The list never starts a drag of its entries towards other windows.
    setDragEnabled(false);
    setAcceptDrops(true);
}

FileListView::~FileListView() = default;

FileListReorder *FileListView::reorder()
{
    auto *list = qobject_cast<FileListModel *>(model());
    if (!list || !selectionModel())
        return nullptr;
    if (!m_reorder)
        m_reorder = std::make_unique<FileListReorder>(*list, *selectionModel());
    return m_reorder.get();
}

void FileListView::showDragPointer()
{
    const QString file =
        m_folders ? m_folders->programFolder() + QStringLiteral("/drag.ico") : QString();
    const QPixmap image = file.isEmpty() || !QFileInfo(file).isFile() ? QPixmap() : QPixmap(file);
    // Without the image the arrow stays; the drag works the same.
    setCursor(image.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(image));
}

void FileListView::mousePressEvent(QMouseEvent *event)
{
    // A press below the entries keeps the selection: a double-click there removes
    // the selected entry, and a drag started there carries the last drag source.
    m_pressOnEntry = indexAt(event->position().toPoint()).isValid();
    if (m_pressOnEntry)
        QTreeView::mousePressEvent(event);
    else
        setFocus(Qt::MouseFocusReason);
    FileListReorder *r = reorder();
    if (!r)
        return;
    if (m_pressOnEntry) {
        showDragPointer();
        r->itemClicked();
    }
    r->buttonPressed();
}

void FileListView::mouseMoveEvent(QMouseEvent *event)
{
    FileListReorder *r = reorder();
    if (!r || !r->isDragging()) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    // While dragging the swap rule alone decides what moves and what is selected.
    const QPoint at = event->position().toPoint();
    const std::optional<int> swapped = r->pointerMoved(indexAt(at).row());
    if (!swapped)
        return;
    const int edge = qMax(1, sizeHintForRow(0));
    if (const auto target =
            AutoScrollTarget(*swapped, model()->rowCount(), at.y(), viewport()->height(), edge))
        scrollTo(model()->index(*target, 0));
}

void FileListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressOnEntry)
        QTreeView::mouseReleaseEvent(event);
    m_pressOnEntry = false;
    if (FileListReorder *r = reorder())
        r->buttonReleased();
    setCursor(Qt::ArrowCursor);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Anywhere in the list, also below the last entry: the selected entry goes.
    event->accept();
    emit removeRequested();
}

void FileListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        emit removeRequested();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (localFiles(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void FileListView::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit pathsDropped(paths);
}

} // namespace velmora
