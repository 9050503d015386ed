#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A scripted relay server on 127.0.0.1: keeps every connection the console makes and what
// arrived on it, and writes or closes when the test says so.
class RelayTestServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayTestServer)

public:
    explicit RelayTestServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const { return m_server.serverPort(); }
    void close() { m_server.close(); }

    int connectionCount() const { return int(m_connections.size()); }
    // Bytes received on the given connection (the latest by default).
    QByteArray received(int connection = -1) const;
    // The console's messages on that connection: NUL-ended, the delivery frames ("97") left out.
    QStringList messages(int connection = -1) const;
    void write(const QByteArray &bytes, int connection = -1);
    // Closes the latest connection from the relay's side.
    void closeConnection(int connection = -1);

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received;
    };

    int pick(int connection) const;

    QTcpServer m_server;
    QList<Connection> m_connections;
};
