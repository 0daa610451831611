/*
 * Builds the rich-text card for one file list entry and shows it as a frameless tooltip window
 * beside the pointer. FileCardText parses the file's TagDump for the selected tags plus the
 * subfolder pattern's tags, lists the selected values and previews the new name with its subfolder
 * path. FileHoverCard filters the view's viewport events. A ToolTip event over an entry calls
 * showFor, which asks the Describe callback for path and text, fills both labels, then sizes and
 * places the card. The thumbnail comes from ThumbnailService, and its thumbnailReady signal
 * redraws the picture when the card still shows that path at kSide.
 */
#include "app/FileHoverCard.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "app/ThumbnailService.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "rename/FolderPattern.h"
#include "rename/NameComposition.h"
#include "rename/RenamePlan.h"
#include "tags/TagDump.h"

namespace velmora
{

QString FileCardText(const QString &path, const QStringList &selectedTags,
                     const std::optional<QString> &tagDump, const NamingOptions &options)
{
    QString html =
        QStringLiteral("<p><b>%1</b></p>").arg(DisplayFileName(FileNamePart(path)).toHtmlEscaped());
    // Without a TagDump no name can be composed, so the card ends after the file name and names
    // the step that reads the tags.
    if (!tagDump)
        return html + QStringLiteral("<p>Tags not read yet: 2. Start Extracting EXIF Tags</p>");
    // The subfolder pattern's tags are looked up too, for the path the copy goes to.
    const FolderPatternParse folders =
        options.folders.isEmpty() ? FolderPatternParse{} : ParseFolderPattern(options.folders);
    QStringList wanted = selectedTags;
    // The parser gets only the wanted tags; the pattern's tags are added so that FolderPathOf
    // below finds its values in the same entries.
    if (folders.pattern)
        wanted += folders.pattern->tags();
    const std::vector<TagEntry> entries =
        ParseTagDump(*tagDump, LinesWithoutColon::AsEmptyEntries, wanted);
    if (selectedTags.isEmpty()) {
        html += QStringLiteral("<p>No tags selected.</p>");
    } else {
        html += QStringLiteral("<table>");
        for (const QString &tag : selectedTags) {
            // A missing tag shows as an italic "(none)" cell. A present value is trimmed and
            // HTML-escaped, since the label renders rich text.
            const std::optional<QString> value = FindTagValue(entries, tag);
            html += QStringLiteral("<tr><td style=\"white-space:pre\">%1: </td><td>%2</td></tr>")
                        .arg(tag.toHtmlEscaped(), value ? TrimSpaces(*value).toHtmlEscaped()
                                                        : QStringLiteral("<i>(none)</i>"));
        }
        html += QStringLiteral("</table>");
    }
    const std::optional<QString> name = NewNameOf(path, entries, selectedTags, options.whenMissing);
    if (name) {
        QString shown = ReplaceUnsafeCharacters(*name, options.replaceUnsafe, QString());
        // The pattern's folder path and a "/" go in front, so the preview shows where inside the
        // output folder the copy lands.
        if (folders.pattern)
            shown.prepend(FolderPathOf(*folders.pattern, entries, options, QString()).path() +
                          QLatin1Char('/'));
        html += QStringLiteral("<p>New name: <b>%1</b></p>")
                    .arg(DisplayFileName(shown).toHtmlEscaped());
    } else
        html += QStringLiteral("<p>Not copied: it has none of the selected tags.</p>");
    return html;
}

FileHoverCard::FileHoverCard(QAbstractItemView &view, ThumbnailService &thumbnails,
                             Describe describe)
    : QFrame(&view, Qt::ToolTip | Qt::FramelessWindowHint), m_view(&view), m_thumbnails(thumbnails),
      m_describe(std::move(describe))
{
    setObjectName(QStringLiteral("FileHoverCard"));
    setFrameShape(QFrame::Box);
    // Showing the card leaves keyboard focus with the list's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("CardPicture"));
    // A fixed square keeps the card's size steady when the type icon is swapped for the thumbnail.
    m_picture->setFixedSize(kSide, kSide);
    m_picture->setAlignment(Qt::AlignCenter);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("CardText"));
    m_text->setTextFormat(Qt::RichText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setMaximumWidth(640);
    m_text->setWordWrap(false);
    layout->addWidget(m_picture, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    // Pointer events arrive at the viewport, not the view, so the filter sits there; eventFilter
    // compares against the same viewport.
    view.viewport()->installEventFilter(this);
    connect(&m_thumbnails, &ThumbnailService::thumbnailReady, this, &FileHoverCard::pictureReady);
}

FileHoverCard::~FileHoverCard() = default;

QString FileHoverCard::text() const
{
    return isVisible() ? m_text->text() : QString();
}

bool FileHoverCard::eventFilter(QObject *watched, QEvent *event)
{
    // m_view is a QPointer, so it reads null once the view is destroyed, and events then pass
    // through untouched.
    if (!m_view || watched != m_view->viewport())
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex at = m_view->indexAt(help->pos());
        if (!at.isValid()) {
            hide(); // the list's own tooltip
            return false;
        }
        // Consuming the event keeps the view's own tooltip from showing as well.
        showFor(at.row(), help->globalPos());
        return true;
    }
    case QEvent::MouseMove:
        // Moves matter only once the card is shown. Leaving the entries hides it, and reaching
        // another row redraws it there without waiting for a new ToolTip event.
        if (isVisible()) {
            const auto *move = static_cast<QMouseEvent *>(event);
            const QModelIndex at = m_view->indexAt(move->position().toPoint());
            if (!at.isValid())
                hide();
            else if (at.row() != m_row)
                showFor(at.row(), move->globalPosition().toPoint());
        }
        break;
    // A click, scroll, drag, the pointer leaving, or the viewport hiding each dismiss the card.
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::Hide:
        hide();
        break;
    default:
        break;
    }
    // Moves and dismissals are only observed here; the base filter still decides, so the view
    // handles them as usual.
    return QFrame::eventFilter(watched, event);
}

