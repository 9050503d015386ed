/*
 * Drives the tray icon with two timers. Each second, Timer_MsgCount checks whether some visitor
 * slot has a waiting Inbox. If one does, it starts Timer_Flash, which swaps the icon every 300 ms;
 * if none does, it stops both timers and restores the normal icon.
 */
#include "visitors/trayflasher.h"

#include "visitors/visitorroster.h"
#include "visitors/visitors.h"
#include "visitors/visitorui.h"

TrayFlasher::TrayFlasher(Visitors &visitors, VisitorRoster &roster, VisitorUi &ui, QObject *parent)
    : QObject(parent)
    , m_visitors(visitors)
    , m_roster(roster)
    , m_ui(ui)
{
    Timer_MsgCount.setInterval(1000);
    Timer_Flash.setInterval(300);
    connect(&Timer_MsgCount, &QTimer::timeout, this, &TrayFlasher::tickMsgCount);
    connect(&Timer_Flash, &QTimer::timeout, this, &TrayFlasher::tickFlash);
}

void TrayFlasher::startMessageCount()
{
    if (!Timer_MsgCount.isActive())
        Timer_MsgCount.start();
}

qint16 TrayFlasher::firstWaiting() const
{
    // Slot 0 is not scanned, so 0 can stand for none.
    for (int i = 1; i <= m_visitors.upperBound(); ++i) {
        const VisitorRecord &slot = m_visitors.at(qint16(i));
        if (!slot.VisitorNo.isEmpty() && !slot.Inbox.isEmpty())
            return qint16(i);
    }
    return 0;
}

void TrayFlasher::tickMsgCount()
{
    if (firstWaiting() != 0) {
        if (!Timer_Flash.isActive())
            Timer_Flash.start();
        return;
    }
    m_ui.setTrayIcon(VisitorUi::TrayIcon::Normal);
    Timer_MsgCount.stop();
    Timer_Flash.stop();
}

void TrayFlasher::tickFlash()
{
    if (m_phase == 1) {
        m_ui.setTrayIcon(VisitorUi::TrayIcon::Normal);
        m_phase = 0;
    } else {
        m_ui.setTrayIcon(VisitorUi::TrayIcon::Message);
        m_phase = 1;
    }
}

bool TrayFlasher::trayClicked()
{
    if (!Timer_Flash.isActive())
        return false;
    if (const qint16 index = firstWaiting())
        m_roster.OpenDialog(VisitorRoster::keyOf(m_visitors.at(index).VisitorNo));
    m_ui.setTrayIcon(VisitorUi::TrayIcon::Normal);
    // Only the flashing stops; Timer_MsgCount keeps running, so if entries still wait at its next
    // tick, the flashing starts again.
    Timer_Flash.stop();
    return true;
}
