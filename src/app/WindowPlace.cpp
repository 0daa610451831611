/*
 * Saved window places are turned into text and back, with damaged text rejected so it yields
 * nothing. The screen area a window mostly shows on is picked, and a client rectangle is sized and
 * moved so that its frame fits that area.
 */
#include "app/WindowPlace.h"

#include <QStringList>

#include <algorithm>

namespace velmora
{

namespace
{

const char *const kMaximized = "maximized";
// No screen is this large; a larger size is a damaged value.
constexpr int kLargestSide = 100000;
// How much of a window must show on a screen for it to be found and moved.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 30;

} // namespace

QString FormatWindowPlace(const WindowPlace &place)
{
    const QRect &g = place.geometry;
    // A window at 10,20 of 800 by 600, maximised, becomes "10,20,800,600,maximized".
    QString text =
        QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    if (place.maximized)
        text += QLatin1Char(',') + QLatin1String(kMaximized);
    return text;
}

std::optional<WindowPlace> ParseWindowPlace(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Only four fields, or five when the fifth is exactly the maximised word, are accepted; an
    // empty text splits into one empty part and is rejected.
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == QLatin1String(kMaximized)))
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok || values[i] < -kLargestSide || values[i] > kLargestSide)
            return std::nullopt;
    }
    // Negative positions pass within the limit, but a width or height of zero or less does not.
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return WindowPlace{QRect(values[0], values[1], values[2], values[3]), parts.size() == 5};
}

std::optional<QRect> ScreenAreaOf(const QRect &client, const QList<QRect> &areas)
{
    std::optional<QRect> best;
    qint64 bestOverlap = 0;
    for (const QRect &area : areas) {
        const QRect shown = area.intersected(client);
        // The grip never asks for more than the window's own size, so a window 60 pixels wide
        // needs all 60 shown.
        if (shown.width() < std::min(kGripWidth, client.width()) ||
            shown.height() < std::min(kGripHeight, client.height()))
            continue;
        // The overlap is counted in 64 bits, since two sides near the limit would overflow an int.
        const qint64 overlap = qint64(shown.width()) * shown.height();
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = area;
        }
    }
    return best;
}

QRect FitIntoArea(const QRect &client, const QMargins &frame, const QRect &area,
                  const QSize &minimum)
{
    const QSize room = area.size().shrunkBy(frame);
    // The minimum is applied last, so it wins over the room: in a 500-pixel room a window with a
    // 700-pixel minimum stays 700 wide.
    const QSize size = client.size().boundedTo(room).expandedTo(minimum);
    QRect fitted(client.topLeft(), size);
    QRect outer = fitted.marginsAdded(frame);
    // Right and bottom first, so that left and top win when it cannot fit.
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    return outer.marginsRemoved(frame);
}

} // namespace velmora
