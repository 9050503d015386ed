#pragma once

#include "platform/socketcontrol.h"

#include <QObject>
#include <QTimer>

struct Session;
class ConsoleUi;
class VisitorSide;

// The TCP link Win_Main to the service's relay server: registers the operator, hands what
// arrives to the dispatcher, and after a loss reconnects on a ten-second countdown shown in
// the status line.
class RelayLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayLink)

public:
    RelayLink(const Session &session,
              VisitorSide &visitors,
              ConsoleUi &ui,
              QObject *parent = nullptr);

    // True once the relay has been reached in this run; never false again.
    bool CanToServer() const { return m_canToServer; }
    qint16 ReconnectCountdown() const { return m_reconnectCountdown; }
    bool isConnected() const { return Win_Main.State() == SocketControl::StateConnected; }

    // Sets the endpoint and starts the first connect.
    void start(const QString &host, qint32 port);
    // "99" TAB "1" TAB OperatorId [TAB SessionSecret].
    void sendRegistration();
    // Sends text as it is; false when the link is not connected.
    bool send(const QString &text);
    // The status line's double-click in mode "SERVER" while the link is down.
    void reconnectNow();

    void Win_Main_Connect();
    void Win_Main_DataArrival();
    void Win_Main_Close();
    void Win_Main_Error();
    void Timer_WinMain_Timer();

    SocketControl Win_Main;
    QTimer Timer_WinMain;

private:
    void startCountdown();

    const Session &m_session;
    VisitorSide &m_visitors;
    ConsoleUi &m_ui;
    bool m_canToServer = false;
    qint16 m_reconnectCountdown = 0;
};
