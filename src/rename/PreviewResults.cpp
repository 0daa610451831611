/*
 * Implements the preview list model. Lines are swapped in or out whole inside one model reset, so
 * the view rebuilds once rather than per row. data() answers only for column 0 of top-level rows:
 * it passes text and tooltip through DisplayFileName, and gives the mark (as an int) and the
 * source path under the custom roles.
 */
#include "rename/PreviewResults.h"

#include "base/FileNames.h"

#include <utility>

namespace velmora
{

void PreviewResultModel::setLines(std::vector<PreviewLine> lines)
{
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

std::vector<PreviewLine> PreviewResultModel::takeLines()
{
    beginResetModel();
    // std::exchange leaves m_lines empty inside the reset, so the view sees zero rows while the
    // caller gets the old vector.
    std::vector<PreviewLine> lines = std::exchange(m_lines, {});
    endResetModel();
    return lines;
}

void PreviewResultModel::setHeader(const QString &header)
{
    m_header = header;
    // Only section 0 is signalled, because headerData answers for no other section.
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int PreviewResultModel::rowCount(const QModelIndex &parent) const
{
    // List rows have no children, so a valid parent has 0 rows.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant PreviewResultModel::data(const QModelIndex &index, int role) const
{
    // A valid index has a row of at least 0, so this check also keeps the size_t cast below in
    // range.
    if (!index.isValid() || index.row() >= int(m_lines.size()) || index.column() != 0)
        return {};
    const PreviewLine &line = m_lines[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return DisplayFileName(line.text);
    case Qt::ToolTipRole:
        // An empty tooltip gives an empty QVariant, so no tip is shown instead of a blank one.
        return line.toolTip.isEmpty() ? QVariant() : QVariant(DisplayFileName(line.toolTip));
    case MarkRole:
        return int(line.mark);
    case SourceRole:
        return line.source;
    default:
        return {};
    }
}

QVariant PreviewResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return {};
}

} // namespace velmora
