#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <vector>

#include "tags/TagExtraction.h"

namespace velmora
{

// The PossibleTagList: tag names with check boxes, kept in ascending order of
// their text whatever the order of insertion. After an extraction each name
// also knows how many of the files read have it and its value in the first few
// of them.
class PossibleTagModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    enum Role {
        // int: the files read that have the name; no value before the counts are set.
        FilesWithTagRole = Qt::UserRole + 1,
        // QString: "1,998 of 2,000" in the user's locale; "" before the counts are set.
        CountTextRole,
    };

    int count() const { return int(m_items.size()); }
    const QString &nameAt(int index) const { return m_items.at(size_t(index)).name; }
    bool isChecked(int index) const { return m_items.at(size_t(index)).checked; }
    // Inserts an unticked item at its sorted place; returns its row.
    int add(const QString &name);
    void clear();
    // Ticks or unticks an item as the user does, which emits tickChanged.
    void setChecked(int index, bool checked);
    // The ticked names, in list order.
    QStringList checkedNames() const;
    // The counts and values of an extraction that read `filesRead` files; names
    // not in `tags` keep none. Qt::ToolTipRole then gives each name's values,
    // one line per file ("IMG_0001.jpg: Canon EOS 80D").
    void setCounts(const std::vector<TagCount> &tags, int filesRead);

    static bool lessThan(const QString &a, const QString &b);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setHeader(const QString &header);

signals:
    // A check box was ticked or unticked.
    void tickChanged(int row);

private:
    struct Item {
        QString name;
        bool checked = false;
        int files = -1; // -1: not counted
        std::vector<TagSample> samples;
    };
    std::vector<Item> m_items;
    int m_filesRead = 0;
    QString m_header;
};

// The SelectedTagList: tag names in the user's order, not sorted.
class SelectedTagModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return int(m_names.size()); }
    const QString &at(int index) const { return m_names.at(index); }
    const QStringList &names() const { return m_names; }
    void setNames(const QStringList &names);
    void insert(int index, const QString &name);
    void removeAt(int index);
    void clear() { setNames({}); }
    // Asks the list's view to scroll `index` into view, or to take the focus.
    void reveal(int index) { emit revealRequested(index); }
    void focusList() { emit focusRequested(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setHeader(const QString &header);

signals:
    void revealRequested(int row);
    void focusRequested();

private:
    QStringList m_names;
    QString m_header;
};

} // namespace velmora
