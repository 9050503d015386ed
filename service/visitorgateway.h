#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <memory>

class Exchange;
struct ServiceConfig;

// The visitors' browsers, one WebSocket per page. Frames are UTF-8 texts of TAB-separated
// fields:
//   browser -> service: "hello" operator [visitor token ["acks"]]; "02" (fields 7 to 19 as
//                       the page sees them); "03" plain text; "04" answer; "05" typing text;
//                       "07"; "numbered" page number frame: one of "03" "04" "05" "07",
//                       numbered 1, 2, 3... by the page (page: up to 32 letters and digits,
//                       its own); "got" id: the page has the service's numbered frame id and
//                       every one sent before it on this socket
//   service -> browser: "hello" visitor online(1/0) operator-name token; then every console
//                       message as the console wrote it ("03", "07", "10", "14", "18", "88", ...),
//                       "status" online(1/0) whenever the operator comes or goes, and
//                       "refused" when a chat message could not be taken; "stored" number
//                       once the page's numbered frames up to number are stored, "refused"
//                       number for a numbered frame that was not taken; to a page that said
//                       "acks" in its hello, every console message as "numbered" id message,
//                       kept until the page's "got" covers it
class VisitorGateway final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VisitorGateway)

public:
    VisitorGateway(Exchange &exchange, const ServiceConfig &config, QObject *parent = nullptr);
    ~VisitorGateway() override;

    // Absolute base address of the web host, for pictures in visitors' messages.
    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    void setVisitRepeatInterval(int ms) { m_visitRepeat.setInterval(ms); }
    void adopt(std::unique_ptr<QWebSocket> socket);
    int sessionCount() const { return int(m_sessions.size()); }

    // Helpers shared with the pages.
    static QString locationOf(const QHostAddress &address);
    static std::pair<QString, QString> searchKeyword(const QString &referrer); // engine, keyword
    static QString plainToHtml(const QString &text, const QString &baseUrl);

private:
    struct Session
    {
        std::unique_ptr<QWebSocket> socket;
        qint64 operatorId = 0;
        qint64 visitorNo = 0;
        bool operatorOnline = false;  // as the page was last told
        QString visit;                // the last "02" sent for this page
        QString page;                 // what the page calls itself in numbered frames
        qint64 taken = 0;             // its newest numbered frame taken
        qint64 told = 0;              // ... and told stored
        bool acknowledges = false;    // the page says what it got
        QList<qint64> unacknowledged; // numbered to the page and not yet acknowledged, in order
    };

    void receive(Session *session, const QString &frame);
    // A message of the visitor's; false when it was not taken.
    bool take(qint64 visitorNo, const QStringList &fields);
    void numbered(Session *session, const QStringList &fields);
    void acknowledged(Session *session, const QStringList &fields);
    void tellStored();
    void hello(Session *session, const QStringList &fields);
    void visit(Session *session, const QStringList &fields);
    void close(QWebSocket *socket);
    void deliver(qint64 visitorNo);
    // Tells every open page's visit again, so consoles can see which pages were closed.
    void repeatVisits();
    void announcePresence(qint64 operatorId);
    void announceAllPresence();
    // Sends "status" when the page was last told otherwise.
    void tellPresence(Session &session, bool online);

    Exchange &m_exchange;
    const ServiceConfig &m_config;
    QString m_baseUrl;
    QHash<QWebSocket *, std::shared_ptr<Session>> m_sessions;
    // A console that stops polling goes offline without any event: look now and then.
    QTimer m_presenceCheck;
    QTimer m_visitRepeat;
};
