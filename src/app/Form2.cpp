#include "app/Form2.h"

#include <QBoxLayout>
#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

#include <optional>

#include "base/VelmoraError.h"
#include "app/WindowPlace.h"
#include "platform/ErrorReport.h"
#include "platform/Platform.h"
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

// What a frame adds around the client area, as far as fitting a window on a
// screen is concerned: the borders and the title bar.
const QMargins kFrame(8, 32, 8, 8);

// The colours a mark gives its line, and what they mean. Marks that stand for
// the same thing to the user share colours.
struct MarkColours {
    QColor text;
    QColor background;
    const char *meaning;
};

const MarkColours kNotCopied{QColor(0xa0, 0x00, 0x00), QColor(0xff, 0xdd, 0xdd), "not copied"};
const MarkColours kSameName{QColor(0x80, 0x50, 0x00), QColor(0xff, 0xf3, 0xc4),
                            "same new name: the later copy wins"};
const MarkColours kReplaces{QColor(0x00, 0x3c, 0x8c), QColor(0xdd, 0xea, 0xff),
                            "replaces a file in the folder"};
const MarkColours kHidden{QColor(0x50, 0x50, 0x50), QColor(0xe8, 0xe8, 0xe8),
                          "hidden file (name starts with \".\")"};
const MarkColours kAlreadyThere{QColor(0x1e, 0x5a, 0x1e), QColor(0xe2, 0xf2, 0xe2),
                                "already in the output folder: not copied again"};

const MarkColours *coloursOf(PreviewMark mark)
{
    switch (mark) {
    case PreviewMark::None:
        return nullptr;
    case PreviewMark::SharedDestination:
        return &kSameName;
    case PreviewMark::ReplacesExisting:
        return &kReplaces;
    case PreviewMark::HiddenCopy:
        return &kHidden;
    case PreviewMark::AlreadyThere:
        return &kAlreadyThere;
    case PreviewMark::UnsafeName:
    case PreviewMark::ListedSource:
    case PreviewMark::NotCopied:
        return &kNotCopied;
    }
    return nullptr;
}

// Shows the marks of the result lines as colours; the texts stay as they are.
class MarkedLines : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::ForegroundRole && role != Qt::BackgroundRole)
            return QIdentityProxyModel::data(index, role);
        const MarkColours *colours = coloursOf(
            PreviewMark(QIdentityProxyModel::data(index, PreviewResultModel::MarkRole).toInt()));
        if (!colours)
            return {};
        return QBrush(role == Qt::ForegroundRole ? colours->text : colours->background);
    }
    // The lines are a flat list, one to one with the result model's: its
    // index and flags need no mapping. The view looks at every line when it
    // is laid out, a million of them when the preview shows.
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || column != 0 || row < 0 || row >= rowCount())
            return {};
        return createIndex(row, column);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
};

} // namespace

QRect PreviewWindowGeometry(const QString &stored, const QSize &design, const QList<QRect> &screens,
                            const QRect &primary)
{
    if (const std::optional<WindowPlace> place = ParseWindowPlace(stored))
        if (const std::optional<QRect> area = ScreenAreaOf(place->geometry, screens))
            return FitIntoArea(place->geometry, kFrame, *area, QSize());
    QRect rect(QPoint(), design);
    rect.moveCenter(primary.center());
    return FitIntoArea(rect, kFrame, primary, QSize());
}

