#pragma once

#include <QTreeView>

#include <memory>

namespace velmora
{

class IFolders;
class FileListReorder;

// ListView1: the FileList in a one-column report view, with removal by
// double-click and Delete, reordering by dragging, and dropping of files.
class FileListView : public QTreeView
{
    Q_OBJECT
public:
    explicit FileListView(QWidget *parent = nullptr);
    ~FileListView() override;

    // Where the drag pointer image "drag.ico" is looked for: the program folder.
    void setFolders(IFolders *folders) { m_folders = folders; }

signals:
    void removeRequested();
    void pathsDropped(const QStringList &paths);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    FileListReorder *reorder();
    void showDragPointer();

    IFolders *m_folders = nullptr;
    bool m_pressOnEntry = false;
    std::unique_ptr<FileListReorder> m_reorder;
};

} // namespace velmora
