#pragma once

#include <QLabel>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>

class UrlOpener;
class VisitorRoster;

// The screen and its work area (the screen without the task bar), in pixels.
struct ScreenArea
{
    QRect screen;
    QRect workArea;
};

ScreenArea primaryScreenArea();
// Twips from the bottom of the work area to the bottom of the screen.
qint16 TaskbarGap(const ScreenArea &area);

// The tip that slides up from the bottom right corner, stays 600 ticks and sinks again.
// Closing only parks it below the screen. Positions are kept in twips.
class frmTip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmTip)

public:
    static constexpr int TwipsPerPixel = 15;
    static constexpr int WidthTwips = 3825;
    static constexpr int HeightTwips = 2115;
    static constexpr int StepTwips = 50;
    static constexpr int ShownTicks = 600;

    frmTip(VisitorRoster &roster,
           UrlOpener &urlOpener,
           std::function<ScreenArea()> screenArea = primaryScreenArea,
           QWidget *parent = nullptr);

    // Text, TAB, link. The link is empty, "V" and a visitor number, or an "http://" address.
    void OpenTip(const QString &textAndLink);
    // One 10 ms step of the slide.
    void tickTimer1();
    // A click on the text.
    void clickMsg();

    int leftTwips() const { return m_left; }
    int topTwips() const { return m_top; }
    bool isShowing() const { return m_showing; }
    QString link() const { return m_link; }

    QLabel Msg;
    QTimer Timer1;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void park();
    void place(int leftTwips, int topTwips);

    VisitorRoster &m_roster;
    UrlOpener &m_urlOpener;
    std::function<ScreenArea()> m_screenArea;
    QString m_link;
    bool m_showing = false;
    qint16 m_ticks = 0;
    bool m_loaded = false;
    int m_left = 0;
    int m_top = 0;
};
