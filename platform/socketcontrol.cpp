/*
 * Wraps one TCP connection or one listener in each SocketControl as a small state machine with
 * event signals, and SocketGroup keeps an index-addressed array of them. A listener offers each
 * incoming connection under a numeric id through ConnectionRequest. A handler must call Accept
 * with that id on a closed SocketControl before returning, or the connection is aborted. The
 * process-wide Offers table lets any instance take the offer. Once connected, data moves raw or as
 * GBK text, and Close returns a control to the closed state for reuse.
 */
#include "platform/socketcontrol.h"

#include <QHash>
#include <QNetworkInterface>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <limits>
#include <utility>

namespace {

// Connections offered by ConnectionRequest and not yet taken, by request id. Ids are
// process-wide like the system's socket handles, so any instance may accept an offer made by
// a listener it does not know. GUI thread only.
struct Offers
{
    // Sockets waiting for Accept. Each entry is removed either by Accept or, after its offer
    // signal returns, by onNewConnection.
    QHash<qint32, QTcpSocket *> sockets;
    // The last id handed out; it is 0 before the first offer, so ids start at 1.
    qint32 lastId = 0;
};

Offers &offers()
{
    static Offers instance;
    return instance;
}

// Address text as callers compare it: an IPv4 peer of a dual-stack listener reads
// "127.0.0.1", not "::ffff:127.0.0.1".
QString addressText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// The classic socket error numbers, which callers show and pass on as codes.
int errorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054;
    case QAbstractSocket::HostNotFoundError:
        return 11001;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    default:
        // Every other error, unknown ones included, maps to 10065.
        return 10065;
    }
}

} // namespace

QString SocketControl::stateName(int state)
{
    static const QStringList names = QStringLiteral("关闭|打开|侦听|连接挂起|识别主机|已识别主机|"
                                                    "正在连接|已连接|同级人员正在关闭连接|错误")
                                         .split(QLatin1Char('|'));
    // state is used as an index into the list; any out-of-range value, negatives included, gives
    // "".
    return state >= 0 && state < names.size() ? names.at(state) : QString();
}

SocketControl::SocketControl(QObject *parent)
    : QObject(parent)
{}

SocketControl::~SocketControl() = default;

QString SocketControl::LocalIP() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return addressText(m_socket->localAddress());
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QStringLiteral("127.0.0.1");
}

QString SocketControl::RemoteHostIP() const
{
    return m_socket ? addressText(m_socket->peerAddress()) : QString();
}

bool SocketControl::Connect()
{
    // Works only from the closed state and with a port from 0 to 65535. True means the attempt has
    // started; a failure arrives later through Error.
    if (m_state != StateClosed || m_remotePort < 0 || m_remotePort > 65535)
        return false;
    auto *socket = new QTcpSocket(this);
    adopt(socket);
    m_state = StateResolving;
    // Lookup, connection and failure come back through onSocketStateChanged and onSocketError.
    socket->connectToHost(m_remoteHost, quint16(m_remotePort));
    return true;
}

bool SocketControl::Listen(const QHostAddress &address)
{
    if (m_state != StateClosed || m_localPort < 0 || m_localPort > 65535)
        return false;
    auto *server = new QTcpServer(this);
    // Port 0 lets the system choose; m_localPort then holds the port actually bound.
    if (!server->listen(address, quint16(m_localPort))) {
        delete server;
        return false;
    }
    m_server = server;
    m_localPort = server->serverPort();
    connect(server, &QTcpServer::newConnection, this, &SocketControl::onNewConnection);
    m_state = StateListening;
    return true;
}

