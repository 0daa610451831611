#include "app/Form1Layout.h"

#include <algorithm>

#include "widgets/ReportView.h"

namespace velmora
{

namespace
{

// A control's design rect, moved by (dx, dy) and grown by (dw, dh).
QRect stretched(const QRect &design, int dx, int dy, int dw, int dh)
{
    return QRect(design.x() + dx, design.y() + dy, design.width() + dw, design.height() + dh);
}

} // namespace

QSize Form1DesignSize()
{
    return QSize(TwipsToPixels(15960), TwipsToPixels(6720));
}

QSize Form1MinimumSize()
{
    return QSize(800, 400);
}

Form1Layout LayOutForm1(QSize client)
{
    const QSize size = client.expandedTo(Form1MinimumSize());
    const int dw = size.width() - Form1DesignSize().width();
    const int dh = size.height() - Form1DesignSize().height();
    // Each column takes half of the extra width, as the design splits it.
    const int left = dw / 2;
    const int right = dw - left;
    // The two buttons of a row under the file list share its extra width.
    const int firstButton = left / 2;
    const int possibleTags = dh * 2 / 3;
    const int selectedTags = dh - possibleTags;

    Form1Layout l;
    l.listView1 = stretched(TwipsRect(120, 120, 7800, 4965), 0, 0, left, dh);
    l.pushButton[6] = stretched(TwipsRect(120, 5180, 3840, 405), 0, dh, firstButton, 0);
    l.pushButton[1] =
        stretched(TwipsRect(4080, 5180, 3840, 405), firstButton, dh, left - firstButton, 0);
    l.pushButton[5] = stretched(TwipsRect(120, 5690, 3840, 405), 0, dh, firstButton, 0);
    l.pushButton[4] =
        stretched(TwipsRect(4080, 5690, 3840, 405), firstButton, dh, left - firstButton, 0);
    l.pushButton[9] = stretched(TwipsRect(120, 6210, 7800, 405), 0, dh, left, 0);

    l.listView2 = stretched(TwipsRect(8040, 120, 7800, 1425), left, 0, right, possibleTags);
    l.listView3 =
        stretched(TwipsRect(8040, 1635, 6840, 2535), left, possibleTags, right, selectedTags);
    // Move Up and Move Down keep their size at the top of the Selected Tags
    // list's right edge; on a list lower than the two they share its height.
    const QRect moveUp = TwipsRect(15000, 1635, 840, 1200);
    const int moveGap = TwipsToPixels(2955) - moveUp.bottom() - 1;
    const int moveHeight = std::min(moveUp.height(), (l.listView3.height() - moveGap) / 2);
    l.pushButton[3] = QRect(l.listView3.right() + 1 + moveUp.x() - TwipsToPixels(8040 + 6840),
                            l.listView3.top(), moveUp.width(), moveHeight);
    l.pushButton[10] = l.pushButton[3].translated(0, moveHeight + moveGap);

    l.pushButton[2] = stretched(TwipsRect(8040, 4260, 7800, 405), left, dh, right, 0);
    l.frame1 = stretched(TwipsRect(8040, 4770, 7800, 810), left, dh, right, 0);
    l.text1 = stretched(TwipsRect(240, 300, 6630, 345), 0, 0, right, 0);
    l.pushButton[7] = stretched(TwipsRect(6960, 300, 600, 345), right, 0, 0, 0);
    l.pushButton[8] = stretched(TwipsRect(8040, 5690, 7800, 405), left, dh, right, 0);
    l.progressBar1 = stretched(TwipsRect(8040, 6210, 7800, 405), left, dh, right, 0);
    return l;
}

} // namespace velmora
