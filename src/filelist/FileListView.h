#pragma once

#include <QTreeView>

namespace velmora {

class PointerState;

// ListView1: the FileList in a one-column report view, with removal by
// double-click and Delete, reordering by dragging, and dropping of files.
class FileListView : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget *parent = nullptr);

signals:
    void removeRequested();
    void pathsDropped(const QStringList &paths);
};

} // namespace velmora