bool SocketControl::Accept(qint32 requestID)
{
    // Only a closed control can take a connection; an unknown or already taken id returns false.
    if (m_state != StateClosed)
        return false;
    QTcpSocket *socket = offers().sockets.take(requestID);
    if (!socket)
        return false;
    socket->setParent(this);
    adopt(socket);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The accepted socket is already connected, so no ConnectedState change follows and no
    // ConnectEvent is emitted for it.
    m_state = StateConnected;
    m_remotePort = socket->peerPort();
    m_localPort = socket->localPort();
    // What arrived, or a close that happened, before the take-over is reported once the
    // caller's handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, guard = QPointer<QTcpSocket>(socket)] {
            // Skips the call when the socket is gone or no longer this control's, for example
            // after a Close in between.
            if (!guard || guard != m_socket)
                return;
            onReadyRead();
            if (guard->state() == QAbstractSocket::UnconnectedState)
                onDisconnected();
        },
        Qt::QueuedConnection);
    return true;
}

bool SocketControl::SendData(const QString &text)
{
    return SendData(Gbk::encode(text));
}

bool SocketControl::SendData(const QByteArray &bytes)
{
    if (m_state != StateConnected || !m_socket)
        return false;
    // True only when the whole buffer was queued for sending; an unconnected control sends
    // nothing.
    return m_socket->write(bytes) == bytes.size();
}

bool SocketControl::GetData(QString &text)
{
    QByteArray bytes;
    if (!GetData(bytes))
        return false;
    // The decoder is reset in adopt, once for each new socket, not on each call.
    text = m_decoder.decode(bytes);
    return true;
}

bool SocketControl::GetData(QByteArray &bytes)
{
    if (!m_socket)
        return false;
    // Drains everything buffered. It returns true with an empty array when nothing has arrived,
    // and false only when there is no socket.
    bytes = m_socket->readAll();
    return true;
}

void SocketControl::Close()
{
    // Works from any state, Error and PeerClosing included; afterwards Connect, Listen or Accept
    // may be called again.
    release();
    m_state = StateClosed;
}

void SocketControl::adopt(QTcpSocket *socket)
{
    m_socket = socket;
    m_decoder.reset();
    // stateChanged and errorOccurred go through lambdas into handlers that take int.
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        onSocketStateChanged(s);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        onSocketError(e);
    });
    connect(socket, &QAbstractSocket::disconnected, this, &SocketControl::onDisconnected);
    connect(socket, &QIODevice::readyRead, this, &SocketControl::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &SocketControl::onBytesWritten);
}

void SocketControl::release()
{
    // m_socket is cleared first and this control's connections are cut, so the closing socket's
    // later signals reach none of its handlers.
    if (QTcpSocket *socket = std::exchange(m_socket, nullptr)) {
        disconnect(socket, nullptr, this, nullptr);
        // Let queued bytes go out before the socket goes away.
        socket->disconnectFromHost();
        // An already unconnected socket is deleted later in the event loop; otherwise it deletes
        // itself on disconnected, once its queued bytes have gone.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        else
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }
    if (QTcpServer *server = std::exchange(m_server, nullptr)) {
        disconnect(server, nullptr, this, nullptr);
        // Closing the listener stops new offers; offers already made were settled inside
        // onNewConnection.
        server->close();
        server->deleteLater();
    }
}

void SocketControl::onSocketStateChanged(int qtState)
{
    switch (qtState) {
    case QAbstractSocket::HostLookupState:
        m_state = StateResolving;
        break;
    case QAbstractSocket::ConnectingState:
        m_state = StateConnecting;
        break;
    case QAbstractSocket::ConnectedState:
        // Guards against a second ConnectEvent, which fires once for each outgoing connection,
        // when the local port becomes known.
        if (m_state == StateConnected)
            break;
        m_state = StateConnected;
        m_localPort = m_socket->localPort();
        // Chat messages are short: each goes out at once instead of waiting for the peer's
        // acknowledgement of the one before.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit ConnectEvent();
        break;
    default:
        break;
    }
}

void SocketControl::onSocketError(int qtError)
{
    const auto error = QAbstractSocket::SocketError(qtError);
    // A peer that closes a working connection is a close, reported by onDisconnected.
    if (error == QAbstractSocket::RemoteHostClosedError && m_state == StateConnected)
        return;
    // Only the first error is reported, and later ones are dropped until Close. For example, a
    // refused Connect goes from Connecting to Error with number 10061 and the socket's message.
    if (m_state == StateError || !m_socket)
        return;
    m_state = StateError;
    emit Error(errorNumber(error), m_socket->errorString());
}

