/*
 * Tracks the capture overlay's rectangle through three states. A left press starts Dragging, moves
 * grow the rectangle and set the hint, and a release fixes it. A right press or takeArea() returns
 * to NoSelection. Grab and drop move the rectangle by the grab point's offset, and jumpPanel swaps
 * the help panel between the overlay's sides.
 */
#include "dialog/screenselection.h"

#include "dialog/dialoglayout.h"

namespace {
const QString StartHint = QStringLiteral("·按下鼠标左键不放截取范围");
} // namespace

int ScreenSelection::panelMargin()
{
    return DialogGeometry::toPixels(100);
}

void ScreenSelection::reset()
{
    m_state = NoSelection;
    m_areaShown = false;
    m_area = QRect();
    m_hint = StartHint;
    m_panelRight = false;
    m_panelLeft = panelMargin();
}

bool ScreenSelection::pressOnSurface(const QPoint &pos, bool rightButton)
{
    // A right press closes the overlay only when nothing is selected; on a fixed rectangle it
    // removes it, and while dragging it is ignored.
    if (rightButton) {
        if (m_state == NoSelection)
            return true;
        if (m_state == Fixed)
            rightPressOnArea();
        return false;
    }
    if (m_state == NoSelection) {
        m_area = QRect(pos, QSize(0, 0));
        m_areaShown = true;
        m_state = Dragging;
    }
    return false;
}

void ScreenSelection::releaseOnSurface()
{
    if (m_state == Dragging)
        m_state = Fixed;
}

void ScreenSelection::moveOnSurface(const QPoint &pos)
{
    switch (m_state) {
    case NoSelection:
        m_hint = StartHint;
        break;
    case Dragging:
        m_hint = QStringLiteral("·松开鼠标左键确定截取范围");
        // The rectangle only grows right of and below its start; the last valid size stays.
        if (pos.x() - m_area.left() >= 0)
            m_area.setWidth(pos.x() - m_area.left());
        // For example, from a start at (10,10) a move to (5,40) leaves the width as it was and
        // sets the height to 30.
        if (pos.y() - m_area.top() >= 0)
            m_area.setHeight(pos.y() - m_area.top());
        break;
    default:
        m_hint = QStringLiteral("·截取范围内双击鼠标左键发\r\n送选定截图");
        break;
    }
}

void ScreenSelection::rightPressOnArea()
{
    m_areaShown = false;
    m_state = NoSelection;
}

void ScreenSelection::grabArea(const QPoint &posInArea)
{
    m_grabOffset = posInArea;
}

void ScreenSelection::dropArea(const QPoint &pos)
{
    m_area.moveTopLeft(pos - m_grabOffset);
}

QRect ScreenSelection::takeArea()
{
    m_areaShown = false;
    m_state = NoSelection;
    return m_area;
}

QString ScreenSelection::pixelText(int red, int green, int blue)
{
    return QStringLiteral("·当前像素RGB(") + QString::number(red) + QLatin1Char(',')
           + QString::number(green) + QLatin1Char(',') + QString::number(blue) + QLatin1Char(')');
}

int ScreenSelection::jumpPanel(int overlayWidth, int panelWidth)
{
    m_panelRight = !m_panelRight;
    // With overlayWidth 1920 and panelWidth 300, the right side puts the left edge at 1620 less
    // the margin.
    m_panelLeft = m_panelRight ? overlayWidth - panelWidth - panelMargin() : panelMargin();
    return m_panelLeft;
}
