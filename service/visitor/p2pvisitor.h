#pragma once

#include "platform/gbk.h"

#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

// A visitor's client on the console's own port, as the P2P mode has it: GBK texts, each
// message ended by NUL. The console takes one arrival as one message, so writes are paced by
// m_paceTimer, one message per tick.
class P2pVisitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(P2pVisitor)

public:
    struct Visit
    {
        QString visitorNo;
        QString tag;
        QString location = QStringLiteral("本机");
        QString pageTitle = QStringLiteral("pelora-visitor");
        QString pageUrl = QStringLiteral("http://127.0.0.1/pelora-visitor");
        QString referrer;
    };

    explicit P2pVisitor(const Visit &visit, int gapMs = 100, QObject *parent = nullptr);
    ~P2pVisitor() override;

    void connectTo(const QHostAddress &host, quint16 port);
    // Queues a message; it goes out after the ones before it.
    void send(const QString &message);
    void chat(const QString &text) { send(QStringLiteral("03\t0\t") + text); }
    void disconnectFromConsole() { m_socket.disconnectFromHost(); }

    // The "02" this visitor reports on connecting.
    QString visitMessage() const;
    const QString &visitorNo() const { return m_visit.visitorNo; }
    int sent() const { return m_sent; }
    int received() const { return m_received; }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool hasPending() const { return !m_outbox.isEmpty(); }

    // One tick of m_paceTimer: writes the oldest queued message.
    void sendNext();

Q_SIGNALS:
    void connected();
    void messageReceived(const QString &message);
    void failed(const QString &reason);
    void disconnected();

private:
    void read();

    Visit m_visit;
    QTcpSocket m_socket;
    GbkStreamDecoder m_decoder;
    QString m_partial;
    QStringList m_outbox;
    QTimer m_paceTimer;
    int m_sent = 0;
    int m_received = 0;
};
