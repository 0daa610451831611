#pragma once

#include <QDialog>

#include "rename/PreviewResults.h"

class QAbstractProxyModel;
class QTreeView;

namespace velmora
{

class IMessageBox;

// The preview window: one list of result lines under the column "Result(s)".
// Created hidden for each preview, shown modally, destroyed when closed.
class Form2 : public QDialog, public IPreviewWindow
{
    Q_OBJECT
public:
    // `icon` is the main window's icon; `messageBox` shows the load action's
    // error report.
    Form2(IMessageBox &messageBox, const QIcon &icon, QWidget *parent = nullptr);
    ~Form2() override;

    PreviewResultModel &results() override { return m_results; }
    void showModal() override;

    QTreeView *ListView1() const { return m_listView1; }
    // Puts `decorator` (a proxy that adds to the lines, such as pictures) between
    // the result lines and the list; the window owns it.
    void decorateLines(QAbstractProxyModel *decorator);

private:
    void Form_Load(IMessageBox &messageBox, const QIcon &icon);

    PreviewResultModel m_results;
    QTreeView *m_listView1 = nullptr;
};

} // namespace velmora
