#include "app/Form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyleOptionGroupBox>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <optional>

#include "app/Form1Layout.h"
#include "app/Form2.h"
#include "app/NamingOptionsDialog.h"
#include "app/PossibleTagsFilter.h"
#include "app/FileHoverCard.h"
#include "app/PreviewThumbnails.h"
#include "app/ThumbnailService.h"
#include "platform/qt/ThumbnailFiles.h"
#include "app/Samples.h"
#include "app/WindowPlace.h"
#include "base/FileRoutines.h"
#include "filelist/FileListView.h"
#include "platform/ErrorReport.h"
#include "platform/PlatformFiles.h"
#include "rename/NamingOptions.h"
#include "tags/ExifToolCopy.h"
#include "widgets/ReportView.h"
#include "widgets/Skin.h"

namespace velmora
{

namespace
{

int px(int twips)
{
    return TwipsToPixels(twips);
}

const char *const kListTooltip1 = "Drag and drop files here. Double-click item to remove it. "
                                  "Move | line to right and out of window to reveal full names.";
const char *const kListTooltip2 = "Move | line to right and out of window to reveal full names.";

const char *const kNamingOptions = "Naming Options\u2026";

const char *const kHomePage = "https://velmora.example/";

// The settings key of the window's place (see WindowPlace).
const char *const kWindowPlaceKey = "WindowGeometry";

// ProgressBar1 shows its text as it is. A plain progress bar treats the text as
// a format and replaces "%p", "%v" and "%m" in it, with no way to escape a "%",
// so "50%part.jpg" would show as "5033art.jpg".
class LiteralProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return format(); }
};

// The colours of the window's own texts on its forced white background, whatever
// the desktop's palette: the lists, the text box and the buttons paint on their
// own base and keep the palette's colours.
void forceWhiteBackground(QPalette &palette)
{
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6d, 0x6d, 0x6d));
}

// Frame1: its title is drawn in the colour of the window's texts. Styles take the
// colour of text on a base for it, which a dark palette makes light, while the
// frame's background is the window's.
class TitledFrame : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

protected:
    void initStyleOption(QStyleOptionGroupBox *option) const override
    {
        QGroupBox::initStyleOption(option);
        option->textColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                            QPalette::WindowText);
    }
};

QTreeView *makeReportView(QTreeView *view)
{
    SetUpReportView(view);
    view->setAllColumnsShowFocus(true);
    view->setMouseTracking(true);
    return view;
}

} // namespace

