#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QStyledItemDelegate>

class QKeyEvent;
class QLineEdit;
class QTreeView;

namespace velmora
{

class PossibleTagModel;

// The possible tags whose name contains a text, letter case ignored, in the
// list's order; every name while the text is empty.
class TagNameFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    const QString &text() const { return m_text; }
    void setText(const QString &text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_text;
};

// Paints a possible tag as the list does, with how many files have it
// ("1,998 of 2,000") right-aligned in the same row in a quieter colour; shows
// the tag's values as its tooltip, as plain text.
class TagCountDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

// Typing into the Possible Tags list filters it to the names that contain what
// was typed. The text shows in a small field over the list's bottom edge.
// Backspace takes back a character and Escape clears the text (before the
// window's own Escape sees it); while a text is typed, a blank is part of it and
// Return ticks or unticks the current name. With no text typed, the list's keys
// work as before (Space ticks). A new list of names clears the text.
//
// The view shows the filtered model: its indexes map to the possible tags'
// rows through viewIndex() and modelRow().
class PossibleTagsFilter : public QObject
{
    Q_OBJECT
public:
    // Sets `view`'s model and delegate; a child of `view`.
    PossibleTagsFilter(QTreeView *view, PossibleTagModel &model);

    const QString &text() const { return m_proxy->text(); }
    void setText(const QString &text);
    void clear() { setText(QString()); }

    QLineEdit *field() const { return m_field; }
    // The view's index of the possible tag at `row` (invalid while filtered out).
    QModelIndex viewIndex(int row) const;
    // The possible tag's row of a view index; -1 for none.
    int modelRow(const QModelIndex &viewIndex) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool takesKey(const QKeyEvent &event) const;
    void typeKey(const QKeyEvent &event);
    void placeField();
    void keepCurrentClearOfField();

    QTreeView *m_view;
    PossibleTagModel &m_model;
    TagNameFilterModel *m_proxy;
    QLineEdit *m_field;
};

} // namespace velmora
