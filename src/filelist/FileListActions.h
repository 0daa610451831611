#pragma once

#include <QStringList>

namespace velmora {

struct MainContext;

// The handlers that fill and edit the FileList: removal, "Clear List",
// "1. Add File(s)", "1. Add All Files In Folder" and dropped paths.
class FileListActions {
public:
    explicit FileListActions(MainContext &context) : m_context(context) {}

    void removeSelected();               // double-click or Delete in the list
    void PushButton5_Click();            // "Clear List"
    void PushButton6_Click();            // "1. Add File(s)"
    void PushButton1_Click();            // "1. Add All Files In Folder"
    void dropPaths(const QStringList &); // files and folders dropped on the list

private:
    MainContext &m_context;
};

} // namespace velmora
