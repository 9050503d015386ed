/*
 * Runs one visitor's TCP connection to a console. Queued messages go out GBK-encoded and
 * NUL-terminated, at most one per pace-timer tick, and incoming bytes are decoded and split on NUL
 * into messages. On connecting, the "02" visit is put ahead of anything already queued and written
 * at once, so messages queued before connectTo wait behind it.
 */
#include "service/visitor/p2pvisitor.h"

#include "service/pages.h"

#include <QDateTime>

P2pVisitor::P2pVisitor(const Visit &visit, int gapMs, QObject *parent)
    : QObject(parent)
    , m_visit(visit)
{
    m_paceTimer.setInterval(gapMs);
    connect(&m_paceTimer, &QTimer::timeout, this, &P2pVisitor::sendNext);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // Prepending matters: send may have queued messages before the connection existed, and the
        // visit must precede them.
        m_outbox.prepend(visitMessage());
        m_paceTimer.start();
        // Writes the visit at once instead of waiting a full gap for the first tick.
        sendNext();
        Q_EMIT connected();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &P2pVisitor::read);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        Q_EMIT failed(m_socket.errorString());
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        m_paceTimer.stop();
        Q_EMIT disconnected();
    });
}

P2pVisitor::~P2pVisitor()
{
    // The socket closes as it goes and must not call back into a visitor being destroyed.
    m_socket.disconnect(this);
}

void P2pVisitor::connectTo(const QHostAddress &host, quint16 port)
{
    m_socket.connectToHost(host, port);
}

void P2pVisitor::send(const QString &message)
{
    m_outbox.append(message);
}

QString P2pVisitor::visitMessage() const
{
    const QString now = QDateTime::currentDateTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Twenty empty strings, so fields left unset (8, 13, 14 and 17) stay empty between their TABs.
    QStringList fields(20);
    fields[0] = QStringLiteral("02");
    fields[1] = m_visit.tag;
    fields[2] = m_visit.visitorNo;
    fields[3] = QStringLiteral("127.0.0.1");
    fields[4] = Pages::percentGbk(m_visit.location);
    fields[5] = now;
    fields[6] = now;
    fields[7] = QStringLiteral("GBK");
    fields[9] = QStringLiteral("zh-cn");
    fields[10] = QStringLiteral("32");
    fields[11] = QStringLiteral("1920*1080");
    fields[12] = m_visit.referrer;
    fields[15] = QStringLiteral("pelora-visitor");
    fields[16] = QStringLiteral("Linux");
    fields[18] = m_visit.pageTitle;
    fields[19] = m_visit.pageUrl;
    return fields.join(u'\t');
}

void P2pVisitor::sendNext()
{
    if (m_outbox.isEmpty() || !isConnected())
        return;
    // The message leaves the outbox even when the write falls short; m_sent counts only writes the
    // socket accepted whole.
    const QByteArray bytes = Gbk::encode(m_outbox.takeFirst()) + '\0';
    if (m_socket.write(bytes) == bytes.size())
        ++m_sent;
}

void P2pVisitor::read()
{
    // Text after the last NUL stays in m_partial and is completed by a later read.
    m_partial += m_decoder.decode(m_socket.readAll());
    qsizetype end;
    while ((end = m_partial.indexOf(QChar(0))) >= 0) {
        const QString message = m_partial.left(end);
        m_partial.remove(0, end + 1);
        // A lone NUL is the console's keep-alive.
        if (!message.isEmpty()) {
            ++m_received;
            Q_EMIT messageReceived(message);
        }
    }
}
