#pragma once

#include "connection/arrival.h"
#include "platform/socketcontrol.h"

#include <QObject>
#include <QTimer>

struct Session;
class ConsoleUi;
class VisitorSide;

// The TCP link Win_Main to the service's relay server: registers the operator, hands what
// arrives to the dispatcher message by message, confirms numbered messages, and after a loss
// reconnects on a ten-second countdown shown in the status line. Every message it writes ends
// with NUL; on connecting it first writes "97" TAB newest number TAB console id, which asks the
// service to number its messages and keep them until confirmed (a service that knows nothing of
// it reads a message for no visitor).
class RelayLink final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayLink)

public:
    RelayLink(const Session &session,
              VisitorSide &visitors,
              DeliveryLedger &ledger,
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
    // Sends one message, ended with NUL; false when the link is not connected.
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

signals:
    // The service says a newer console of the account took over: this one ends.
    void replaced();

private:
    void startCountdown();
    void confirm();

    const Session &m_session;
    DeliveryLedger &m_ledger;
    ArrivalReader m_reader;
    ConsoleUi &m_ui;
    bool m_canToServer = false;
    qint16 m_reconnectCountdown = 0;
};
