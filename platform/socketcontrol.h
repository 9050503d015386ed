#pragma once

#include "platform/gbk.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

/// The event-driven TCP socket every part of the console talks through: one client connection
/// or one listener, with numbered states, GBK text and events on the GUI thread.
///
/// Events: `ConnectEvent` (connected), `DataArrival(bytesTotal)`, `CloseEvent` (the peer
/// closed; the state is then 8 until `Close`), `Error(number, description)` (the state is then
/// 9 until `Close`), `ConnectionRequest(requestID)` on a listener, `SendComplete` (everything
/// sent so far has been handed to the network).
class SocketControl final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocketControl)

public:
    enum SocketState : qint16 {
        StateClosed = 0,
        StateOpen = 1,
        StateListening = 2,
        StatePending = 3,
        StateResolving = 4,
        StateResolved = 5,
        StateConnecting = 6,
        StateConnected = 7,
        StatePeerClosing = 8,
        StateError = 9,
    };

    /// The shown name of a state ("关闭", "已连接"…); empty outside 0–9.
    static QString stateName(int state);

    explicit SocketControl(QObject *parent = nullptr);
    ~SocketControl() override;

    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &host) { m_remoteHost = host; }
    qint32 RemotePort() const { return m_remotePort; }
    void setRemotePort(qint32 port) { m_remotePort = port; }
    qint32 LocalPort() const { return m_localPort; }
    void setLocalPort(qint32 port) { m_localPort = port; }
    /// This machine's address: the connection's own address, else the first non-loopback
    /// IPv4 address of the machine, else "127.0.0.1".
    QString LocalIP() const;
    /// The peer's address; empty when not connected.
    QString RemoteHostIP() const;
    qint16 State() const { return m_state; }

    /// Connects to RemoteHost:RemotePort; false (nothing happens) unless the state is 0.
    bool Connect();
    /// Listens on LocalPort (0 picks a free port and stores it in LocalPort). False at once,
    /// state unchanged, when the state is not 0 or the port cannot be taken.
    bool Listen(const QHostAddress &address = QHostAddress::Any);
    /// Takes over the connection offered by ConnectionRequest(requestID); only on a closed
    /// instance and only while that event is being handled.
    bool Accept(qint32 requestID);
    /// Queues text, converted to GBK, with nothing added. False unless the state is 7.
    bool SendData(const QString &text);
    /// Queues raw bytes. False unless the state is 7.
    bool SendData(const QByteArray &bytes);
    /// Takes every byte received so far as text; a two-byte character split between two
    /// arrivals is held back until its second byte arrives. False when no connection.
    bool GetData(QString &text);
    /// Takes every byte received so far, unconverted. False when no connection.
    bool GetData(QByteArray &bytes);
    /// Closes the connection or listener; the state becomes 0. Data already queued is still sent.
    void Close();

signals:
    void ConnectEvent();
    void DataArrival(qint32 bytesTotal);
    void CloseEvent();
    void Error(int number, const QString &description);
    void ConnectionRequest(qint32 requestID);
    void SendComplete();

private:
    void adopt(QTcpSocket *socket);
    void release();
    void onSocketStateChanged(int qtState);
    void onSocketError(int qtError);
    void onDisconnected();
    void onReadyRead();
    void onBytesWritten();
    void onNewConnection();

    QString m_remoteHost;
    qint32 m_remotePort = 0;
    qint32 m_localPort = 0;
    qint16 m_state = StateClosed;
    QTcpSocket *m_socket = nullptr;
    QTcpServer *m_server = nullptr;
    GbkStreamDecoder m_decoder;
};

/// An indexed group of socket controls (`Win_Server(i)`) that grows and shrinks at run time.
/// Elements may leave holes; the group owns them and repeats their events with the index.
class SocketGroup final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SocketGroup)

public:
    explicit SocketGroup(QObject *parent = nullptr);
    ~SocketGroup() override;

    /// Creates element `index`; false when it exists already or the index is negative.
    bool load(int index);
    /// Closes and discards element `index`; safe inside that element's own event.
    bool unload(int index);
    /// Element `index`, or nullptr when it is not loaded.
    SocketControl *at(int index) const;
    SocketControl *operator[](int index) const { return at(index); }
    /// The highest loaded index, -1 when empty.
    int ubound() const;

signals:
    void ConnectEvent(int index);
    void DataArrival(int index, qint32 bytesTotal);
    void CloseEvent(int index);
    void Error(int index, int number, const QString &description);
    void ConnectionRequest(int index, qint32 requestID);
    void SendComplete(int index);

private:
    std::vector<SocketControl *> m_elements;
};
