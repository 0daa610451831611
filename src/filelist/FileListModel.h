#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

namespace velmora
{

class TextPool;

// The FileList: an ordered list of full paths, duplicates allowed. Positions are
// 0-based here; the entry at position i is the (i+1)-th line the user sees.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return int(m_entries.size()); }
    const QString &at(int index) const { return m_entries.at(index); }
    const QStringList &entries() const { return m_entries; }

    // Paths appended from now on keep their characters in `pool` (nullptr: each
    // in a string of its own, as by default). The pool must outlive the list
    // and every copy of its entries: for a list of a million paths that is let
    // go of only when the program ends.
    void keepPathsIn(TextPool *pool) { m_pool = pool; }

    void append(const QString &path);
    void append(const QStringList &paths);
    void append(QStringList &&paths);
    void removeAt(int index);
    void clear();
    void setTextAt(int index, const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Header text of the list's one column; "" until start-up sets it.
    void setHeader(const QString &header);

private:
    // The paths' own strings made into the pool's, where there is one.
    void pool(QStringList &paths) const;

    QStringList m_entries;
    QString m_header;
    TextPool *m_pool = nullptr;
};

// True when some entry equals `text` exactly (case-sensitive, whole text).
bool ListContainsText(const FileListModel &list, const QString &text);

} // namespace velmora
