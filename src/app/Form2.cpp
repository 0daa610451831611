#include "app/Form2.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScreen>
#include <QTreeView>

#include "platform/ErrorReport.h"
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

// Shows the marks of the result lines as colours; the texts stay as they are.
class MarkedLines : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::ForegroundRole && role != Qt::BackgroundRole)
            return QIdentityProxyModel::data(index, role);
        const auto mark =
            PreviewMark(QIdentityProxyModel::data(index, PreviewResultModel::MarkRole).toInt());
        switch (mark) {
        case PreviewMark::None:
            return {};
        case PreviewMark::SharedDestination:
            return role == Qt::ForegroundRole ? QBrush(QColor(0x80, 0x50, 0x00))
                                              : QBrush(QColor(0xff, 0xf3, 0xc4));
        case PreviewMark::ReplacesExisting:
            return role == Qt::ForegroundRole ? QBrush(QColor(0x00, 0x3c, 0x8c))
                                              : QBrush(QColor(0xdd, 0xea, 0xff));
        case PreviewMark::HiddenCopy:
            return role == Qt::ForegroundRole ? QBrush(QColor(0x50, 0x50, 0x50))
                                              : QBrush(QColor(0xe8, 0xe8, 0xe8));
        case PreviewMark::UnsafeName:
        case PreviewMark::ListedSource:
        case PreviewMark::NotCopied:
            return role == Qt::ForegroundRole ? QBrush(QColor(0xa0, 0x00, 0x00))
                                              : QBrush(QColor(0xff, 0xdd, 0xdd));
        }
        return {};
    }
};

} // namespace

Form2::Form2(IMessageBox &messageBox, const QIcon &icon, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Preview"));
    // A fixed single border, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(px(14520), px(3720));
    setModal(true);
    QFont font(QStringLiteral("Arial"), 9);
    font.setBold(true);
    setFont(font);

    m_listView1 = new QTreeView(this);
    m_listView1->setObjectName(QStringLiteral("ListView1"));
    m_listView1->setGeometry(px(120), px(120), px(14280), px(3510));
    SetUpReportView(m_listView1);
    m_listView1->header()->setSectionResizeMode(QHeaderView::Interactive);
    auto *marked = new MarkedLines(this);
    marked->setSourceModel(&m_results);
    m_listView1->setModel(marked);

    Form_Load(messageBox, icon);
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

void Form2::decorateLines(QAbstractProxyModel *decorator)
{
    auto *marked = static_cast<QAbstractProxyModel *>(m_listView1->model());
    decorator->setParent(this);
    decorator->setSourceModel(&m_results);
    marked->setSourceModel(decorator);
}

void Form2::showModal()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    exec();
}

} // namespace velmora
