#pragma once

#include <QDialog>
#include <QList>
#include <QRect>
#include <QSize>

#include "rename/PreviewResults.h"

class QLabel;
class QAbstractProxyModel;
class QTreeView;

namespace velmora
{

class IMessageBox;
class ISettingsStore;

// The settings key of the preview window's place and size, "x,y,width,height"
// of its client area.
inline constexpr const char *kPreviewGeometryKey = "PreviewGeometry";

// Where the preview window opens (its client area). The stored place (see
// WindowPlace) when it shows on one of `screens`: moved and shrunk as far as
// needed to fit that screen, its frame included. Otherwise `design` centred in
// `primary`, shrunk to fit it likewise.
QRect PreviewWindowGeometry(const QString &stored, const QSize &design, const QList<QRect> &screens,
                            const QRect &primary);

// The preview window: one list of result lines under the column "Result(s)",
// below it a line counting the lines' fates and a legend of the colours the
// marked lines have. Created hidden for each preview, shown modally, destroyed
// when closed. It opens at its design size (the list where the design puts it,
// the two lines below), and the list takes the room when it is made larger.
class Form2 : public QDialog, public IPreviewWindow
{
    Q_OBJECT
public:
    // `icon` is the main window's icon; `messageBox` shows the load action's
    // error report.
    Form2(IMessageBox &messageBox, const QIcon &icon, QWidget *parent = nullptr);
    ~Form2() override;

    // The window opens where and as large as it was last closed, as kept in
    // `settings`; without a store, or with a place that is no longer on a
    // screen, at its design size in the middle of the screen.
    void rememberGeometryIn(ISettingsStore &settings) { m_settings = &settings; }

    PreviewResultModel &results() override { return m_results; }
    void setSummary(const QString &line) override;
    void showModal() override;

    QTreeView *ListView1() const { return m_listView1; }
    QLabel *summaryLine() const { return m_summary; }
    QWidget *legend() const { return m_legend; }

    // The design size, grown by the lines below the list that show.
    QSize designSize() const;
    // Sets the place and size the window opens with (showModal does it first).
    void place();

    void done(int result) override;
    // Puts `decorator` (a proxy that adds to the lines, such as pictures) between
    // the result lines and the list; the window owns it.
    void decorateLines(QAbstractProxyModel *decorator);

private:
    void Form_Load(IMessageBox &messageBox, const QIcon &icon);
    void updateLegend();

    PreviewResultModel m_results;
    QTreeView *m_listView1 = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_legend = nullptr;
    ISettingsStore *m_settings = nullptr;
};

} // namespace velmora
