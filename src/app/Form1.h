#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "app/MainContext.h"
#include "app/ProgressThrottle.h"
#include "app/RenameActions.h"
#include "app/TagActions.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace velmora
{

class FileHoverCard;
class FileListView;
class NamingOptionsDialog;
class PossibleTagsFilter;
class ThumbnailService;
struct ThumbnailOptions;

// The main window. It owns the controls and binds them to the MainContext; the
// handlers live in the subsystems' action classes.
class Form1 : public QWidget
{
    Q_OBJECT
public:
    explicit Form1(MainContext &context, QWidget *parent = nullptr);
    ~Form1() override;

    // The start-up sequence; runs once before the window is shown.
    void Form_Load();
    // Puts the window where it was when it last closed, as the settings keep
    // it; without a usable place it keeps the design's size and the window
    // system places it. Either way it is made to fit the screen it opens on, and
    // fitted again once shown with its frame. Call after Form_Load, before show.
    void restorePlace();

    MainContext &context() { return m_context; }
    FileListView *ListView1() const { return m_listView1; }
    QTreeView *ListView2() const { return m_listView2; }
    // What is typed into ListView2 to filter it; its indexes map through it.
    PossibleTagsFilter *tagFilter() const { return m_tagFilter; }
    QTreeView *ListView3() const { return m_listView3; }
    QLineEdit *Text1() const { return m_text1; }
    QProgressBar *ProgressBar1() const { return m_progressBar1; }
    QGroupBox *Frame1() const { return m_frame1; }
    QPushButton *button(int number) const; // PushButton1 .. PushButton10
    const QCursor &handCursor() const { return m_handCursor; }
    // "Naming Options…": in the Selected Tags list's context menu, Ctrl+,.
    QAction *namingOptionsAction() const { return m_namingOptions; }
    // Opens the naming options over `over` (this window or the preview).
    NamingOptionsDialog *openNamingOptions(QWidget *over);

    // The pictures of the listed files: in the preview's lines and on the card
    // shown over an entry of ListView1. Null while they are off.
    ThumbnailService *thumbnails() const { return m_thumbnails.get(); }
    FileHoverCard *hoverCard() const { return m_hoverCard; }
    // Makes the pictures anew with `options` (the desktop's cache and ExifTool
    // by default), or turns them off with nullopt. Not while a preview window
    // is open.
    void useThumbnails(const std::optional<ThumbnailOptions> &options);
    // The preview's picture size, in pixels.
    static constexpr int kPreviewPictureSide = 32;

    FileListActions &fileListActions() { return m_fileListActions; }
    TagActions &tagActions() { return m_tagActions; }
    RenameActions &renameActions() { return m_renameActions; }

signals:
    // The window was closed and its clean-up ran; the program ends.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // "2. Start Extracting EXIF Tags", reading the TagDumps as the naming
    // options will want them.
    void startExtraction();
    void createControls();
    // Every control to its place for the current client size.
    void applyLayout();
    // The window's place into the settings, when it closes.
    void rememberPlace();
    // Size and place changed as little as needed to lie inside the screen.
    void fitIntoScreen();
    void applyPointer(Pointer pointer);
    void offerProgress();
    void applyProgress(const ProgressThrottle::Shown &shown);
    // Escape: the running long action stops within moments; its reads end at once.
    void cancelRunningAction();
    // The pointer and the progress bar at rest.
    void showIdle();
    void Text1_Change();
    void Form_QueryUnload();
    void Form_Unload();

    MainContext &m_context;
    FileListActions m_fileListActions;
    TagActions m_tagActions;
    RenameActions m_renameActions;

    FileListView *m_listView1 = nullptr;
    QTreeView *m_listView2 = nullptr;
    PossibleTagsFilter *m_tagFilter = nullptr;
    QTreeView *m_listView3 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QLineEdit *m_text1 = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QPushButton *m_buttons[11] = {};
    QAction *m_namingOptions = nullptr;
    QCursor m_handCursor{Qt::PointingHandCursor};
    std::unique_ptr<ThumbnailService> m_thumbnails;
    FileHoverCard *m_hoverCard = nullptr;
    ProgressThrottle m_progressThrottle;
    QTimer m_progressTimer;
    QElapsedTimer m_progressClock;
    bool m_unloaded = false;
    bool m_fitOnShow = false;
};

} // namespace velmora
