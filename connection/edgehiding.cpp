#include "connection/edgehiding.h"

#include <cmath>

namespace EdgeHiding {

namespace {

// Rounding towards the hidden side keeps a slide moving by at least one pixel per tick; a
// rounding to the nearest pixel would stall a few pixels short of the strip.
Move towardsStart(Move::Axis axis, double twips, bool raise = false)
{
    return {axis, twips, static_cast<int>(std::floor(twips / TwipsPerPixel)), raise};
}

Move towardsEnd(Move::Axis axis, double twips)
{
    return {axis, twips, static_cast<int>(std::ceil(twips / TwipsPerPixel)), false};
}

// Strictly inside, the right and bottom edges excluded as in a screen rectangle.
bool strictlyInside(const QPoint &p, const QRect &r)
{
    return p.x() > r.left() && p.x() < r.left() + r.width() && p.y() > r.top()
           && p.y() < r.top() + r.height();
}

} // namespace

Move tick(const Input &in)
{
    if (!in.visible)
        return {};

    const double left = double(in.frame.left()) * TwipsPerPixel;
    const double top = double(in.frame.top()) * TwipsPerPixel;
    const double width = double(in.frame.width()) * TwipsPerPixel;
    const double height = double(in.frame.height()) * TwipsPerPixel;
    const double screenWidth = double(in.screenWidth) * TwipsPerPixel;

    if (strictlyInside(in.cursor, in.frame)) {
        if (top < 0)
            return towardsStart(Move::Axis::Top, -10, true);
        if (left < 0)
            return towardsStart(Move::Axis::Left, -10, true);
        if (left + width - 10 >= screenWidth)
            return towardsStart(Move::Axis::Left, screenWidth - width, true);
        return {};
    }

    if (in.frame.top() <= DockDistance) {
        if (top <= Strip - height)
            return towardsStart(Move::Axis::Top, Strip - height);
        return towardsStart(Move::Axis::Top, top - (height - Strip + top) / 8);
    }
    if (in.frame.left() <= DockDistance) {
        if (left <= Strip - width)
            return towardsStart(Move::Axis::Left, Strip - width);
        return towardsStart(Move::Axis::Left, left - (width - Strip + left) / 4);
    }
    // The right edge is measured in twips: only a window that reaches the edge is docked there.
    if (left + width < screenWidth - 4)
        return {};
    if (left < screenWidth - Strip)
        return towardsEnd(Move::Axis::Left, left + (screenWidth - Strip - left) / 4);
    return towardsEnd(Move::Axis::Left, screenWidth - Strip);
}

} // namespace EdgeHiding