Form2::Form2(IMessageBox &messageBox, const QIcon &icon, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Preview"));
    // No minimise button; the window can be made larger, up to the screen.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setModal(true);
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    setFont(font);

    m_listView1 = new QTreeView(this);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    SetUpReportView(m_listView1);
    m_listView1->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_listView1->setMinimumSize(px(3000), px(1200));
    auto *marked = new MarkedLines(this);
    marked->setSourceModel(&m_results);
    m_listView1->setModel(marked);

    // The lines below the list keep their height and give up width: a long
    // line is cut at the window's edge rather than holding the window wide.
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("SummaryLine"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_summary->hide();
    m_legend = new QWidget(this);
    m_legend->setObjectName(QStringLiteral("Legend"));
    m_legend->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *legendRow = new QHBoxLayout(m_legend);
    legendRow->setContentsMargins(0, 0, 0, 0);
    legendRow->setSpacing(px(60));
    m_legend->hide();

    // The list at its design place (120, 120 twips from the corner, 90 twips
    // above the bottom edge), the lines below it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(px(120), px(120), px(14520 - 120 - 14280), px(3720 - 120 - 3510));
    layout->setSpacing(px(60));
    layout->addWidget(m_listView1, 1);
    layout->addWidget(m_summary);
    layout->addWidget(m_legend);

    connect(&m_results, &QAbstractItemModel::modelReset, this, &Form2::updateLegend);

    Form_Load(messageBox, icon);
    resize(designSize());
}

Form2::~Form2() = default;

void Form2::Form_Load(IMessageBox &messageBox, const QIcon &icon)
{
    GuardedHandler guard(messageBox,
                         HandlerLocation(QStringLiteral("Form2"), QStringLiteral("Form_Load")));
    guard.step(100, [&] { ApplyButtonFaceBackground(*this); });
    guard.step(102, [&] { setWindowIcon(icon); });
    guard.step(104, [&] { m_results.setHeader(QStringLiteral("Result(s)")); });
    guard.step(106, [&] { m_listView1->header()->resizeSection(0, px(13500)); });
}

void Form2::setSummary(const QString &line)
{
    m_summary->setText(line);
    m_summary->setToolTip(line);
    m_summary->setVisible(!line.isEmpty());
}

// One entry per colour the lines use, in a fixed order: a swatch of the
// line's colours and what they mean.
void Form2::updateLegend()
{
    auto *row = static_cast<QHBoxLayout *>(m_legend->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    constexpr int kinds = 5;
    bool used[kinds] = {};
    const MarkColours *const order[kinds] = {&kNotCopied, &kSameName, &kReplaces, &kHidden,
                                             &kAlreadyThere};
    for (const PreviewLine &line : m_results.lines())
        if (const MarkColours *colours = coloursOf(line.mark))
            for (int i = 0; i < kinds; ++i)
                used[i] = used[i] || colours == order[i];
    const int side = fontMetrics().ascent();
    for (int i = 0; i < kinds; ++i) {
        if (!used[i])
            continue;
        QPixmap pixmap(side, side);
        pixmap.fill(order[i]->background);
        QPainter painter(&pixmap);
        painter.setPen(order[i]->text);
        painter.drawRect(0, 0, side - 1, side - 1);
        painter.end();
        auto *swatch = new QLabel(m_legend);
        swatch->setObjectName(QStringLiteral("LegendSwatch"));
        swatch->setPixmap(pixmap);
        auto *meaning = new QLabel(QString::fromUtf8(order[i]->meaning), m_legend);
        meaning->setObjectName(QStringLiteral("LegendText"));
        meaning->setTextFormat(Qt::PlainText);
        row->addWidget(swatch);
        row->addWidget(meaning);
        row->addSpacing(px(180));
    }
    row->addStretch(1);
    m_legend->setVisible(std::find(std::begin(used), std::end(used), true) != std::end(used));
}

QSize Form2::designSize() const
{
    int height = px(3720);
    const int spacing = layout()->spacing();
    for (QWidget *line : {static_cast<QWidget *>(m_summary), m_legend})
        if (!line->isHidden())
            height += spacing + line->sizeHint().height();
    return QSize(px(14520), height);
}

void Form2::place()
{
    QString stored;
    if (m_settings) {
        // A store that refuses the read opens the window at its design size.
        CatchError([&] {
            stored = m_settings->read(QString::fromLatin1(kPreviewGeometryKey), QString());
        });
    }
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QSize design = designSize();
    setGeometry(PreviewWindowGeometry(
        stored, design, screens, primary ? primary->availableGeometry() : QRect(QPoint(), design)));
}

void Form2::decorateLines(QAbstractProxyModel *decorator)
{
    auto *marked = static_cast<QAbstractProxyModel *>(m_listView1->model());
    decorator->setParent(this);
    decorator->setSourceModel(&m_results);
    marked->setSourceModel(decorator);
}

void Form2::showModal()
{
    place();
    exec();
}

void Form2::done(int result)
{
    if (m_settings) {
        const QRect shown = isMaximized() ? normalGeometry() : geometry();
        // Remembering the size is a convenience: a store that refuses it is
        // not worth a box when the window closes.
        CatchError([&] {
            m_settings->write(QString::fromLatin1(kPreviewGeometryKey),
                              FormatWindowPlace(WindowPlace{shown, false}));
        });
    }
    QDialog::done(result);
}

} // namespace velmora
