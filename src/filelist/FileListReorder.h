#pragma once

#include <QPersistentModelIndex>

#include <optional>

class QItemSelectionModel;

namespace velmora
{

class FileListModel;

// Reordering the FileList by dragging an entry with the mouse. Each pointer move
// over another entry swaps the texts of the dragged entry and the hovered one, so
// a slow drag carries the dragged path along and a jump swaps the two ends.
class FileListReorder
{
public:
    FileListReorder(FileListModel &list, QItemSelectionModel &selection);

    // A click on an entry: the selected entry becomes the drag source.
    void itemClicked();
    // Any button pressed / released over the list.
    void buttonPressed() { m_dragging = true; }
    void buttonReleased() { m_dragging = false; }
    bool isDragging() const { return m_dragging; }

    // Row of the drag source; -1 when there is none or its entry has gone.
    int dragSource() const;

    // One pointer move over row `hovered` (-1: over no entry). While dragging, a
    // hovered entry whose text differs from the drag source's swaps texts with
    // it, becomes selected and becomes the drag source. Returns the hovered row
    // when a swap happened.
    std::optional<int> pointerMoved(int hovered);

private:
    FileListModel &m_list;
    QItemSelectionModel &m_selection;
    bool m_dragging = false;
    QPersistentModelIndex m_source;
};

// The entry to scroll into view after a swap into row `hovered` (0-based) of a
// list of `count` rows: the one above when the pointer is within `edge` pixels of
// the top of the list's visible area, the one below when it is within `edge`
// pixels of its bottom; nothing otherwise or when there is no such entry.
std::optional<int> AutoScrollTarget(int hovered, int count, int pointerY, int visibleHeight,
                                    int edge);

} // namespace velmora
