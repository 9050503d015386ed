#pragma once

#include <QString>

struct Session;
class RelayLink;
class SocketGroup;
class VisitorSide;
class WebApiClient;

// The one way to send to a visitor: the visitor's own P2P socket, else the relay link when
// it is up, else a queued web API body. Nothing is reported back.
class Router final
{
public:
    Router(const Session &session,
           VisitorSide &visitors,
           SocketGroup &Win_Server,
           RelayLink &relay,
           WebApiClient &webApi);

    void SendToVisitor(const QString &uId, const QString &Msg);
    void SendBySlot(int index, const QString &message);

private:
    // The relay frame or, when the relay cannot take it, the web API body.
    void sendByServer(const QString &visitorNo, const QString &message);

    const Session &m_session;
    VisitorSide &m_visitors;
    SocketGroup &m_Win_Server;
    RelayLink &m_relay;
    WebApiClient &m_webApi;
};