Form1::Form1(MainContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_fileListActions(context),
      m_tagActions(context, &context.platform.events), m_renameActions(context)
{
    createControls();
    m_renameActions.setPreviewWindowFactory([this] {
        auto preview = std::make_unique<Form2>(m_context.platform.messageBox, windowIcon(), this);
        preview->rememberGeometryIn(m_context.platform.settings);
        // The preview's context menu opens the naming options over it.
        Form2 *form = preview.get();
        auto *options = new QAction(QString::fromUtf8(kNamingOptions), form);
        options->setObjectName(QStringLiteral("NamingOptionsAction"));
        connect(options, &QAction::triggered, form, [this, form] { openNamingOptions(form); });
        form->addAction(options);
        form->setContextMenuPolicy(Qt::ActionsContextMenu);
        if (m_thumbnails) {
            auto *pictures = new PreviewThumbnails(*m_thumbnails, kPreviewPictureSide);
            form->decorateLines(pictures);
            pictures->watch(form->ListView1());
        }
        return preview;
    });
    ThumbnailOptions pictures;
    pictures.cacheRoot = ThumbnailCacheRoot();
    pictures.threads = std::max(1, QThread::idealThreadCount());
    useThumbnails(pictures);
}

void Form1::useThumbnails(const std::optional<ThumbnailOptions> &options)
{
    delete m_hoverCard;
    m_hoverCard = nullptr;
    m_thumbnails.reset();
    if (!options)
        return;
    ThumbnailOptions given = *options;
    if (!given.exifToolWays)
        given.exifToolWays = [this] { return ExifToolLaunchWays(m_context.platform.folders); };
    m_thumbnails = std::make_unique<ThumbnailService>(std::move(given));
    m_hoverCard = new FileHoverCard(
        *m_listView1, *m_thumbnails, [this](int row) -> std::optional<FileHoverCard::Content> {
            const QStringList &files = m_context.fileList.entries();
            if (row < 0 || row >= files.size())
                return std::nullopt;
            const QString &path = files[row];
            NamingOptions naming;
            try {
                naming = ReadNamingOptions(m_context.platform.settings);
            } catch (const VelmoraError &) {
                // A store that refuses: the defaults, as the preview would say.
            }
            return FileHoverCard::Content{path, FileCardText(path, m_context.selectedTags.names(),
                                                             m_context.tagReader.keptTagDump(path),
                                                             naming)};
        });
}

Form1::~Form1()
{
    useThumbnails(std::nullopt);
    m_context.outputFolder.setChangeHandler({});
    m_context.gate.setStoppedHandler({});
}

void Form1::startExtraction()
{
    // The preview and the run name files from TagDumps printed as the naming
    // options say (a date format, video dates in local time); extraction reads
    // them that way too, so they are not read a second time. Not while another
    // action reads: extraction is refused then, and that action keeps its own.
    if (!context().gate.isRunning()) {
        try {
            context().tagReader.setTagDumpOptions(
                TagDumpOptionsOf(ReadNamingOptions(context().platform.settings)));
        } catch (const VelmoraError &) {
            // A store that refuses: the plain listings; the preview and the run
            // report the store.
            context().tagReader.setTagDumpOptions(TagDumpOptions{});
        }
    }
    m_tagActions.RunExtraction();
}

NamingOptionsDialog *Form1::openNamingOptions(QWidget *over)
{
    // The subfolder example is made from the first listed file, from what has
    // been read of it already (opening the dialog never starts ExifTool).
    return OpenNamingOptions(
        over, m_context.platform.settings, m_context.platform.messageBox,
        [this]() -> std::optional<ExampleFile> {
            const QStringList &files = m_context.fileList.entries();
            if (files.isEmpty())
                return std::nullopt;
            return ExampleFile{files.first(), m_context.tagReader.keptTagDump(files.first())};
        });
}

QPushButton *Form1::button(int number) const
{
    return number >= 1 && number <= 10 ? m_buttons[number] : nullptr;
}

void Form1::createControls()
{
    // Ctrl+Q closes the window like its close box, as desktop programs do.
    auto *quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
    // Escape stops the running long action, wherever the focus is in the window.
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, this, &Form1::cancelRunningAction);
    m_context.gate.setStoppedHandler([this] { showIdle(); });
    setObjectName(QStringLiteral("Form1"));
    // The design's size; the window grows and shrinks from there, and the
    // lists take the room (see LayOutForm1).
    setMinimumSize(Form1MinimumSize());
    resize(Form1DesignSize());
    setAutoFillBackground(true);
    QPalette white = palette();
    forceWhiteBackground(white);
    setPalette(white);
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    setFont(font);
    setMouseTracking(true);
    installEventFilter(this);

    m_listView1 = new FileListView(this);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    makeReportView(m_listView1);
    m_listView1->setModel(&m_context.fileList);
    m_listView1->setFolders(&m_context.platform.folders);
    m_listView1->setSelectionModel(&m_context.fileListSelection);
    m_listView1->setToolTip(QLatin1String(kListTooltip1));

    m_listView2 = makeReportView(new QTreeView(this));
    m_listView2->setObjectName(QStringLiteral("ListView2"));
    m_tagFilter = new PossibleTagsFilter(m_listView2, m_context.possibleTags);
    m_listView2->setToolTip(QLatin1String(kListTooltip2));

    m_listView3 = makeReportView(new QTreeView(this));
    m_listView3->setObjectName(QStringLiteral("ListView3"));
    m_listView3->setModel(&m_context.selectedTags);
    m_listView3->setSelectionModel(&m_context.selectedTagsSelection);
    m_listView3->setToolTip(QLatin1String(kListTooltip2));
    // The naming options: the Selected Tags list's context menu and Ctrl+,
    // anywhere in the window.
    m_namingOptions = new QAction(QString::fromUtf8(kNamingOptions), this);
    m_namingOptions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_namingOptions->setShortcutContext(Qt::WindowShortcut);
    m_namingOptions->setShortcutVisibleInContextMenu(true);
    connect(m_namingOptions, &QAction::triggered, this, [this] { openNamingOptions(this); });
    m_listView3->addAction(m_namingOptions);
    m_listView3->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QTreeView *view : {static_cast<QTreeView *>(m_listView1), m_listView2, m_listView3}) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    struct ButtonDesign {
        int number;
        const char *caption;
    };
    const ButtonDesign designs[] = {
        {6, "1. Add File(s)"},
        {1, "1. Add All Files In Folder"},
        {5, "Clear List"},
        {4, "Load Sample/Example Files"},
        {9, "2. Start Extracting EXIF Tags"},
        {3, "Move Up"},
        {10, "Move Down"},
        {2, "3. Preview Rename Results Before 'Renaming'"},
        {8, "4. Start Renaming"},
    };
    for (const ButtonDesign &design : designs) {
        auto *button = new QPushButton(QString::fromUtf8(design.caption), this);
        button->setObjectName(QStringLiteral("PushButton%1").arg(design.number));
        button->setMouseTracking(true);
        button->installEventFilter(this);
        m_buttons[design.number] = button;
    }
    // "Move Up" and "Move Down" are tall and narrow; their captions wrap.
    for (int number : {3, 10}) {
        m_buttons[number]->setText(
            m_buttons[number]->text().replace(QLatin1Char(' '), QLatin1Char('\n')));
        m_buttons[number]->setAccessibleName(number == 3 ? QStringLiteral("Move Up")
                                                         : QStringLiteral("Move Down"));
    }

    m_frame1 = new TitledFrame(QStringLiteral("Save Results To This Folder"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setAutoFillBackground(true);
    m_frame1->setPalette(white);
    m_frame1->setMouseTracking(true);
    m_frame1->installEventFilter(this);
    m_text1 = new QLineEdit(m_frame1);
    m_text1->setObjectName(QStringLiteral("Text1"));
    auto *browse = new QPushButton(QStringLiteral("..."), m_frame1);
    browse->setObjectName(QStringLiteral("PushButton7"));
    browse->setMouseTracking(true);
    browse->installEventFilter(this);
    m_buttons[7] = browse;

    m_progressBar1 = new LiteralProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setTextVisible(true);
    m_progressBar1->setAlignment(Qt::AlignCenter);
    m_progressBar1->setValue(m_context.progress.value());
    m_progressBar1->setFormat(m_context.progress.text());
    applyLayout();

    // Tab goes through the controls in the order of the four steps: the file
    // list and its buttons, extraction, the tag lists and their buttons, the
    // preview, the output folder, then the run.
    QWidget *const tabOrder[] = {m_listView1,  m_buttons[6],  m_buttons[1], m_buttons[5],
                                 m_buttons[4], m_buttons[9],  m_listView2,  m_listView3,
                                 m_buttons[3], m_buttons[10], m_buttons[2], m_text1,
                                 m_buttons[7], m_buttons[8]};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Model to controls.
    // The bar shows the action's latest text and value, at most about 30 times a
    // second, however often the action changes them.
    m_progressClock.start();
    m_progressTimer.setSingleShot(true);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (const auto shown = m_progressThrottle.flush(m_progressClock.elapsed()))
            applyProgress(*shown);
    });
    connect(&m_context.progress, &ProgressState::textChanged, this, &Form1::offerProgress);
    connect(&m_context.progress, &ProgressState::valueChanged, this, &Form1::offerProgress);
    connect(&m_context.pointer, &PointerState::changed, this, &Form1::applyPointer);
    // Every change of the output folder, typed or set by the program (start-up,
    // browse), is stored at once.
    m_context.outputFolder.setChangeHandler([this] { Text1_Change(); });
    connect(&m_context.outputFolder, &TextBoxState::changed, this, [this](const QString &text) {
        if (m_text1->text() != text)
            m_text1->setText(text);
    });
    connect(m_text1, &QLineEdit::textChanged, this, [this](const QString &text) {
        GuardedHandler guard(
            m_context.platform.messageBox,
            HandlerLocation(QStringLiteral("Form1"), QStringLiteral("Text1_Change")));
        guard.step(100, [&] { m_context.outputFolder.setText(text); });
    });

    // Controls to handlers.
    connect(m_buttons[6], &QPushButton::clicked, this,
            [this] { m_fileListActions.PushButton6_Click(); });
    connect(m_buttons[1], &QPushButton::clicked, this,
            [this] { m_fileListActions.PushButton1_Click(); });
    connect(m_buttons[5], &QPushButton::clicked, this,
            [this] { m_fileListActions.PushButton5_Click(); });
    connect(m_buttons[4], &QPushButton::clicked, this, [this] { PushButton4_Click(m_context); });
    connect(m_buttons[9], &QPushButton::clicked, this, [this] { startExtraction(); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] { m_tagActions.MoveTagUp(); });
    connect(m_buttons[10], &QPushButton::clicked, this, [this] { m_tagActions.MoveTagDown(); });
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { m_renameActions.RunPreview(); });
    connect(m_buttons[8], &QPushButton::clicked, this, [this] { m_renameActions.RunRename(); });
    connect(m_buttons[7], &QPushButton::clicked, this,
            [this] { m_renameActions.PushButton7_Click(); });
    connect(&m_context.possibleTags, &PossibleTagModel::tickChanged, this,
            [this] { m_tagActions.RebuildSelectedTags(); });
    connect(&m_context.selectedTags, &SelectedTagModel::revealRequested, m_listView3,
            [this](int row) { m_listView3->scrollTo(m_context.selectedTags.index(row)); });
    connect(&m_context.selectedTags, &SelectedTagModel::focusRequested, m_listView3,
            [this] { m_listView3->setFocus(Qt::OtherFocusReason); });
    connect(m_listView1, &FileListView::removeRequested, this,
            [this] { m_fileListActions.removeSelected(); });
    connect(m_listView1, &FileListView::pathsDropped, this,
            [this](const QStringList &paths) { m_fileListActions.dropPaths(paths); });
}

