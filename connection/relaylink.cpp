/*
 * The socket's connect, arrival, close and error events and the one-second timer all land in
 * handlers that share m_canToServer and the countdown. A connect resets the reader, confirms the
 * ledger's newest number and registers once an operator id is known. Arrivals pass through the
 * reader, whose outcome asks for a confirmation or reports that the console was replaced. A loss
 * after a first successful connect starts a countdown that ends in a new connect.
 */
#include "connection/relaylink.h"

#include "connection/consoleui.h"
#include "connection/session.h"

#include <QCoreApplication>

RelayLink::RelayLink(const Session &session,
                     VisitorSide &visitors,
                     DeliveryLedger &ledger,
                     ConsoleUi &ui,
                     QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_ledger(ledger)
    , m_reader(visitors, ledger)
    , m_ui(ui)
{
    // Each tick takes one off the countdown, so a countdown of 10 lasts about ten seconds.
    Timer_WinMain.setInterval(1000);
    connect(&Win_Main, &SocketControl::ConnectEvent, this, &RelayLink::Win_Main_Connect);
    connect(&Win_Main, &SocketControl::DataArrival, this, &RelayLink::Win_Main_DataArrival);
    connect(&Win_Main, &SocketControl::CloseEvent, this, &RelayLink::Win_Main_Close);
    connect(&Win_Main, &SocketControl::Error, this, &RelayLink::Win_Main_Error);
    connect(&Timer_WinMain, &QTimer::timeout, this, &RelayLink::Timer_WinMain_Timer);
}

void RelayLink::start(const QString &host, qint32 port)
{
    Win_Main.setRemoteHost(host);
    Win_Main.setRemotePort(port);
    Win_Main.Connect();
}

void RelayLink::sendRegistration()
{
    // The session secret follows as a field of its own when the service gave one.
    send(u"99\t1\t" + m_session.OperatorId
         + (m_session.SessionSecret.isEmpty() ? QString() : u'\t' + m_session.SessionSecret));
}

bool RelayLink::send(const QString &text)
{
    return Win_Main.SendData(text + QChar(0));
}

void RelayLink::confirm()
{
    send(u"97\t" + QString::number(m_ledger.newest()) + u'\t' + m_ledger.consoleId());
}

void RelayLink::reconnectNow()
{
    if (isConnected())
        return;
    m_ui.setStatusText(QStringLiteral("正在连接服务器..."));
    // A socket in any state other than closed is closed first, so that Connect starts from
    // StateClosed.
    if (Win_Main.State() != SocketControl::StateClosed)
        Win_Main.Close();
    Win_Main.Connect();
}

void RelayLink::Win_Main_Connect()
{
    m_canToServer = true;
    m_ui.setStatusText(QStringLiteral("连接方式:服务器中转"));
    m_reader.reset();
    // The confirmation goes out before the registration on every connect.
    confirm();
    if (!m_session.OperatorId.isEmpty())
        sendRegistration();
}

void RelayLink::Win_Main_DataArrival()
{
    QString chunk;
    // An arrival that ends inside a two-byte character keeps that byte for the next one;
    // when nothing else came, there is no chunk yet.
    if (!Win_Main.GetData(chunk) || chunk.isEmpty())
        return;
    const ArrivalReader::Outcome outcome = m_reader.read(chunk, false);
    if (outcome.confirm)
        confirm();
    if (outcome.replaced)
        Q_EMIT replaced();
}

void RelayLink::Win_Main_Close()
{
    // Before the first successful connect, neither a close nor an error starts a countdown, so a
    // failed first attempt is not retried by the timer.
    if (m_canToServer)
        startCountdown();
}

void RelayLink::Win_Main_Error()
{
    if (Win_Main.State() != SocketControl::StateClosed)
        Win_Main.Close();
    if (m_canToServer)
        startCountdown();
}

void RelayLink::Timer_WinMain_Timer()
{
    --m_reconnectCountdown;
    // Example: startCountdown sets 10, the first tick shows 9, the ninth shows 1, and the tenth
    // reaches 0 and reconnects.
    if (m_reconnectCountdown > 0) {
        m_ui.setStatusText(QString::number(m_reconnectCountdown) + u"秒后重新连接...");
        return;
    }
    m_ui.setStatusText(QStringLiteral("正在连接服务器..."));
    Timer_WinMain.stop();
    // The link may have come up meanwhile, for example through reconnectNow; then the timer only
    // stops.
    if (isConnected())
        return;
    if (Win_Main.State() != SocketControl::StateClosed) {
        Win_Main.Close();
        // Pending events of the close are handled before Connect is called again.
        QCoreApplication::processEvents();
    }
    Win_Main.Connect();
}

void RelayLink::startCountdown()
{
    m_reconnectCountdown = 10;
    Timer_WinMain.start();
}
