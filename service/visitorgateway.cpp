/*
 * Bridges the visitors' browser WebSockets to the Exchange. Each adopted socket gets a Session,
 * and frames are dispatched on their first TAB field; until a hello has established a visitor
 * number, everything but hello is ignored. Messages from the page enter the Exchange through take,
 * optionally numbered by the page so a resend is recognised. The way back is driven by Exchange
 * signals: deliver pushes waiting messages, commits produce "stored", and presence changes produce
 * "status". Two timers recheck operator presence and repeat each open page's last visit.
 */
#include "service/visitorgateway.h"

#include "service/config.h"
#include "service/exchange.h"
#include "service/pages.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Larger frames are refused by the socket itself and again in receive.
constexpr qsizetype maxFrame = 16 * 1024;
constexpr int presenceCheckMs = 5000;
// While a page is open its visit is told again this often, so a console sees a closed page
// fall silent.
constexpr int visitRepeatMs = 20000;
const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A field from a browser: no TAB or NUL may leak into the console's framing.
QString clean(const QString &text)
{
    // Cuts the text to 2048 characters and turns TAB, NUL, CR and LF each into a space, so "a\tb"
    // gives "a b" and the field count built for the console holds.
    QString result = text.left(2048);
    result.replace(u'\t', u' ').replace(QChar(0), u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    return result;
}
} // namespace

VisitorGateway::VisitorGateway(Exchange &exchange, const ServiceConfig &config, QObject *parent)
    : QObject(parent)
    , m_exchange(exchange)
    , m_config(config)
{
    connect(&m_exchange, &Exchange::visitorMessagesWaiting, this, &VisitorGateway::deliver);
    connect(&m_exchange, &Exchange::presenceChanged, this, &VisitorGateway::announcePresence);
    connect(&m_exchange, &Exchange::committed, this, &VisitorGateway::tellStored);
    connect(&m_presenceCheck, &QTimer::timeout, this, &VisitorGateway::announceAllPresence);
    m_presenceCheck.start(presenceCheckMs);
    connect(&m_visitRepeat, &QTimer::timeout, this, &VisitorGateway::repeatVisits);
    m_visitRepeat.start(visitRepeatMs);
}

VisitorGateway::~VisitorGateway()
{
    // Open sockets are unhooked first, so none destroyed with the hash can call close on a gateway
    // being torn down.
    for (const auto &session : std::as_const(m_sessions))
        session->socket->disconnect(this);
}

void VisitorGateway::adopt(std::unique_ptr<QWebSocket> socket)
{
    auto session = std::make_shared<Session>();
    QWebSocket *raw = socket.get();
    session->socket = std::move(socket);
    // Clearing the Qt parent leaves the Session's unique_ptr as the socket's only owner. The
    // receive lambda holds a plain Session pointer, backed by the shared_ptr in the hash.
    raw->setParent(nullptr);
    raw->setMaxAllowedIncomingMessageSize(maxFrame);
    connect(raw,
            &QWebSocket::textMessageReceived,
            this,
            [this, s = session.get()](const QString &frame) { receive(s, frame); });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { close(raw); });
    m_sessions.insert(raw, session);
}

void VisitorGateway::close(QWebSocket *socket)
{
    // This runs from the socket's own disconnected signal, so the socket is released and deleted
    // later by the event loop rather than inside its signal. A socket already taken yields a null
    // session, and nothing happens.
    const std::shared_ptr<Session> session = m_sessions.take(socket);
    if (session)
        session->socket.release()->deleteLater();
}

void VisitorGateway::receive(Session *session, const QString &frame)
{
    if (frame.size() > maxFrame)
        return;
    const QStringList fields = frame.split(u'\t');
    const QString &code = fields.first();
    if (code == QStringLiteral("hello")) {
        hello(session, fields);
        return;
    }
    // Before a successful hello the visitor number is 0, and every other frame is dropped without
    // an answer.
    if (session->visitorNo == 0)
        return;
    if (code == QStringLiteral("02"))
        visit(session, fields);
    else if (code == QStringLiteral("numbered"))
        numbered(session, fields);
    else if (code == QStringLiteral("got"))
        acknowledged(session, fields);
    else if (!take(session->visitorNo, fields) && code == QStringLiteral("03"))
        session->socket->sendTextMessage(QStringLiteral("refused"));
}

