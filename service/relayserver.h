#pragma once

#include "platform/gbk.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class Exchange;

// The relay on TCP (default port 1728): consoles register with "99" TAB "1" TAB operator TAB
// session secret and then exchange GBK text; an unregistered link is heard by no one. Visitor
// messages go out one visitor per write, paced by m_flushTimer, because the console takes the
// visitor number from a whole arrival.
class RelayServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayServer)

public:
    explicit RelayServer(Exchange &exchange, QObject *parent = nullptr);
    ~RelayServer() override;

    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    // One tick of m_flushTimer: one batch per registered console with waiting messages.
    void flushTick();

private:
    struct Link
    {
        QPointer<QTcpSocket> socket;
        GbkStreamDecoder decoder;
        qint64 operatorId = 0;
    };

    void accept();
    void read(Link *link);
    void handle(Link *link, QString text);
    qint64 takeOperator(QString *text);
    bool takeSession(QString *text, qint64 operatorId);
    static bool mayWrite(const Link &link);
    QStringList splitJoined(QString text, qint64 operatorId);
    void drop(QTcpSocket *socket);
    void scheduleFlush(qint64 operatorId);

    Exchange &m_exchange;
    QTcpServer m_server;
    QTimer m_flushTimer;
    QHash<QTcpSocket *, std::shared_ptr<Link>> m_links;
    QHash<qint64, QTcpSocket *> m_registered; // operator -> its latest registered link
};