void Form1::applyLayout()
{
    const Form1Layout layout = LayOutForm1(size());
    m_listView1->setGeometry(layout.listView1);
    m_listView2->setGeometry(layout.listView2);
    m_listView3->setGeometry(layout.listView3);
    m_frame1->setGeometry(layout.frame1);
    m_text1->setGeometry(layout.text1);
    m_progressBar1->setGeometry(layout.progressBar1);
    for (int number = 1; number <= 10; ++number)
        m_buttons[number]->setGeometry(layout.pushButton[number]);
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void Form1::restorePlace()
{
    m_fitOnShow = true;
    std::optional<WindowPlace> place;
    try {
        place = ParseWindowPlace(
            m_context.platform.settings.read(QLatin1String(kWindowPlaceKey), QString()));
    } catch (const VelmoraError &) {
        // A store that refuses: the window opens as it does the first time.
    }
    if (place) {
        QList<QRect> areas;
        for (const QScreen *screen : QGuiApplication::screens())
            areas << screen->availableGeometry();
        if (const auto area = ScreenAreaOf(place->geometry, areas)) {
            setGeometry(FitIntoArea(place->geometry, QMargins(), *area, minimumSize()));
            if (place->maximized)
                setWindowState(windowState() | Qt::WindowMaximized);
            return;
        }
    }
    // The design's size, or what the screen has room for; the window system
    // chooses the place, as it does without a stored one.
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        resize(
            FitIntoArea(QRect(area.topLeft(), Form1DesignSize()), QMargins(), area, minimumSize())
                .size());
    }
}

