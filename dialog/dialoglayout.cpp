/*
 * Places the dialog's controls and drives its shake: layOut maps the inner size and the controls'
 * sizes to rectangles in twips, and ShakeMotion::tick yields successive offsets after start().
 */
#include "dialog/dialoglayout.h"

using namespace DialogGeometry;

Layout DialogGeometry::layOut(const Input &in)
{
    Layout out;
    const int mainLeft = LayoutMargin;
    const int mainTop = in.topBandHeight + LayoutMargin;
    // When shown, the side panel takes SideFrameWidth at the right margin and the main frame ends
    // two margins before it; when hidden, sideFrame stays a null QRect.
    if (in.panelShown) {
        const int sideLeft = in.inner.width() - LayoutMargin - SideFrameWidth;
        const int sideHeight = in.inner.height() - LayoutMargin - mainTop;
        out.sideFrame = QRect(sideLeft, mainTop, SideFrameWidth, sideHeight);
        out.mainFrame = QRect(mainLeft, mainTop, sideLeft - 2 * LayoutMargin - mainLeft, sideHeight);
        out.rightInfo = QRect(0, 0, SideFrameWidth, sideHeight);
    } else {
        out.mainFrame = QRect(mainLeft,
                              mainTop,
                              in.inner.width() - LayoutMargin - mainLeft,
                              in.inner.height() - LayoutMargin - mainTop);
    }
    // The controls stack upward from the main frame's bottom: the bar, the input one margin above
    // it, the toolbar, and then the transcript filling the top.
    const int width = out.mainFrame.width();
    const int barTop = out.mainFrame.height() - in.bar.height();
    out.bar = QRect(QPoint(width - in.bar.width() - 10, barTop), in.bar);
    // The hint is centred beside the bar: a 400-high bar and a 240-high hint put the hint 80 below
    // barTop.
    out.hint = QRect(0,
                     barTop + (in.bar.height() - in.hintHeight) / 2,
                     out.bar.left(),
                     in.hintHeight);
    const int inputTop = barTop - in.inputHeight - LayoutMargin;
    out.input = QRect(0, inputTop, width, in.inputHeight);
    const int toolBarTop = inputTop - in.toolBarHeight;
    out.toolBar = QRect(0, toolBarTop, width, in.toolBarHeight);
    out.toggle = QRect(QPoint(width - in.toggle.width(),
                              toolBarTop + (in.toolBarHeight - in.toggle.height()) / 2),
                       in.toggle);
    out.transcript = QRect(0, 0, width, toolBarTop);
    return out;
}

std::optional<QPoint> ShakeMotion::tick()
{
    // After start() there are 7 ticks at amplitude 10, then 8 each for 9 down to 1, giving offsets
    // from 100 down to 10 twips; the 80th tick returns nothing. Before start(), the first tick
    // already returns nothing.
    if (--m_step <= 0) {
        m_step = 8;
        --m_amplitude;
    }
    if (m_amplitude <= 0) {
        m_amplitude = 0;
        m_step = 0;
        return std::nullopt;
    }
    const int d = m_amplitude * 10;
    switch (m_step % 4) {
    case 0:
        return QPoint(-d, -d);
    case 1:
        return QPoint(d, -d);
    case 2:
        return QPoint(d, d);
    default:
        return QPoint(-d, d);
    }
}
