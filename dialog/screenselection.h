#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

// The selection of the screen capture overlay, in pixels: the rectangle Area, the state
// (0 no selection, 1 dragging it out, 2 fixed) and the help panel's side.
class ScreenSelection final
{
public:
    enum State : qint16 { NoSelection = 0, Dragging = 1, Fixed = 2 };

    qint16 state() const { return m_state; }
    // The rectangle; shown only while areaShown().
    QRect area() const { return m_area; }
    bool areaShown() const { return m_areaShown; }
    // The hint Msg(1).
    QString hint() const { return m_hint; }

    // Starts a capture: no rectangle, the first hint.
    void reset();

    // Events on the overlay outside the rectangle. A right press returns true when the
    // overlay is to close.
    bool pressOnSurface(const QPoint &pos, bool rightButton);
    void releaseOnSurface();
    void moveOnSurface(const QPoint &pos);

    // Events on the rectangle.
    void rightPressOnArea();
    // A left press at pos inside the rectangle; a drop at pos on the overlay moves it.
    void grabArea(const QPoint &posInArea);
    void dropArea(const QPoint &pos);
    // A double-click: the rectangle to cut; the selection ends.
    QRect takeArea();

    // The read-out Msg(0) for a pixel.
    static QString pixelText(int red, int green, int blue);

    // The help panel: left edge after the pointer moved over it.
    int jumpPanel(int overlayWidth, int panelWidth);
    bool panelOnRight() const { return m_panelRight; }
    int panelLeft() const { return m_panelLeft; }
    // Distance of the panel from the screen's edges.
    static int panelMargin();

private:
    qint16 m_state = NoSelection;
    QRect m_area;
    bool m_areaShown = false;
    QString m_hint;
    QPoint m_grabOffset;
    bool m_panelRight = false;
    int m_panelLeft = 0;
};
