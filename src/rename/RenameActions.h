#pragma once

namespace velmora {

struct MainContext;

// The rename preview, the rename run and the output folder's browse button.
class RenameActions {
public:
    explicit RenameActions(MainContext &context) : m_context(context) {}

    void RunPreview();         // "3. Preview Rename Results Before 'Renaming'"
    void RunRename();          // "4. Start Renaming"
    void PushButton7_Click();  // "..." beside the output folder

private:
    MainContext &m_context;
};

} // namespace velmora
