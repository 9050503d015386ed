#include "service/relayserver.h"

#include "service/exchange.h"

#include <QRegularExpression>

namespace {
constexpr int flushIntervalMs = 40;
const QString registrationPrefix = QStringLiteral("99\t1\t");
} // namespace

RelayServer::RelayServer(Exchange &exchange, QObject *parent)
    : QObject(parent)
    , m_exchange(exchange)
{
    m_flushTimer.setInterval(flushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &RelayServer::flushTick);
    connect(&m_server, &QTcpServer::newConnection, this, &RelayServer::accept);
    connect(&m_exchange, &Exchange::consoleMessagesWaiting, this, &RelayServer::scheduleFlush);
}

RelayServer::~RelayServer()
{
    for (const auto &link : std::as_const(m_links)) {
        if (link->socket)
            link->socket->disconnect(this);
    }
}

bool RelayServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void RelayServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto link = std::make_shared<Link>();
        link->socket = socket;
        m_links.insert(socket, link);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw = link.get()] { read(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void RelayServer::read(Link *link)
{
    const QString text = link->decoder.decode(link->socket->readAll());
    // One arrival is one message; a console that separates messages with NUL is understood too.
    for (const QString &piece : text.split(QChar(0), Qt::SkipEmptyParts))
        handle(link, piece);
}

void RelayServer::handle(Link *link, QString text)
{
    while (text.startsWith(registrationPrefix)) {
        text = text.mid(registrationPrefix.size());
        const qint64 operatorId = takeOperator(&text);
        if (operatorId == 0 || !takeSession(&text, operatorId))
            return;
        if (link->operatorId != 0 && m_registered.value(link->operatorId) == link->socket)
            m_registered.remove(link->operatorId);
        link->operatorId = operatorId;
        m_registered.insert(operatorId, link->socket.data());
        m_exchange.setRelayOnline(operatorId, true);
        scheduleFlush(operatorId);
    }
    if (!mayWrite(*link))
        return;
    for (const QString &message : splitJoined(text, link->operatorId)) {
        const qsizetype lastTab = message.lastIndexOf(u'\t');
        if (lastTab <= 0)
            continue;
        bool ok = false;
        const qint64 visitorNo = message.mid(lastTab + 1).trimmed().toLongLong(&ok);
        if (ok)
            m_exchange.fromConsole(visitorNo, message.left(lastTab), link->operatorId);
    }
}

QStringList RelayServer::splitJoined(QString text, qint64 operatorId)
{
    // Two quick writes of the console may share an arrival: "03" TAB "-1" TAB "A" TAB "100001"
    // and "07" TAB "100001" arrive as "...\t10000107\t100001". A digit run after a TAB that is
    // one of the operator's visitors followed by a two-digit code and a TAB ends a message.
    static const QRegularExpression joint(QStringLiteral("\t(\\d{1,18})(\\d\\d)(?=\t)"));
    QStringList messages;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = joint.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < from)
            continue;
        const std::optional<qint64> owner = m_exchange.storage().visitorOperator(
            match.captured(1).toLongLong());
        if (!owner || (operatorId != 0 && *owner != operatorId))
            continue;
        messages.append(text.mid(from, match.capturedStart(2) - from));
        from = match.capturedStart(2);
    }
    messages.append(text.mid(from));
    return messages;
}

qint64 RelayServer::takeOperator(QString *text)
{
    // The console writes without a terminator, so the next message may follow the number at
    // once ("99" TAB "1" TAB "10001" "03" TAB ...): take the longest known account number that
    // leaves nothing or the start of a message.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,18}"));
    static const QRegularExpression messageStart(QStringLiteral("^\\d\\d(\t|$)"));
    const QString number = digits.match(*text).captured();
    for (qsizetype length = number.size(); length > 0; --length) {
        const QString rest = text->mid(length);
        if (!rest.isEmpty() && !rest.startsWith(u'\t') && !messageStart.match(rest).hasMatch())
            continue;
        const qint64 operatorId = number.left(length).toLongLong();
        if (m_exchange.storage().account(operatorId)) {
            *text = rest;
            return operatorId;
        }
    }
    return 0;
}

bool RelayServer::takeSession(QString *text, qint64 operatorId)
{
    // The registration names the operator and then, after a TAB, the secret of the session its
    // login opened; the next message may follow the secret at once.
    static const QRegularExpression secret(QStringLiteral("^\t([0-9a-f]{64})"));
    const QRegularExpressionMatch match = secret.match(*text);
    if (!match.hasMatch() || m_exchange.storage().sessionOperator(match.captured(1)) != operatorId)
        return false;
    *text = text->mid(match.capturedLength());
    return true;
}

bool RelayServer::mayWrite(const Link &link)
{
    // A link that has not registered speaks for nobody.
    return link.operatorId != 0;
}

void RelayServer::drop(QTcpSocket *socket)
{
    const std::shared_ptr<Link> link = m_links.take(socket);
    if (link && link->operatorId != 0 && m_registered.value(link->operatorId) == socket) {
        m_registered.remove(link->operatorId);
        m_exchange.setRelayOnline(link->operatorId, false);
    }
    socket->deleteLater();
}

void RelayServer::scheduleFlush(qint64 operatorId)
{
    if (m_registered.contains(operatorId) && !m_flushTimer.isActive())
        m_flushTimer.start();
}

void RelayServer::flushTick()
{
    bool more = false;
    for (auto it = m_registered.cbegin(); it != m_registered.cend(); ++it) {
        QTcpSocket *socket = it.value();
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const Exchange::Batch batch = m_exchange.consoleBatch(it.key());
        if (batch.ids.isEmpty())
            continue;
        if (socket->write(Gbk::encode(batch.text)) < 0)
            continue;
        m_exchange.delivered(batch.ids);
        more = more || !m_exchange.consoleBatch(it.key()).ids.isEmpty();
    }
    if (!more)
        m_flushTimer.stop();
}
