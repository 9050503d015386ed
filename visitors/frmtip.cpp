/*
 * Shows an always-on-top note that a 10 ms timer slides up from the bottom of the screen, holds
 * for a while and slides down again. Positions are kept in twips and turned into pixels through
 * TwipsPerPixel. The screen area comes from an injected function, so the taskbar gap can be
 * measured. A left click on the text follows the note's link, and closing only parks the note off
 * screen.
 */
#include "visitors/frmtip.h"

#include "platform/urlopener.h"
#include "visitors/visitorroster.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>

namespace {
constexpr int MarginTwips = 40;

int toPixels(int twips)
{
    return int(std::lround(double(twips) / frmTip::TwipsPerPixel));
}
} // namespace

ScreenArea primaryScreenArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return {screen->geometry(), screen->availableGeometry()};
}

qint16 TaskbarGap(const ScreenArea &area)
{
    // The gap is the distance in twips between the bottom of the whole screen and the bottom of
    // the work area; it is 0 when the work area reaches the screen's bottom.
    const int screenBottom = (area.screen.y() + area.screen.height()) * frmTip::TwipsPerPixel;
    const int workBottom = (area.workArea.y() + area.workArea.height()) * frmTip::TwipsPerPixel;
    return qint16(screenBottom - workBottom);
}

frmTip::frmTip(VisitorRoster &roster,
               UrlOpener &urlOpener,
               std::function<ScreenArea()> screenArea,
               QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint)
    , Msg(this)
    , m_roster(roster)
    , m_urlOpener(urlOpener)
    , m_screenArea(std::move(screenArea))
{
    setWindowTitle(QStringLiteral("系统提示"));
    setFixedSize(toPixels(WidthTwips), toPixels(HeightTwips));
    // The note's text comes from visitors and the service: shown as it is, never as markup
    // (which could fetch files, draw links or hide the visitor's address).
    Msg.setTextFormat(Qt::PlainText);
    Msg.setWordWrap(true);
    Msg.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Msg.installEventFilter(this);
    Timer1.setInterval(10);
    connect(&Timer1, &QTimer::timeout, this, &frmTip::tickTimer1);
}

void frmTip::load()
{
    Msg.setGeometry(toPixels(MarginTwips),
                    toPixels(MarginTwips),
                    width() - toPixels(2 * MarginTwips),
                    height() - toPixels(2 * MarginTwips));
    // Parked before it is first shown, so the first tip starts out of sight.
    park();
    setVisible(true);
    m_loaded = true;
}

void frmTip::place(int leftTwips, int topTwips)
{
    m_left = leftTwips;
    m_top = topTwips;
    move(toPixels(m_left), toPixels(m_top));
}

void frmTip::park()
{
    const QRect screen = m_screenArea().screen;
    // Flush with the right edge, with its top at the screen's bottom, just below the visible area.
    place(screen.width() * TwipsPerPixel - WidthTwips, screen.height() * TwipsPerPixel);
}

void frmTip::OpenTip(const QString &textAndLink)
{
    if (!m_loaded)
        load();
    m_ticks = 0;
    // The text before the first TAB is the note; the text after it, up to the next TAB, is the
    // link.
    Msg.setText(textAndLink.section(u'\t', 0, 0));
    m_link = textAndLink.section(u'\t', 1, 1);
    // A style sheet of its own, so that no skin takes the white note or its link colour away.
    if (m_link.isEmpty()) {
        Msg.unsetCursor();
        Msg.setStyleSheet(QStringLiteral("background-color: white; color: black;"));
    } else {
        Msg.setCursor(Qt::PointingHandCursor);
        Msg.setStyleSheet(QStringLiteral("background-color: white; color: blue;"));
    }
    // Where a click leads, whatever the note says.
    Msg.setToolTip(m_link.startsWith(QLatin1String("http://")) ? Qt::convertFromPlainText(m_link)
                                                               : QString());
    // A tip already moving jumps to the screen's bottom minus its height instead of rising again
    // from where it was.
    if (Timer1.isActive())
        place(m_left, m_screenArea().screen.height() * TwipsPerPixel - HeightTwips);
    m_showing = true;
    Timer1.start();
    setVisible(true);
}

void frmTip::tickTimer1()
{
    const ScreenArea area = m_screenArea();
    const int screenHeight = area.screen.height() * TwipsPerPixel;
    const int gap = TaskbarGap(area);
    if (m_showing) {
        // Rising moves it up by StepTwips per tick until it sits above the taskbar; then
        // ShownTicks ticks pass before it sinks.
        if (m_top > screenHeight - HeightTwips - gap) {
            place(m_left, m_top - StepTwips);
        } else if (++m_ticks >= ShownTicks) {
            m_ticks = 0;
            m_showing = false;
        }
        return;
    }
    place(m_left, m_top + StepTwips);
    // Sinking ends once the top reaches the taskbar's edge; close() then parks and hides the note.
    if (m_top >= screenHeight - gap) {
        Timer1.stop();
        close();
    }
}

void frmTip::clickMsg()
{
    if (m_link.startsWith(u'V'))
        m_roster.OpenDialog(m_link);
    else if (m_link.startsWith(QLatin1String("http://")))
        m_urlOpener.openUrl(QUrl(m_link));
}

void frmTip::closeEvent(QCloseEvent *event)
{
    // The tip lives for the whole run: closing parks it out of sight.
    event->ignore();
    park();
    hide();
}

bool frmTip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &Msg && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        clickMsg();
    // The click does not consume the event, so the label still gets the release.
    return QWidget::eventFilter(watched, event);
}
