#pragma once

#include <QString>
#include <QStringList>

#include "rename/PreviewResults.h"

namespace velmora
{

struct MainContext;

// The rename preview, the rename run and the output folder's browse button.
class RenameActions
{
public:
    explicit RenameActions(MainContext &context) : m_context(context) {}

    // How the preview creates its window; the main window hands in one that
    // makes Form2, tests one they can inspect.
    void setPreviewWindowFactory(PreviewWindowFactory factory)
    {
        m_previewFactory = std::move(factory);
    }

    void RunPreview();        // "3. Preview Rename Results Before 'Renaming'"
    void RunRename();         // "4. Start Renaming"
    void PushButton7_Click(); // "..." beside the output folder

private:
    bool refuseToStart(class GuardedHandler &guard);

    MainContext &m_context;
    PreviewWindowFactory m_previewFactory;
};

// What happened to each file of a rename run that did not simply get its copy.
struct RenameReport {
    struct Entry {
        QString path;
        QString reason;
    };
    std::vector<Entry> notCopied;
    std::vector<Entry> replaced; // copies a later file of the list replaced

    // "Done.", then, when some file did not end up with its copy, how many and
    // which, with the reason.
    QString doneText() const;
};

} // namespace velmora
