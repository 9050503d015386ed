#include "service/relayserver.h"

#include "service/exchange.h"

#include <QRegularExpression>

namespace {
const QString registrationPrefix = QStringLiteral("99\t1\t");
constexpr QChar nul = QChar(0);
// More than this without an end is no console of ours.
constexpr qsizetype maxInbox = 1024 * 1024;
// A console that stopped reading gets no more until its socket drained this far.
constexpr qint64 maxUnwritten = 1024 * 1024;
} // namespace

RelayServer::RelayServer(Exchange &exchange, QObject *parent)
    : QObject(parent)
    , m_exchange(exchange)
{
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &RelayServer::flush);
    connect(&m_server, &QTcpServer::newConnection, this, &RelayServer::accept);
    connect(&m_exchange, &Exchange::consoleMessagesWaiting, this, &RelayServer::markWaiting);
    connect(&m_exchange, &Exchange::consoleReplaced, this, &RelayServer::retireReplaced);
    connect(&m_exchange, &Exchange::relayMoved, this, &RelayServer::retireMoved);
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
        // Messages are short and go out as soon as they are stored.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto link = std::make_shared<Link>();
        link->socket = socket;
        m_links.insert(socket, link);
        connect(socket, &QTcpSocket::readyRead, this, [this, raw = link.get()] { read(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw = link.get()] {
            if (raw->heldBack && raw->socket->bytesToWrite() <= maxUnwritten) {
                raw->heldBack = false;
                markWaiting(raw->operatorId);
            }
        });
    }
}

void RelayServer::read(Link *link)
{
    link->inbox += link->decoder.decode(link->socket->readAll());
    if (link->inbox.size() > maxInbox) {
        link->socket->abort(); // drops the link
        return;
    }
    while (!link->inbox.isEmpty()) {
        const qsizetype end = link->inbox.indexOf(nul);
        if (end < 0) {
            // A console that ends its messages waits for the rest; one that does not wrote
            // the arrival as its message.
            if (link->confirms)
                return;
            handle(link, std::exchange(link->inbox, {}));
            return;
        }
        const QString frame = link->inbox.left(end);
        link->inbox.remove(0, end + 1);
        if (!frame.isEmpty())
            handle(link, frame);
    }
}

void RelayServer::handle(Link *link, QString text)
{
    if (text.startsWith(QStringLiteral("97\t"))) {
        confirmation(link, text.split(u'\t'));
        return;
    }
    while (text.startsWith(registrationPrefix)) {
        text = text.mid(registrationPrefix.size());
        const qint64 operatorId = takeOperator(&text);
        if (operatorId == 0 || !takeSession(&text, operatorId))
            return;
        registerLink(link, operatorId);
    }
    if (!mayWrite(*link))
        return;
    // A console that ends its messages never shares one between two.
    const QStringList messages = link->confirms ? QStringList{text}
                                                : splitJoined(text, link->operatorId);
    for (const QString &message : messages) {
        const qsizetype lastTab = message.lastIndexOf(u'\t');
        if (lastTab <= 0)
            continue;
        bool ok = false;
        const qint64 visitorNo = message.mid(lastTab + 1).trimmed().toLongLong(&ok);
        if (ok)
            m_exchange.fromConsole(visitorNo, message.left(lastTab), link->operatorId);
    }
}

void RelayServer::confirmation(Link *link, const QStringList &fields)
{
    // "97" TAB the number of the message the console read last TAB the console's own id.
    if (!link->confirms) {
        link->confirms = true;
        link->socket->write(Gbk::encode(QStringLiteral("97\t0") + nul));
    }
    link->consoleId = fields.value(2);
    // The link keeps its order, so the console has everything written before that message;
    // a number this link never wrote (one from before a reconnect) tells nothing.
    const qsizetype at = link->unconfirmed.indexOf(fields.value(1).toLongLong());
    if (link->operatorId == 0 || at < 0)
        return;
    m_exchange.delivered(link->unconfirmed.mid(0, at + 1));
    link->unconfirmed.remove(0, at + 1);
}

