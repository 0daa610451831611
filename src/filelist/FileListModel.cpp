/*
 * Keeps the FileList's paths in one QStringList and shows them to views as a flat, one-column Qt
 * list model. Each change goes through Qt's insert, remove or reset brackets, or a dataChanged
 * signal, so attached views stay in step with the list. When a pool is set, appended paths are
 * first swapped for the pool's strings. Views get DisplayFileName's form of a path for display and
 * the stored text for editing.
 */
#include "filelist/FileListModel.h"

#include "base/FileNames.h"
#include "base/TextPool.h"

namespace velmora
{

void FileListModel::append(const QString &path)
{
    append(QStringList{path});
}

void FileListModel::pool(QStringList &paths) const
{
    if (m_pool)
        for (QString &path : paths)
            path = m_pool->keep(path);
}

void FileListModel::append(const QStringList &paths)
{
    // With a pool, the caller's const list is copied so that the rvalue overload can replace each
    // copy with the pooled string and leave the caller's list untouched.
    if (m_pool) {
        append(QStringList(paths));
        return;
    }
    // An empty list returns here, because beginInsertRows would otherwise be given a last row
    // above the first one.
    if (paths.isEmpty())
        return;
    const int first = count();
    // The new rows run from the old count to count plus size minus one: three paths added to a
    // list of 5 are announced as rows 5 to 7.
    beginInsertRows({}, first, first + int(paths.size()) - 1);
    m_entries.append(paths);
    endInsertRows();
}

void FileListModel::append(QStringList &&paths)
{
    if (paths.isEmpty())
        return;
    pool(paths);
    const int first = count();
    beginInsertRows({}, first, first + int(paths.size()) - 1);
    m_entries.append(std::move(paths));
    endInsertRows();
}

void FileListModel::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows({}, index, index);
    m_entries.removeAt(index);
    endRemoveRows();
}

void FileListModel::clear()
{
    beginResetModel();
    // Not clear(): a list shared with another (the entries handed to a job)
    // would be given a new array as large as the old one, left empty.
    m_entries = QStringList();
    endResetModel();
}

void FileListModel::setTextAt(int index, const QString &text)
{
    // When the text is the same, no dataChanged is emitted, so views are not redrawn for a change
    // that is not there.
    if (index < 0 || index >= count() || m_entries[index] == text)
        return;
    m_entries[index] = text;
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows, which keeps the model flat.
    return parent.isValid() ? 0 : count();
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // A stale index whose row lies past the end gets an empty value rather than an out-of-range
    // read.
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole) // shown: a byte that is not UTF-8 as U+FFFD
        return DisplayFileName(m_entries.at(index.row()));
    if (role == Qt::EditRole)
        return m_entries.at(index.row());
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}

void FileListModel::setHeader(const QString &header)
{
    m_header = header;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

bool ListContainsText(const FileListModel &list, const QString &text)
{
    return list.entries().contains(text);
}

} // namespace velmora
