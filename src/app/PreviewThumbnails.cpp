/*
 * Adds thumbnails of the source files to the preview lines. data() records which rows asked for
 * each source path's picture, fetches it from the ThumbnailService and prefetches the next kAhead
 * lines. pictureReady turns a finished picture into dataChanged for those rows. Scrolling restarts
 * a 50 ms single-shot timer whose dropUnseen keeps only the rows on screen and tells the service
 * to keep pictures for those and the lines just below.
 */
#include "app/PreviewThumbnails.h"

#include <QAbstractItemView>
#include <QScrollBar>

#include "app/ThumbnailService.h"
#include "rename/PreviewResults.h"

namespace velmora
{

PreviewThumbnails::PreviewThumbnails(ThumbnailService &service, int side, QObject *parent)
    : QIdentityProxyModel(parent), m_service(service), m_side(side)
{
    connect(&m_service, &ThumbnailService::thumbnailReady, this, &PreviewThumbnails::pictureReady);
    // Recorded row numbers go stale when lines are inserted, removed, moved or reset, so all of
    // them are forgotten; rows ask again when they are shown.
    const auto forget = [this] { m_rowsOf.clear(); };
    connect(this, &QAbstractItemModel::modelReset, this, forget);
    connect(this, &QAbstractItemModel::rowsInserted, this, forget);
    connect(this, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(this, &QAbstractItemModel::rowsMoved, this, forget);
    connect(this, &QAbstractItemModel::layoutChanged, this, forget);
    m_prune.setSingleShot(true);
    // Scrolls within 50 ms of each other fold into one prune.
    m_prune.setInterval(50);
    connect(&m_prune, &QTimer::timeout, this, &PreviewThumbnails::dropUnseen);
}

PreviewThumbnails::~PreviewThumbnails()
{
    // Nothing left waits for lines no one shows.
    m_service.dropWaiting(m_side);
}

void PreviewThumbnails::watch(QAbstractItemView *view)
{
    m_view = view;
    view->setIconSize(QSize(m_side, m_side));
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, &m_prune,
            qOverload<>(&QTimer::start));
}

QVariant PreviewThumbnails::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DecorationRole || index.column() != 0)
        return QIdentityProxyModel::data(index, role);
    const QString path = sourceOf(index.row());
    if (path.isEmpty())
        return {};
    // operator[] creates the path's entry; a row is added only once.
    QList<int> &rows = m_rowsOf[path];
    if (!rows.contains(index.row()))
        rows.append(index.row());
    const QIcon shown = m_service.decoration(path, m_side);
    // At row 10 of 15 rows, rows 11 to 14 are prefetched.
    for (int row = index.row() + 1, end = std::min(rowCount(), row + kAhead); row < end; ++row)
        m_service.prefetch(sourceOf(row), m_side);
    return shown;
}

QString PreviewThumbnails::sourceOf(int row) const
{
    return QIdentityProxyModel::data(index(row, 0), PreviewResultModel::SourceRole).toString();
}

void PreviewThumbnails::pictureReady(const QString &path, int side)
{
    // Pictures of another size, requested by other users of the service, are ignored.
    if (side != m_side)
        return;
    for (int row : m_rowsOf.value(path)) {
        const QModelIndex at = index(row, 0);
        emit dataChanged(at, at, {Qt::DecorationRole});
    }
}

void PreviewThumbnails::dropUnseen()
{
    if (!m_view)
        return;
    const QRect area = m_view->viewport()->rect();
    QModelIndex at = m_view->indexAt(area.topLeft());
    QSet<QString> seen;
    QHash<QString, QList<int>> shown;
    int last = -1;
    // Walks down from the top visible row while the rows start inside the viewport.
    while (at.isValid() && m_view->visualRect(at).top() <= area.bottom()) {
        const QString path = at.data(PreviewResultModel::SourceRole).toString();
        seen.insert(path);
        if (m_rowsOf.value(path).contains(at.row()))
            shown[path].append(at.row());
        last = at.row();
        at = at.siblingAtRow(at.row() + 1);
    }
    m_rowsOf = std::move(shown);
    // Runs only when at least one row was on screen.
    for (int row = last + 1, end = std::min(rowCount(), row + kAhead); last >= 0 && row < end;
         ++row)
        seen.insert(sourceOf(row));
    m_service.retainOnly(m_side, seen);
}

} // namespace velmora
