#pragma once

#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velmora
{

// Why a preview line stands out: the run would not copy its file (for an unsafe
// name, a listed file at the destination, or any other reason), another line
// names the same destination, the copy replaces a file already in the output
// folder, or the copy is a hidden file. The line's text stays as it is.
enum class PreviewMark {
    None,
    UnsafeName,
    ListedSource,
    SharedDestination,
    NotCopied,
    ReplacesExisting,
    HiddenCopy,
    // Not copied because its content is in the output folder already (or is an
    // earlier listed file's), with a photo's companions that stay with it.
    AlreadyThere,
};

struct PreviewLine {
    QString text;
    PreviewMark mark = PreviewMark::None;
    QString toolTip;  // the reason, for marked lines
    QString source{}; // the file the line is about: a listed file or a companion
    bool operator==(const PreviewLine &) const = default;
};

// The preview window's result list: one line per listed file, in list order.
// Filled in one go, so a hundred thousand lines cost one reset of the view.
class PreviewResultModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The line's PreviewMark, as an int.
    static constexpr int MarkRole = Qt::UserRole + 1;
    // The line's source file path (PreviewLine::source).
    static constexpr int SourceRole = Qt::UserRole + 2;

    using QAbstractListModel::QAbstractListModel;

    void setLines(std::vector<PreviewLine> lines);
    void clear() { setLines({}); }
    // Empties the list and hands over its lines (to be freed elsewhere).
    std::vector<PreviewLine> takeLines();
    const std::vector<PreviewLine> &lines() const { return m_lines; }
    void setHeader(const QString &header);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<PreviewLine> m_lines;
    QString m_header;
};

// The preview window as the preview action sees it: created hidden (its load
// action runs then), filled, shown modally, and destroyed when closed.
class IPreviewWindow
{
public:
    virtual ~IPreviewWindow() = default;
    virtual PreviewResultModel &results() = 0;
    // The one line under the list that counts the lines' fates.
    virtual void setSummary(const QString &line) = 0;
    // Returns when the user has closed the window.
    virtual void showModal() = 0;
};

using PreviewWindowFactory = std::function<std::unique_ptr<IPreviewWindow>()>;

} // namespace velmora