void Form1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_fitOnShow) {
        m_fitOnShow = false;
        // Once the window system has placed the window and its frame.
        QTimer::singleShot(0, this, [this] { fitIntoScreen(); });
    }
}

void Form1::fitIntoScreen()
{
    const QScreen *screen = this->screen();
    if (!screen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect client = geometry();
    const QRect outer = frameGeometry();
    const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                         outer.right() - client.right(), outer.bottom() - client.bottom());
    const QRect fitted = FitIntoArea(client, frame, screen->availableGeometry(), minimumSize());
    if (fitted != client)
        setGeometry(fitted);
}

void Form1::rememberPlace()
{
    if (!isVisible())
        return;
    const bool maximized = windowState() & Qt::WindowMaximized;
    const WindowPlace place{maximized ? normalGeometry() : geometry(), maximized};
    try {
        m_context.platform.settings.write(QLatin1String(kWindowPlaceKey), FormatWindowPlace(place));
    } catch (const VelmoraError &) {
        // The place is a convenience: a store that refuses it costs the next
        // start its place, not a report while the window closes.
    }
}

void Form1::Form_Load()
{
    Platform &p = m_context.platform;
    GuardedHandler guard(p.messageBox,
                         HandlerLocation(QStringLiteral("Form1"), QStringLiteral("Form_Load")));
    QByteArray exifTool;

    guard.step(102, [&] { ApplySkin(*this, p.folders); });
    bool hasHandImage = false;
    guard.step(104, [&] {
        hasHandImage = PathExists(p.folders.programFolder() + QStringLiteral("/HAND-M.CUR"));
    });
    if (hasHandImage) {
        guard.step(106, [&] {
            const QPixmap image(p.folders.programFolder() + QStringLiteral("/HAND-M.CUR"));
            if (image.isNull())
                throw VelmoraError(QStringLiteral("Invalid picture"));
            m_handCursor = QCursor(image, 1, 1); // the tip of the pointer image
        });
    }
    guard.step(108, [&] {
        // About one start in a hundred visits the home page.
        p.random.seed(std::uint32_t(p.clock.secondsSinceMidnight()));
        const int n = int(p.random.next() * 100) + 1;
        if (n == 7)
            p.desktop.openUrl(QUrl(QLatin1String(kHomePage)));
    });
    guard.step(108, [&] {
        if (p.settings.read(QStringLiteral("Snapshot"), QString()).isEmpty())
            RecordSampleSnapshot(m_context);
    });
    guard.step(126, [&] {
        setWindowTitle(QStringLiteral("Velmora"));
        setWindowIcon(QIcon(QStringLiteral(":/velmora/velmora.png")));
        SetApplicationTitle();
    });
    guard.step(128, [&] { m_context.fileList.setHeader(QStringLiteral("File(s)")); });
    guard.step(130, [&] { m_listView1->header()->resizeSection(0, px(7000)); });
    guard.step(132, [&] { m_context.possibleTags.setHeader(QStringLiteral("Possible Tags")); });
    guard.step(134, [&] { m_listView2->header()->resizeSection(0, px(7000)); });
    guard.step(136, [&] { m_context.selectedTags.setHeader(QStringLiteral("Selected Tags")); });
    guard.step(138, [&] { m_listView3->header()->resizeSection(0, px(6000)); });
    // 140, 142: the Possible Tags model keeps its items sorted ascending by text.
    guard.step(144, [&] {
        const QString text =
            p.settings.read(QStringLiteral("Text1"), DefaultOutputFolder(p.folders));
        m_context.outputFolder.setText(text);
    });
    guard.step(146, [&] { exifTool = LoadExifToolProgram(p.folders); });
    guard.step(148, [&] { InstallExifToolCopy(p.folders, p.events, exifTool); });
}

