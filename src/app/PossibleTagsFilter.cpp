/*
 * Filters the Possible Tags list by typed text and paints each tag's file count beside its name.
 * TagNameFilterModel sits between the PossibleTagModel and the tree view and keeps the rows whose
 * name contains the text. PossibleTagsFilter watches the view's keys, turns the ones it accepts
 * into changes of that text, and mirrors the text in a read-only line edit over the rows' bottom
 * right corner. TagCountDelegate shortens the name to leave room for the count. Code outside
 * reaches source rows only through viewIndex() and modelRow().
 */
#include "app/PossibleTagsFilter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

#include "tags/TagListModels.h"

namespace velmora
{

void TagNameFilterModel::setText(const QString &text)
{
    // Returning early saves refiltering every row when nothing changed, as when an already empty
    // filter is cleared.
    if (text == m_text)
        return;
    m_text = text;
    // Reruns filterAcceptsRow for every source row.
    invalidateFilter();
}

bool TagNameFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_text.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // Only column 0's display text is matched, so "make" accepts "EXIF:Make".
    return index.data(Qt::DisplayRole).toString().contains(m_text, Qt::CaseInsensitive);
}

void TagCountDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QString count = index.data(PossibleTagModel::CountTextRole).toString();
    // A row without count text is painted exactly as the base delegate paints it.
    if (count.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    // Fills the copy with the index's text, font and state, so the name drawn below matches the
    // base delegate's.
    initStyleOption(&item, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // The count stays in sight where the column is wider than the list shows
    // (a small window): at the list's right edge, not the column's.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(widget)) {
        // One average character in from the viewport's right edge; it is used only when it lies
        // right of the text's left edge, so a very narrow view never gets an inverted rectangle.
        const int shownRight =
            view->viewport()->rect().right() - item.fontMetrics.averageCharWidth();
        if (shownRight > textRect.left())
            textRect.setRight(std::min(textRect.right(), shownRight));
    }

    QFont quiet = item.font;
    // The count is drawn unbolded even where the name is bold.
    quiet.setBold(false);
    const QFontMetrics quietMetrics(quiet);
    const int gap = quietMetrics.horizontalAdvance(QStringLiteral("  "));
    const int countWidth = quietMetrics.horizontalAdvance(count);
    // The name gives way to the count where both do not fit.
    const int nameRoom = std::max(0, textRect.width() - countWidth - gap);
    item.text = item.fontMetrics.elidedText(item.text, item.textElideMode, nameRoom);
    // Paints the row as the style does, with the shortened name; the count is drawn over the same
    // rectangle afterwards.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const bool selected = item.state & QStyle::State_Selected;
    // Disabled comes first, then active or inactive window, so the count uses the same palette
    // group as the name.
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
    QColor colour =
        item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor base = item.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    // Halfway between the text and its background.
    colour.setRgb((colour.red() + base.red()) / 2, (colour.green() + base.green()) / 2,
                  (colour.blue() + base.blue()) / 2);
    // save and restore keep the font and pen from carrying over into the next rows' painting.
    painter->save();
    painter->setFont(quiet);
    painter->setPen(colour);
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);
    painter->restore();
}

bool TagCountDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString values = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    // Returning false lets the view fall back to its own tooltip.
    if (values.isEmpty())
        return false; // the list's own tooltip
    // Values are shown as they are, whatever markup they hold.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(values, Qt::WhiteSpaceNormal),
                       view, option.rect);
    return true;
}

PossibleTagsFilter::PossibleTagsFilter(QTreeView *view, PossibleTagModel &model)
    : QObject(view), m_view(view), m_model(model), m_proxy(new TagNameFilterModel(this)),
      m_field(new QLineEdit(view))
{
    m_proxy->setSourceModel(&model);
    view->setModel(m_proxy);
    // setModel gives the view a new selection model, so the currentChanged connection below must
    // come after it.
    view->setItemDelegate(new TagCountDelegate(view));

    m_field->setObjectName(QStringLiteral("TagFilterField"));
    m_field->setAccessibleName(QStringLiteral("Tag filter"));
    m_field->setToolTip(QStringLiteral("The tags shown contain this text. "
                                       "Backspace takes back a letter, Escape clears it."));
    // Read-only and without focus, so keys keep going to the view, where the event filter reads
    // them; the field only displays the text.
    m_field->setReadOnly(true);
    m_field->setFocusPolicy(Qt::NoFocus);
    m_field->hide();

    // The view's filter takes the keys; Resize events from both the view and its viewport move the
    // field.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // A new list of names (an extraction, Clear List) starts unfiltered.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { clear(); });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { keepCurrentClearOfField(); });
}

QModelIndex PossibleTagsFilter::viewIndex(int row) const
{
    // Invalid while the row is filtered out.
    return m_proxy->mapFromSource(m_model.index(row));
}

