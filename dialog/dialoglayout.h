#pragma once

#include "startup/programinfo.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <optional>

// Geometry of a dialog window in twips (15 per pixel at 96 dpi).
namespace DialogGeometry {
constexpr int TwipsPerPixel = 15;
constexpr QSize StartSize{8445, 6030};
constexpr QSize MinimumSize{8000, 6000};
constexpr int SideFrameWidth = 3000;
constexpr int InputBoxHeight = 1200;

constexpr int toPixels(int twips)
{
    return qRound(double(twips) / TwipsPerPixel);
}
constexpr int toTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

// What the layout is computed from: the window's inner size and the controls' own sizes.
struct Input
{
    QSize inner;
    bool panelShown = true;
    int topBandHeight = 0; // Toolbar1
    QSize bar;             // the 关闭/发送 bar
    int toolBarHeight = 0; // Toolbar2
    QSize toggle;          // Toolbar4
    int hintHeight = 0;    // tmpInput
    int inputHeight = InputBoxHeight;
};

// Where everything goes; children are relative to their frame.
struct Layout
{
    QRect mainFrame;
    QRect sideFrame; // empty when the panel is hidden
    QRect rightInfo;
    QRect bar;
    QRect hint;
    QRect input;
    QRect toolBar;
    QRect toggle;
    QRect transcript;
};

Layout layOut(const Input &input);
} // namespace DialogGeometry

// The counters of the shake timer: from amplitude 10 down, eight steps per amplitude (seven
// for the first), then back to the saved position: 80 ticks in all.
class ShakeMotion final
{
public:
    void start()
    {
        m_amplitude = 10;
        m_step = 8;
    }
    // One tick: the offset in twips from the saved position, or nothing when the shake is
    // over (the window goes back to the saved position and the timer stops).
    std::optional<QPoint> tick();

private:
    int m_amplitude = 0;
    int m_step = 0;
};
