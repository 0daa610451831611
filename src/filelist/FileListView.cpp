#include "filelist/FileListView.h"

namespace velmora {

FileListView::FileListView(QWidget *parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
}

} // namespace velmora