int PossibleTagsFilter::modelRow(const QModelIndex &viewIndex) const
{
    const QModelIndex source = m_proxy->mapToSource(viewIndex);
    return source.isValid() ? source.row() : -1;
}

void PossibleTagsFilter::setText(const QString &text)
{
    if (text == m_proxy->text())
        return;
    // The current name stays current while it matches; otherwise the first
    // name that matches becomes current.
    const QPersistentModelIndex current = m_proxy->mapToSource(m_view->currentIndex());
    m_proxy->setText(text);
    m_field->setText(text);
    // The field is shown before placeField runs, since placeField does nothing while the field is
    // hidden.
    m_field->setVisible(!text.isEmpty());
    placeField();
    QModelIndex shown = m_proxy->mapFromSource(current);
    // When "iso" filters out the current "Make", the first match becomes current; when nothing
    // matches, the method returns without touching the selection.
    if (!shown.isValid())
        shown = m_proxy->index(0, 0);
    if (!shown.isValid())
        return;
    m_view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(shown);
    keepCurrentClearOfField();
}

bool PossibleTagsFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keys the filter takes are not the window's shortcuts (Escape).
        if (watched == m_view && takesKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress:
        // Returning true keeps the view's own handling (keyboard search, Space) from seeing the
        // key as well.
        if (watched == m_view && takesKey(*static_cast<QKeyEvent *>(event))) {
            typeKey(*static_cast<QKeyEvent *>(event));
            return true;
        }
        break;
    case QEvent::Resize:
        placeField();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool PossibleTagsFilter::takesKey(const QKeyEvent &event) const
{
    // Shift, keypad and group switch still count as typing; Ctrl, Alt or Meta make the key a
    // command, which is left to the view.
    const Qt::KeyboardModifiers commands =
        event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (commands != Qt::NoModifier)
        return false;
    const bool typing = !text().isEmpty();
    switch (event.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // These keys act only while text is typed; otherwise Escape reaches the window and Return
        // reaches the view.
        return typing;
    default:
        break;
    }
    const QString typed = event.text();
    // Keys without printable text, such as arrows, are left to the view; surrogates pass so that a
    // character outside the BMP, which arrives as a pair, is accepted.
    if (typed.isEmpty() || !std::all_of(typed.begin(), typed.end(),
                                        [](QChar c) { return c.isPrint() || c.isSurrogate(); }))
        return false;
    // With nothing typed yet, Space ticks the current name.
    return typing || typed != QStringLiteral(" ");
}

void PossibleTagsFilter::typeKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Escape:
        clear();
        return;
    case Qt::Key_Backspace: {
        const QString &typed = text();
        // takesKey lets Backspace through only while text is typed, so there is always something
        // to chop; a trailing surrogate pair, such as an emoji, is dropped as 2 units.
        const qsizetype drop = typed.size() >= 2 && typed.back().isLowSurrogate() ? 2 : 1;
        setText(typed.chopped(drop));
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Toggles the tick through the source model; a row of -1 means nothing is current.
        const int row = modelRow(m_view->currentIndex());
        if (row >= 0)
            m_model.setChecked(row, !m_model.isChecked(row));
        return;
    }
    default:
        setText(text() + event.text());
    }
}

void PossibleTagsFilter::placeField()
{
    if (!m_field->isVisible())
        return;
    // Over the bottom right corner of the rows, where the names' ends and the
    // counts are; wide enough for the text, up to half the list.
    const QRect rows = m_view->viewport()->geometry();
    // The height is capped to the rows' height.
    const int height = std::min(m_field->sizeHint().height(), rows.height());
    // With text 40 px wide and a height of 20, the wanted width is 80.
    const int wanted = m_field->fontMetrics().horizontalAdvance(text()) + 2 * height;
    // Clamped between a third and half of the rows' width: for rows 300 wide, 80 becomes 100 and
    // 200 becomes 150. The min and max keep the lower bound no greater than the upper one for zero
    // or negative widths, as std::clamp requires.
    const int width =
        std::clamp(wanted, std::min(rows.width(), rows.width() / 3), std::max(rows.width() / 2, 0));
    // QRect's right edge is left + width - 1, so the +1 aligns the field's right and bottom edges
    // with the viewport's.
    m_field->setGeometry(rows.right() + 1 - width, rows.bottom() + 1 - height, width, height);
    m_field->raise();
}

void PossibleTagsFilter::keepCurrentClearOfField()
{
    if (!m_field->isVisible())
        return;
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return;
    // The field is placed in the view's coordinates; it is moved into the viewport's coordinates,
    // which visualRect uses.
    const QRect field = m_field->geometry().translated(-m_view->viewport()->pos());
    QScrollBar *bar = m_view->verticalScrollBar();
    // A row under the field is scrolled up above it, as far as the list goes.
    while (m_view->visualRect(current).intersects(field) && bar->value() < bar->maximum())
        bar->setValue(bar->value() + bar->singleStep());
}

} // namespace velmora
