#pragma once

#include "platform/gbk.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class Exchange;

// The relay on TCP (default port 1728): consoles register with "99" TAB "1" TAB operator TAB
// session secret and then exchange GBK text; an unregistered link is heard by no one. Every
// message to a console ends with NUL and names its own visitor, so one write may carry many
// visitors; what waits goes out as soon as it is stored. A console that says "97" confirms
// what it has, and its messages are kept until it does.
class RelayServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayServer)

public:
    explicit RelayServer(Exchange &exchange, QObject *parent = nullptr);
    ~RelayServer() override;

    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }

    // Writes what waits for every console marked since the last round.
    void flush();

private:
    struct Link
    {
        QPointer<QTcpSocket> socket;
        GbkStreamDecoder decoder;
        QString inbox; // received text whose end has not arrived yet
        qint64 operatorId = 0;
        QString consoleId;
        bool confirms = false; // ends its messages with NUL and confirms what it has
        // Messages written on this link and not yet confirmed, in the order written: a
        // confirmation of one covers it and everything before it here.
        QList<qint64> unconfirmed;
        bool heldBack = false; // nothing more is written until the console reads
    };

    void accept();
    void read(Link *link);
    void handle(Link *link, QString text);
    void confirmation(Link *link, const QStringList &fields);
    void registerLink(Link *link, qint64 operatorId);
    // A link of an older console: no more messages; told "88" unless it is the same console.
    void retire(Link *link, bool tell);
    void retireReplaced(qint64 operatorId);
    void retireMoved(qint64 operatorId);
    qint64 takeOperator(QString *text);
    bool takeSession(QString *text, qint64 operatorId);
    static bool mayWrite(const Link &link);
    QStringList splitJoined(QString text, qint64 operatorId);
    void drop(QTcpSocket *socket);
    void markWaiting(qint64 operatorId);
    void send(Link &link);

    Exchange &m_exchange;
    QTcpServer m_server;
    QTimer m_flushTimer;
    QSet<qint64> m_waiting;
    QHash<QTcpSocket *, std::shared_ptr<Link>> m_links;
    QHash<qint64, Link *> m_registered; // operator -> its latest registered link
};