bool VisitorGateway::take(qint64 visitorNo, const QStringList &fields)
{
    const QString &code = fields.first();
    if (code == QStringLiteral("03") && fields.size() >= 2) {
        // The fields after the code are joined with spaces, so a text containing TABs stays one
        // text. A text that is blank after trimming is not taken.
        const QString text = fields.mid(1).join(u' ').trimmed();
        return !text.isEmpty()
               && m_exchange.fromVisitor(visitorNo,
                                         QStringLiteral("03\t0\t") + plainToHtml(text, m_baseUrl));
    }
    if (code == QStringLiteral("04") && fields.size() >= 2)
        return m_exchange.fromVisitor(visitorNo, QStringLiteral("04\t") + clean(fields.at(1)));
    if (code == QStringLiteral("05"))
        return m_exchange.fromVisitor(visitorNo,
                                      QStringLiteral("05\t") + clean(fields.mid(1).join(u' ')));
    if (code == QStringLiteral("07"))
        return m_exchange.fromVisitor(visitorNo, QStringLiteral("07"));
    return false;
}

void VisitorGateway::numbered(Session *session, const QStringList &fields)
{
    // A page keeps what it sent until it hears "stored" and sends it again after a reconnect,
    // so a message taken just before the service ended is not lost; a repeat is dropped.
    static const QRegularExpression pageName(QStringLiteral("^[0-9A-Za-z]{1,32}$"));
    const QString page = fields.value(1);
    bool ok = false;
    const qint64 seq = fields.value(2).toLongLong(&ok);
    // The layout is "numbered", page, seq, then the inner frame from field 3. A bad seq, a
    // malformed page name, or a second page name on one socket drops the frame silently.
    if (fields.size() < 4 || !ok || seq <= 0 || !pageName.match(page).hasMatch()
        || (!session->page.isEmpty() && session->page != page))
        return;
    // On the first numbered frame, the session learns how far the Exchange has taken this page and
    // how far storage has it, so a resend after a reconnect is recognised.
    if (session->page.isEmpty()) {
        session->page = page;
        session->taken = m_exchange.pageSent(session->visitorNo, page);
        session->told = m_exchange.storage().pageSent(session->visitorNo, page);
    }
    // With taken 5 and told 3, a resent 2 gets "stored 3" at once, a resent 5 waits for tellStored
    // after the next commit, and a new 6 goes to take.
    if (seq <= session->taken) {
        if (seq <= session->told)
            session->socket->sendTextMessage(QStringLiteral("stored\t")
                                             + QString::number(session->told));
        return; // otherwise told once the round is stored
    }
    if (!take(session->visitorNo, fields.mid(3))) {
        session->socket->sendTextMessage(QStringLiteral("refused\t") + QString::number(seq));
        return;
    }
    // Taken advances only when the Exchange accepted the frame, so a refused number can be sent
    // again.
    session->taken = seq;
    m_exchange.markPageSent(session->visitorNo, page, seq);
}

void VisitorGateway::acknowledged(Session *session, const QStringList &fields)
{
    // The socket keeps the order, so the page has everything numbered to it before that one;
    // a number this socket never carried tells nothing.
    const qsizetype at = session->unacknowledged.indexOf(fields.value(1).toLongLong());
    if (at < 0)
        return;
    // With unacknowledged [11, 12, 13], "got 12" marks 11 and 12 delivered and leaves [13].
    m_exchange.delivered(session->unacknowledged.mid(0, at + 1));
    session->unacknowledged.remove(0, at + 1);
}

void VisitorGateway::tellStored()
{
    for (const auto &session : std::as_const(m_sessions)) {
        // This runs on each Exchange commit. A page hears "stored" only when its taken number has
        // moved past what it was last told.
        if (session->taken > session->told) {
            session->told = session->taken;
            session->socket->sendTextMessage(QStringLiteral("stored\t")
                                             + QString::number(session->told));
        }
    }
}

