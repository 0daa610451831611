/*
 * Backs two tag lists. PossibleTagModel keeps its items sorted by lessThan, inserting each one at
 * its place by binary search. Each item holds a check state, and setCounts later attaches counts
 * and samples to it by name. It emits the model signals a view needs, and tickChanged only when a
 * tick really changes. SelectedTagModel holds a plain string list in the caller's order, with
 * clamped insert and range-checked removal.
 */
#include "tags/TagListModels.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace velmora
{

// Example: "make" and "Make" fold equal, so the code-unit compare decides: "Make" comes first
// because 'M' precedes 'm'.
bool PossibleTagModel::lessThan(const QString &a, const QString &b)
{
    // Ascending by text as a list control sorts: letter case ignored first, then
    // used to keep names that differ only in case in a stable order.
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return a < b;
}

int PossibleTagModel::add(const QString &name)
{
    // upper_bound puts the new name after every item it is not less than, so an identical name
    // goes after the existing copies.
    const auto it =
        std::upper_bound(m_items.begin(), m_items.end(), name,
                         [](const QString &n, const Item &item) { return lessThan(n, item.name); });
    const int row = int(it - m_items.begin());
    beginInsertRows({}, row, row);
    // A newly added item is unticked and uncounted (files -1) even after an earlier setCounts; it
    // shows no count until setCounts runs again.
    m_items.insert(it, Item{name, false, -1, {}});
    endInsertRows();
    return row;
}

void PossibleTagModel::clear()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
}

void PossibleTagModel::setChecked(int index, bool checked)
{
    // An out-of-range index or an unchanged state returns silently, so neither dataChanged nor
    // tickChanged fires for it.
    if (index < 0 || index >= count() || m_items[size_t(index)].checked == checked)
        return;
    m_items[size_t(index)].checked = checked;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
    // Also fires when a view ticks the box through setData.
    emit tickChanged(index);
}

QStringList PossibleTagModel::checkedNames() const
{
    QStringList names;
    for (const Item &item : m_items)
        if (item.checked)
            names.append(item.name);
    return names;
}

void PossibleTagModel::setCounts(const std::vector<TagCount> &tags, int filesRead)
{
    // Holds pointers into `tags`, valid only during this call; if a name appears twice,
    // QHash::insert keeps the later entry.
    QHash<QString, const TagCount *> byName;
    byName.reserve(qsizetype(tags.size()));
    for (const TagCount &tag : tags)
        byName.insert(tag.name, &tag);
    m_filesRead = filesRead;
    for (Item &item : m_items) {
        const TagCount *tag = byName.value(item.name);
        // Names missing from `tags` go back to -1 and lose their samples, so earlier counts do not
        // linger.
        item.files = tag ? tag->files : -1;
        item.samples = tag ? tag->samples : std::vector<TagSample>{};
    }
    // One dataChanged covers every row; nothing is emitted for an empty list.
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1),
                         {FilesWithTagRole, CountTextRole, Qt::ToolTipRole});
}

int PossibleTagModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PossibleTagModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Item &item = m_items[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return item.name;
    if (role == Qt::CheckStateRole)
        return item.checked ? Qt::Checked : Qt::Unchecked;
    if (role == FilesWithTagRole)
        return item.files < 0 ? QVariant() : QVariant(item.files);
    if (role == CountTextRole) {
        if (item.files < 0)
            return QString();
        // The default QLocale groups digits the user's way, e.g. 1998 of 2000 read files shows as
        // "1,998 of 2,000" in English.
        const QLocale locale;
        return locale.toString(item.files) + QStringLiteral(" of ") + locale.toString(m_filesRead);
    }
    if (role == Qt::ToolTipRole && !item.samples.empty()) {
        QStringList lines;
        for (const TagSample &sample : item.samples)
            lines << sample.path.mid(sample.path.lastIndexOf(QLatin1Char('/')) + 1) +
                         QStringLiteral(": ") + sample.value;
        return lines.join(QLatin1Char('\n'));
    }
    return {};
}

bool PossibleTagModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // Any value other than Qt::Checked unticks. True is returned even when setChecked ignored the
    // row or nothing changed.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags PossibleTagModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant PossibleTagModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the single horizontal section 0 has a header; every other request gets no value.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}

void PossibleTagModel::setHeader(const QString &header)
{
    m_header = header;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void SelectedTagModel::setNames(const QStringList &names)
{
    beginResetModel();
    m_names = names;
    endResetModel();
}

void SelectedTagModel::insert(int index, const QString &name)
{
    // Example: -3 inserts at the front and count()+5 appends, so no out-of-range row reaches
    // beginInsertRows.
    index = std::clamp(index, 0, count());
    beginInsertRows({}, index, index);
    m_names.insert(index, name);
    endInsertRows();
}

void SelectedTagModel::removeAt(int index)
{
    // Out-of-range removals are ignored without emitting anything.
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_names.removeAt(index);
    endRemoveRows();
}

int SelectedTagModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SelectedTagModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return m_names.at(index.row());
    return {};
}

QVariant SelectedTagModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}

void SelectedTagModel::setHeader(const QString &header)
{
    m_header = header;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

} // namespace velmora
