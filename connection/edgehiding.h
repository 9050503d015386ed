#pragma once

#include <QPoint>
#include <QRect>

// The arithmetic of the main window's edge hiding, one Timer1 tick at a time, free of widgets
// so that every step can be checked on its own.
//
// The window is described as the screen sees it: cursor and window frame in pixels, relative
// to the top-left corner of the screen. The sliding itself works in twips (15 per pixel): the
// window keeps a strip of 40 twips on screen, and a touch of the strip puts it back at -10.
namespace EdgeHiding {

inline constexpr int TwipsPerPixel = 15;
// What stays on screen of a docked window, in twips.
inline constexpr int Strip = 40;
// How close (pixels) the frame must come to the top or left edge to count as docked there.
inline constexpr int DockDistance = 4;

struct Input
{
    QPoint cursor;       // pixels
    QRect frame;         // pixels, the whole window
    int screenWidth = 0; // pixels
    bool visible = true; // shown, neither minimised nor maximised
};

struct Move
{
    enum class Axis { None, Left, Top };
    Axis axis = Axis::None;
    double twips = 0;   // new Left or Top, twips
    int pixels = 0;     // the same in whole pixels, rounded towards the hidden side
    bool raise = false; // bring the window to the front
};

// One tick: where the window goes next, if anywhere.
Move tick(const Input &in);

} // namespace EdgeHiding