// Change handler of Text1: the whole text goes to the setting at once.
void Form1::Text1_Change()
{
    m_context.platform.settings.write(QStringLiteral("Text1"), m_context.outputFolder.text());
}

void Form1::cancelRunningAction()
{
    if (!m_context.gate.isRunning())
        return;
    m_context.gate.requestUserStop();
    m_context.tagReader.cancel();
}

void Form1::showIdle()
{
    m_context.pointer.set(Pointer::Default);
    m_context.progress.setValue(0);
    m_context.progress.setText(QStringLiteral("Progress Bar"));
}

void Form1::offerProgress()
{
    const qint64 now = m_progressClock.elapsed();
    if (const auto shown =
            m_progressThrottle.offer(m_context.progress.text(), m_context.progress.value(), now))
        applyProgress(*shown);
    else if (!m_progressTimer.isActive())
        m_progressTimer.start(int(std::max<qint64>(0, m_progressThrottle.dueMs() - now)));
}

void Form1::applyProgress(const ProgressThrottle::Shown &shown)
{
    m_progressBar1->setFormat(shown.text);
    m_progressBar1->setValue(shown.value);
}

void Form1::applyPointer(Pointer pointer)
{
    switch (pointer) {
    case Pointer::Default:
        unsetCursor();
        break;
    case Pointer::Busy:
        setCursor(Qt::WaitCursor);
        break;
    case Pointer::Hand:
        setCursor(m_handCursor);
        break;
    }
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    // A move that a child leaves unhandled travels on to the window; only a move
    // over the window's own background counts as one over the background.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        // The same holds for Frame1 and the controls inside it.
        if ((watched == this || watched == m_frame1) && event->type() == QEvent::MouseMove &&
            static_cast<QWidget *>(watched)->childAt(
                static_cast<QMouseEvent *>(event)->position().toPoint()))
            return QWidget::eventFilter(watched, event);
        bool overButton = false;
        for (QPushButton *button : m_buttons)
            overButton = overButton || (button && watched == button);
        m_context.pointer.hover(overButton ? Pointer::Hand : Pointer::Default);
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::Form_QueryUnload()
{
    GuardedHandler guard(
        m_context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("Form_QueryUnload")));
    guard.step(100, [&] { m_context.platform.events.yield(); });
    guard.step(102, [&] { m_context.platform.events.yield(); });
}

void Form1::Form_Unload()
{
    // A running action stops at its next wait; its child process is ended.
    m_context.gate.requestAbort();
    m_context.tagReader.cancel();
    // Only ever inside this user's private working folder: a folder planted in
    // its place (a link, another user's folder) keeps whatever it holds.
    DeleteFromWorkingFolder(m_context.platform.folders, QStringLiteral("exiftool"),
                            m_context.platform.events);
    emit unloaded();
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    rememberPlace();
    Form_QueryUnload();
    m_unloaded = true;
    Form_Unload();
    event->accept();
}

} // namespace velmora