void SocketControl::onDisconnected()
{
    // Only a working connection reports a close, so an earlier error or Close suppresses
    // CloseEvent.
    if (m_state != StateConnected)
        return;
    m_state = StatePeerClosing;
    emit CloseEvent();
}

void SocketControl::onReadyRead()
{
    if (!m_socket)
        return;
    const qint64 available = m_socket->bytesAvailable();
    // The count is capped at the qint32 maximum to fit the signal's type.
    if (available > 0)
        emit DataArrival(qint32(qMin<qint64>(available, std::numeric_limits<qint32>::max())));
}

void SocketControl::onBytesWritten()
{
    // Several writes in a row give a single SendComplete, emitted once the write buffer has
    // drained.
    if (m_socket && m_socket->bytesToWrite() == 0)
        emit SendComplete();
}

void SocketControl::onNewConnection()
{
    // m_server is checked on every pass because a ConnectionRequest handler may Close this
    // control.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        Offers &table = offers();
        // Ids wrap from the qint32 maximum back to 1, so they stay positive.
        table.lastId = table.lastId == std::numeric_limits<qint32>::max() ? 1 : table.lastId + 1;
        const qint32 id = table.lastId;
        table.sockets.insert(id, socket);
        // Directly connected handlers run inside this emit; Accept must be called there for the
        // offer to be taken.
        emit ConnectionRequest(id);
        // An offer nobody took is refused.
        if (QTcpSocket *left = offers().sockets.take(id)) {
            left->abort();
            left->deleteLater();
        }
    }
}

SocketGroup::SocketGroup(QObject *parent)
    : QObject(parent)
{}

SocketGroup::~SocketGroup() = default;

bool SocketGroup::load(int index)
{
    // Fails for a negative index or one already loaded.
    if (index < 0 || at(index))
        return false;
    // Growth fills gaps with nulls: loading 3 into an empty group makes four slots, with slots 0
    // to 2 empty.
    if (size_t(index) >= m_elements.size())
        m_elements.resize(size_t(index) + 1, nullptr);
    auto *element = new SocketControl(this);
    m_elements[size_t(index)] = element;
    // Each relay captures its index, so the group's signals name the element that raised them.
    connect(element, &SocketControl::ConnectEvent, this, [this, index] {
        emit ConnectEvent(index);
    });
    connect(element, &SocketControl::DataArrival, this, [this, index](qint32 bytesTotal) {
        emit DataArrival(index, bytesTotal);
    });
    connect(element, &SocketControl::CloseEvent, this, [this, index] { emit CloseEvent(index); });
    connect(element,
            &SocketControl::Error,
            this,
            [this, index](int number, const QString &description) {
                emit Error(index, number, description);
            });
    connect(element, &SocketControl::ConnectionRequest, this, [this, index](qint32 requestID) {
        emit ConnectionRequest(index, requestID);
    });
    connect(element, &SocketControl::SendComplete, this, [this, index] {
        emit SendComplete(index);
    });
    return true;
}

bool SocketGroup::unload(int index)
{
    SocketControl *element = at(index);
    if (!element)
        return false;
    // Trailing empty slots are dropped so ubound follows the highest loaded index. With 0 and 3
    // loaded, unloading 3 leaves one slot and ubound 0.
    m_elements[size_t(index)] = nullptr;
    while (!m_elements.empty() && !m_elements.back())
        m_elements.pop_back();
    // The relays are cut before Close, so the element's later events do not reach the group's
    // signals.
    disconnect(element, nullptr, this, nullptr);
    element->Close();
    element->deleteLater();
    return true;
}

SocketControl *SocketGroup::at(int index) const
{
    // An out-of-range index or an empty slot gives nullptr.
    return index >= 0 && size_t(index) < m_elements.size() ? m_elements[size_t(index)] : nullptr;
}

int SocketGroup::ubound() const
{
    // Returns -1 when the group is empty.
    return int(m_elements.size()) - 1;
}
