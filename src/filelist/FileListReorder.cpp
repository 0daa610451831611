/*
 * Reorders the FileList by dragging. The drag source is held as a persistent index, so it follows
 * row changes and becomes invalid when its entry goes. Each pointer move while a button is down
 * swaps texts between the hovered entry and the source. The hovered row then becomes the selection
 * and the new source.
 */
#include "filelist/FileListReorder.h"

#include <QItemSelectionModel>

#include "filelist/FileListModel.h"

namespace velmora
{

FileListReorder::FileListReorder(FileListModel &list, QItemSelectionModel &selection)
    : m_list(list), m_selection(selection)
{
}

void FileListReorder::itemClicked()
{
    const QModelIndexList selected = m_selection.selectedIndexes();
    // When nothing is selected, the index is invalid, and dragSource then returns -1.
    m_source =
        selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(selected.first());
}

int FileListReorder::dragSource() const
{
    // A removed entry or a cleared list leaves the reference invalid.
    return m_source.isValid() && m_source.model() == &m_list ? m_source.row() : -1;
}

std::optional<int> FileListReorder::pointerMoved(int hovered)
{
    if (!m_dragging)
        return std::nullopt;
    const int source = dragSource();
    if (hovered < 0 || hovered >= m_list.count() || source < 0)
        return std::nullopt;
    // The source text is copied because the first setTextAt overwrites it before it is written
    // into the hovered row.
    const QString kept = m_list.at(source);
    if (m_list.at(hovered) == kept)
        return std::nullopt;
    m_list.setTextAt(source, m_list.at(hovered));
    m_list.setTextAt(hovered, kept);
    const QModelIndex target = m_list.index(hovered);
    m_selection.setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    m_source = QPersistentModelIndex(target);
    return hovered;
}

std::optional<int> AutoScrollTarget(int hovered, int count, int pointerY, int visibleHeight,
                                    int edge)
{
    // With edge 20, pointerY 10 and hovered 4, the result is 3. With hovered 0 there is nothing
    // above, and the bottom edge is not checked.
    if (pointerY < edge) {
        if (hovered > 0)
            return hovered - 1;
    } else if (pointerY >= visibleHeight - edge && hovered + 1 < count) {
        return hovered + 1;
    }
    return std::nullopt;
}

} // namespace velmora
