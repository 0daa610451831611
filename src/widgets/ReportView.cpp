#include "widgets/ReportView.h"

#include <QHeaderView>
#include <QTreeView>

#include <cmath>

namespace velmora
{

int TwipsToPixels(int twips)
{
    return int(std::lround(twips / 15.0));
}

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                 TwipsToPixels(height));
}

QTreeView *SetUpReportView(QTreeView *view)
{
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    // One height for every row keeps a list of a hundred thousand lines quick.
    view->setUniformRowHeights(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionsMovable(false);
    return view;
}

} // namespace velmora
