#include "filelist/FileListActions.h"

#include "app/MainContext.h"

namespace velmora {

void FileListActions::removeSelected() {}
void FileListActions::PushButton5_Click() {}
void FileListActions::PushButton6_Click() {}
void FileListActions::PushButton1_Click() {}
void FileListActions::dropPaths(const QStringList &) {}

} // namespace velmora