void VisitorGateway::hello(Session *session, const QStringList &fields)
{
    // Hello counts once: after a visitor number is set, further hellos are ignored.
    if (session->visitorNo != 0 || fields.size() < 2)
        return;
    const qint64 operatorId = fields.at(1).toLongLong();
    const std::optional<Account> account = m_exchange.storage().account(operatorId);
    // An unknown operator gets the error text and then a close.
    if (!account) {
        session->socket->sendTextMessage(QStringLiteral("error\tunknown operator"));
        session->socket->close();
        return;
    }
    session->operatorId = operatorId;
    session->acknowledges = fields.value(4) == QStringLiteral("acks");
    // A number claims nothing by itself: only with the token the service gave that browser.
    const Storage::VisitorPass pass = m_exchange.storage().visitorFor(operatorId,
                                                                      fields.value(2).toLongLong(),
                                                                      fields.value(3));
    session->visitorNo = pass.visitorNo;
    // When the number and token do not match, no reply is sent and the session stays unnumbered,
    // so other frames stay ignored and a later hello may try again.
    if (session->visitorNo == 0)
        return;
    session->operatorOnline = m_exchange.isOnline(operatorId, QDateTime::currentDateTime());
    session->socket->sendTextMessage(
        QStringLiteral("hello\t") + QString::number(session->visitorNo)
        + (session->operatorOnline ? QStringLiteral("\t1\t") : QStringLiteral("\t0\t"))
        + clean(account->name) + u'\t' + pass.token);
    // Messages that waited while no page was connected go out right after the hello reply.
    deliver(session->visitorNo);
}

void VisitorGateway::visit(Session *session, const QStringList &fields)
{
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime last = m_exchange.storage().touchVisitor(session->visitorNo, now);
    // With no previous time, both date fields carry now.
    if (!last.isValid())
        last = now;
    // The configuration picks the client address from the peer and the X-Forwarded-For header; its
    // IPv4 value feeds field 3 and the location.
    const QHostAddress address(m_config
                                   .clientAddress(session->socket->peerAddress(),
                                                  session->socket->request().rawHeader(
                                                      QByteArrayLiteral("X-Forwarded-For")))
                                   .toIPv4Address());
    const QString referrer = clean(fields.value(12));
    const auto [engine, keyword] = searchKeyword(referrer);

    QStringList message(20);
    message[0] = QStringLiteral("02");
    // A page that is open and can talk: an empty tag would mean "no visit", and every dialog
    // the operator opens would invite the visitor again.
    message[1] = QStringLiteral("1");
    message[2] = QString::number(session->visitorNo);
    message[3] = address.toString();
    message[4] = Pages::percentGbk(locationOf(address));
    message[5] = now.toString(dateTimeFormat);
    message[6] = last.toString(dateTimeFormat);
    // The page's fields 7 to 19 are cleaned and copied. Fields 12 to 14 are then rebuilt from the
    // referrer and 17 is emptied, so the page cannot set them directly.
    for (int i = 7; i <= 19; ++i)
        message[i] = clean(fields.value(i));
    message[12] = referrer;
    message[13] = Pages::percentGbk(keyword);
    message[14] = engine;
    message[17] = QString();
    // Kept in the session for repeatVisits.
    session->visit = message.join(u'\t');
    m_exchange.fromVisitor(session->visitorNo, session->visit);

    m_exchange.storage().addVisit({session->operatorId,
                                   session->visitorNo,
                                   now,
                                   message[3],
                                   message[19],
                                   message[18],
                                   referrer,
                                   keyword,
                                   engine});
}

