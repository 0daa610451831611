#pragma once

#include <QRect>

class QTreeView;

namespace velmora
{

// Window designs are measured in twips; 15 twips make one pixel.
int TwipsToPixels(int twips);
QRect TwipsRect(int left, int top, int width, int height);

// A list in report view: one flat column of plain, uniform rows that the user
// selects one at a time and never edits in place.
QTreeView *SetUpReportView(QTreeView *view);

} // namespace velmora
