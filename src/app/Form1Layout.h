#pragma once

#include <QRect>
#include <QSize>

namespace velmora
{

// Where the main window's controls go for a given client size. At the design
// size (1064 x 448) every rect is the design's; room beyond it goes to the three
// lists: the file list takes the left column's, Possible Tags two thirds and
// Selected Tags one third of the right column's extra height. The buttons, the
// output folder frame and the progress bar keep their heights and stay beside
// or below their lists. Below the design size the same rules shrink the lists.
struct Form1Layout {
    QRect listView1;
    QRect listView2;
    QRect listView3;
    QRect frame1;
    QRect text1; // inside frame1
    QRect progressBar1;
    QRect pushButton[11]; // by the buttons' numbers, 1 .. 10; PushButton7 inside frame1
};

// The client size the window opens at.
QSize Form1DesignSize();
// The smallest client size the window allows: every caption still fits its
// button and every list shows a few rows.
QSize Form1MinimumSize();
// The rects for a client size; sizes below the minimum are laid out as the
// minimum.
Form1Layout LayOutForm1(QSize client);

} // namespace velmora
