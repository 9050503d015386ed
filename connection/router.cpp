/*
 * A message goes through the visitor's P2P slot when findVisitor finds one, and through
 * sendByServer when that slot has no socket or its send fails. sendByServer writes a relay frame
 * with the visitor number after a TAB, or else queues a web API body.
 */
#include "connection/router.h"

#include "connection/relaylink.h"
#include "connection/session.h"
#include "connection/visitorside.h"
#include "connection/webapiclient.h"

Router::Router(const Session &session,
               VisitorSide &visitors,
               SocketGroup &Win_Server,
               RelayLink &relay,
               WebApiClient &webApi)
    : m_session(session)
    , m_visitors(visitors)
    , m_Win_Server(Win_Server)
    , m_relay(relay)
    , m_webApi(webApi)
{}

void Router::SendToVisitor(const QString &uId, const QString &Msg)
{
    // findVisitor returns 0 when no slot matches, which sends the message straight to
    // sendByServer.
    if (const int index = m_visitors.findVisitor(uId)) {
        SendBySlot(index, Msg);
        return;
    }
    sendByServer(uId, Msg);
}

void Router::SendBySlot(int index, const QString &message)
{
    SocketControl *socket = m_Win_Server.at(index);
    if (socket && socket->SendData(message + QChar(0)))
        return;
    sendByServer(m_visitors.visitorNo(index), message);
}

void Router::sendByServer(const QString &visitorNo, const QString &message)
{
    // A relay send that fails is not tried again over the web API.
    if (m_relay.CanToServer() && m_relay.isConnected()) {
        m_relay.send(message + u'\t' + visitorNo);
        return;
    }
    // Example: operator "7", visitor "12" and message "hi" give "utype=user&token=msg.7.12" TAB
    // "hi".
    m_webApi.EnqueueRequest(u"utype=user&token=msg." + m_session.OperatorId + u'.' + visitorNo
                            + u'\t' + message);
}
