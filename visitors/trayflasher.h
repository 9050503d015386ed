#pragma once

#include <QObject>
#include <QTimer>

class VisitorRoster;
class VisitorUi;
class Visitors;

// Flashes the tray icon while any visitor's Inbox waits for its dialog.
class TrayFlasher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayFlasher)

public:
    TrayFlasher(Visitors &visitors, VisitorRoster &roster, VisitorUi &ui, QObject *parent = nullptr);

    // Started by the dispatcher when a message waits; it keeps the flashing going.
    void startMessageCount();
    // Every second: flash while some slot has pending entries, otherwise stop.
    void tickMsgCount();
    // Every 300 ms: swap the normal and the message icon.
    void tickFlash();
    // A click on the tray icon. While flashing it opens the first waiting visitor's dialog
    // and returns true; otherwise it returns false and the caller shows the main window.
    bool trayClicked();

    QTimer Timer_MsgCount;
    QTimer Timer_Flash;

private:
    // The first slot with a visitor and pending entries, or 0.
    qint16 firstWaiting() const;

    Visitors &m_visitors;
    VisitorRoster &m_roster;
    VisitorUi &m_ui;
    qint16 m_phase = 0;
};
