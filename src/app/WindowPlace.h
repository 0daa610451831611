#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

#include <optional>

namespace velmora
{

// A window's place as the settings keep it: the client area in screen
// coordinates (its normal size and place while maximised) and whether it was
// maximised. Stored as text, "x,y,width,height" with ",maximized" appended.
struct WindowPlace {
    QRect geometry;
    bool maximized = false;
};

QString FormatWindowPlace(const WindowPlace &place);
// Nothing for a text that is not such a place, or one with a size of zero or
// beyond any screen.
std::optional<WindowPlace> ParseWindowPlace(const QString &text);

// The area, among the screens' available areas, that a window at `client`
// is shown on: the one it overlaps most. Nothing when it lies off every screen,
// or shows less than a grip of itself (about a title bar's height) on any.
std::optional<QRect> ScreenAreaOf(const QRect &client, const QList<QRect> &areas);

// `client` made to fit `area` with its frame: no larger than the area allows,
// no smaller than `minimum`, and moved as little as needed so that the frame
// lies inside it. A window larger than the area even at its minimum keeps its
// top-left corner, and so its title bar, inside.
QRect FitIntoArea(const QRect &client, const QMargins &frame, const QRect &area,
                  const QSize &minimum);

} // namespace velmora