void RelayServer::registerLink(Link *link, qint64 operatorId)
{
    if (link->operatorId != 0 && link->operatorId != operatorId
        && m_registered.value(link->operatorId) == link) {
        m_registered.remove(link->operatorId);
        m_exchange.setRelayOnline(link->operatorId, false);
    }
    Link *previous = m_registered.value(operatorId);
    if (previous != link) {
        // One console per account: the newer link takes over. What was written to the older
        // and not confirmed goes to the newer again.
        if (previous) {
            retire(previous,
                   previous->consoleId.isEmpty() || previous->consoleId != link->consoleId);
        }
        link->unconfirmed.clear();
    }
    link->operatorId = operatorId;
    m_registered.insert(operatorId, link);
    // The account's console first: an instance that hears of the link then knows whether its
    // own link is of an older console.
    m_exchange.setCurrentConsole(operatorId, link->consoleId);
    m_exchange.setRelayOnline(operatorId, true);
    markWaiting(operatorId);
}

void RelayServer::retire(Link *link, bool tell)
{
    if (m_registered.value(link->operatorId) == link)
        m_registered.remove(link->operatorId);
    if (!link->socket)
        return;
    if (tell)
        link->socket->write(Gbk::encode(QStringLiteral("88") + nul));
    link->socket->disconnectFromHost();
}

void RelayServer::retireReplaced(qint64 operatorId)
{
    Link *link = m_registered.value(operatorId);
    if (link && m_exchange.isReplaced(operatorId, link->consoleId)) {
        retire(link, true);
        m_exchange.setRelayOnline(operatorId, false);
    }
}

void RelayServer::retireMoved(qint64 operatorId)
{
    // The console registered again on another instance (this link is a leftover it need not
    // hear of), or another console did (this one is told to end).
    Link *link = m_registered.value(operatorId);
    if (link && m_exchange.relayElsewhere(operatorId)) {
        retire(link, m_exchange.isReplaced(operatorId, link->consoleId));
        m_exchange.setRelayOnline(operatorId, false);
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
    if (link && link->operatorId != 0 && m_registered.value(link->operatorId) == link.get()) {
        m_registered.remove(link->operatorId);
        m_exchange.setRelayOnline(link->operatorId, false);
    }
    socket->deleteLater();
}

void RelayServer::markWaiting(qint64 operatorId)
{
    if (!m_registered.contains(operatorId))
        return;
    m_waiting.insert(operatorId);
    if (!m_flushTimer.isActive())
        m_flushTimer.start(0);
}

void RelayServer::flush()
{
    const QSet<qint64> waiting = std::exchange(m_waiting, {});
    for (const qint64 operatorId : waiting) {
        if (Link *link = m_registered.value(operatorId))
            send(*link);
    }
}

void RelayServer::send(Link &link)
{
    QTcpSocket *socket = link.socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (socket->bytesToWrite() > maxUnwritten) {
        link.heldBack = true; // until bytesWritten shows the console reads again
        return;
    }
    const QList<QueuedMessage> messages
        = m_exchange.consoleMessages(link.operatorId,
                                     QSet<qint64>(link.unconfirmed.cbegin(),
                                                  link.unconfirmed.cend()));
    if (messages.isEmpty())
        return;
    QString text;
    if (link.confirms) {
        text = Exchange::numbered(messages);
    } else {
        for (const QueuedMessage &m : messages)
            text += m.text + nul;
    }
    if (socket->write(Gbk::encode(text)) < 0)
        return;
    QList<qint64> ids;
    for (const QueuedMessage &m : messages)
        ids.append(m.id);
    if (link.confirms)
        link.unconfirmed += ids;
    else
        m_exchange.delivered(ids); // a console that confirms nothing has what was written
    if (messages.size() == Exchange::MaxBatch)
        markWaiting(link.operatorId);
}