void FileHoverCard::showFor(int row, const QPoint &globalPos)
{
    const std::optional<Content> content = m_describe ? m_describe(row) : std::nullopt;
    if (!content) {
        hide();
        return;
    }
    // The row is kept so that MouseMove can tell when the pointer reaches a different row.
    m_row = row;
    m_path = content->path;
    m_text->setText(content->text);
    showPicture();
    // Sizing comes before place, so place works with the card's new width and height.
    adjustSize();
    place(globalPos);
    show();
    raise();
}

void FileHoverCard::showPicture()
{
    const Thumbnail made = m_thumbnails.thumbnail(m_path, kSide);
    // The flag reports to callers whether the real thumbnail is up, not the placeholder.
    m_showsThumbnail = made.state == ThumbnailState::Picture;
    if (m_showsThumbnail)
        m_picture->setPixmap(made.picture);
    else // the type's icon stands in, while the picture is made or for good
        m_picture->setPixmap(m_thumbnails.typeIcon(m_path).pixmap(kSide / 2, kSide / 2));
}

void FileHoverCard::pictureReady(const QString &path, int side)
{
    // Pictures of another size or path, or arriving after the card hid, are ignored; otherwise
    // showPicture fetches the picture again.
    if (side == kSide && isVisible() && path == m_path)
        showPicture();
}

void FileHoverCard::place(const QPoint &globalPos)
{
    // The card sits 16 px right of and below the pointer and flips to the other side at a screen
    // edge. For example, with pointer x 1800, width 300 and area right 1919: 1816+300 > 1919, so x
    // becomes max(left, 1800-16-300) = 1484.
    QPoint at = globalPos + QPoint(16, 16);
    // With no screen at the point, the offset position is used unchanged.
    if (const QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        if (at.x() + width() > area.right())
            at.setX(std::max(area.left(), globalPos.x() - 16 - width()));
        if (at.y() + height() > area.bottom())
            at.setY(std::max(area.top(), globalPos.y() - 16 - height()));
    }
    move(at);
}

} // namespace velmora