void VisitorGateway::deliver(qint64 visitorNo)
{
    // A page that acknowledges keeps its messages waiting until it says it got them, so an
    // instance that ends right after writing loses nothing; for others the taking counts.
    QList<qint64> taken;
    for (const auto &session : std::as_const(m_sessions)) {
        if (session->visitorNo != visitorNo
            || session->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        const QList<qint64> &sent = session->unacknowledged;
        for (const QueuedMessage &message :
             m_exchange.visitorPending(visitorNo, QSet<qint64>(sent.cbegin(), sent.cend()))) {
            if (session->acknowledges) {
                session->socket->sendTextMessage(QStringLiteral("numbered\t")
                                                 + QString::number(message.id) + u'\t'
                                                 + message.text);
                session->unacknowledged.append(message.id);
            } else {
                // Without acks, writing counts as delivery; those ids are marked together after
                // the loop.
                session->socket->sendTextMessage(message.text);
                taken.append(message.id);
            }
        }
    }
    m_exchange.delivered(taken);
}

void VisitorGateway::repeatVisits()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &session : std::as_const(m_sessions)) {
        // Nobody to tell while the operator is away; the visit is told again on the next round.
        if (!session->visit.isEmpty() && m_exchange.isOnline(session->operatorId, now))
            m_exchange.fromVisitor(session->visitorNo, session->visit);
    }
}

void VisitorGateway::announcePresence(qint64 operatorId)
{
    const bool online = m_exchange.isOnline(operatorId, QDateTime::currentDateTime());
    for (const auto &session : std::as_const(m_sessions)) {
        if (session->operatorId == operatorId)
            tellPresence(*session, online);
    }
}

void VisitorGateway::announceAllPresence()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &session : std::as_const(m_sessions))
        tellPresence(*session, m_exchange.isOnline(session->operatorId, now));
}

void VisitorGateway::tellPresence(Session &session, bool online)
{
    if (session.visitorNo == 0 || session.operatorOnline == online)
        return;
    session.operatorOnline = online;
    session.socket->sendTextMessage(online ? QStringLiteral("status\t1")
                                           : QStringLiteral("status\t0"));
}

QString VisitorGateway::locationOf(const QHostAddress &address)
{
    // Loopback is checked first, then the private IPv4 ranges and link-local addresses, which get
    // the local-network label; everything else is an unknown region.
    if (address.isLoopback())
        return QStringLiteral("本机");
    if (address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")))
        || address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")))
        || address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")))
        || address.isLinkLocal())
        return QStringLiteral("局域网");
    return QStringLiteral("未知地区");
}

std::pair<QString, QString> VisitorGateway::searchKeyword(const QString &referrer)
{
    struct Engine
    {
        const char16_t *domain;
        const char16_t *label;
        const char16_t *key;
    };
    static const Engine engines[] = {
        {u"baidu.com", u"百度", u"wd"},
        {u"baidu.com", u"百度", u"word"},
        {u"google.", u"Google", u"q"},
        {u"bing.com", u"必应", u"q"},
        {u"sogou.com", u"搜狗", u"query"},
        {u"so.com", u"360搜索", u"q"},
        {u"yahoo.", u"Yahoo", u"p"},
    };
    const QUrl url(referrer);
    const QString host = url.host();
    const QUrlQuery query(url);
    for (const Engine &engine : engines) {
        const QString domain = QString::fromUtf16(engine.domain);
        if (!host.contains(domain))
            continue;
        const QString key = QString::fromUtf16(engine.key);
        if (query.hasQueryItem(key)) {
            return {QString::fromUtf16(engine.label),
                    clean(query.queryItemValue(key, QUrl::FullyDecoded))};
        }
    }
    return {};
}

QString VisitorGateway::plainToHtml(const QString &text, const QString &baseUrl)
{
    // Escaping comes first, so the img tags added below are not escaped themselves.
    QString html = text.toHtmlEscaped();
    html.replace(u'\t', u' ').replace(QChar(0), u' ').remove(u'\r');
    html.replace(u'\n', QStringLiteral("<br />"));
    // The visitor's own emoticon codes become the service's pictures; names are letters and
    // digits only, so nothing else can be smuggled in.
    static const QRegularExpression smiley(QStringLiteral("\\[:([a-zA-Z0-9]{1,20})\\]"));
    // The base URL is joined as is: with a base ending in a slash, "[:smile]" becomes an img of
    // images/smiley/smile.gif under it, and a code over 20 characters or with other signs stays as
    // plain text.
    html.replace(smiley,
                 QStringLiteral("<img src=\"") + baseUrl
                     + QStringLiteral("images/smiley/\\1.gif\">"));
    return html;
}
