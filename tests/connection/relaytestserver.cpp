/*
 * Accepts the console's TCP connections on loopback and keeps, for each one, its socket and every
 * byte that arrived, in the order of connection. The helpers take a connection index, where -1
 * means the latest. messages() decodes GBK and splits on NUL to give the console's messages. write
 * and closeConnection act from the relay's side on the chosen socket.
 */
#include "relaytestserver.h"

#include "platform/gbk.h"

RelayTestServer::RelayTestServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // Entries are never removed, so the index captured here stays this connection's
            // position for the readyRead handler.
            const int index = int(m_connections.size());
            m_connections.append(Connection{socket, {}});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                m_connections[index].received += socket->readAll();
            });
        }
    });
}

bool RelayTestServer::listen(const QHostAddress &address)
{
    return m_server.listen(address, 0);
}

int RelayTestServer::pick(int connection) const
{
    // -1 picks the latest connection; with none yet it gives -1, and each caller then finds no
    // socket or returns empty bytes.
    return connection < 0 ? int(m_connections.size()) - 1 : connection;
}

QByteArray RelayTestServer::received(int connection) const
{
    const int index = pick(connection);
    return index >= 0 && index < m_connections.size() ? m_connections[index].received
                                                      : QByteArray();
}

QStringList RelayTestServer::messages(int connection) const
{
    // Skipping empty parts drops bare NULs. Example: "99\t1\t10086\0\0" gives the single message
    // "99\t1\t10086".
    QStringList result = Gbk::decode(received(connection)).split(QChar(0), Qt::SkipEmptyParts);
    result.removeIf([](const QString &message) { return message.startsWith(u"97\t"); });
    return result;
}

void RelayTestServer::write(const QByteArray &bytes, int connection)
{
    // value() returns an empty Connection for an index out of range, so writing with no connection
    // does nothing.
    if (QTcpSocket *socket = m_connections.value(pick(connection)).socket) {
        socket->write(bytes);
        // Flushing pushes the bytes out now, instead of waiting for the event loop, so the console
        // can read them at its next wait.
        socket->flush();
    }
}

void RelayTestServer::closeConnection(int connection)
{
    if (QTcpSocket *socket = m_connections.value(pick(connection)).socket)
        socket->disconnectFromHost();
}
