#pragma once

#include "service/service.h"

#include "e2e/testdatabase.h"

#include "platform/gbk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

// A service on ephemeral loopback ports with its data in a temporary folder, and the console's
// and visitors' ways of talking to it.
class ServiceFixture
{
public:
    explicit ServiceFixture(ServiceConfig config = {})
    {
        m_config = config;
        m_config.httpPort = 0;
        m_config.relayPort = 0;
        m_config.dataDir = m_dir.path();
        if (m_database)
            m_database->applyTo(m_config);
        restart();
    }

    // A new service on the same data folder, as after a restart of the program.
    void restart()
    {
        m_service.reset();
        m_service = std::make_unique<Service>(m_config);
        QString error;
        m_started = m_service->start(&error);
        if (!m_started)
            qWarning("service did not start: %s", qPrintable(error));
    }

    bool started() const { return m_started; }
    Service &service() { return *m_service; }
    ServiceConfig &config() { return m_config; }
    QString dataDir() const { return m_dir.path(); }
    // What the database holds, as bytes someone who copied it would read.
    QByteArray storedData() const
    {
        if (m_database)
            return m_database->dump();
        // The latest writes may still be in the write-ahead log beside the file.
        QByteArray bytes;
        for (const QString &name : {QStringLiteral("pelora-service.sqlite"),
                                    QStringLiteral("pelora-service.sqlite-wal")}) {
            QFile file(QDir(m_dir.path()).filePath(name));
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
    QString base() const { return m_service->baseUrl(); }

    struct Answer
    {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
    };

    Answer request(const QByteArray &method,
                   const QString &relative,
                   const QByteArray &body = {},
                   const QByteArray &userId = {},
                   const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        // WebHost ends with "/", so the console's addresses carry a double slash.
        QNetworkRequest request(QUrl(base() + relative));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        if (!userId.isEmpty()) {
            request.setRawHeader(QByteArrayLiteral("Pelora_UserID"), userId);
            request.setRawHeader(QByteArrayLiteral("Pelora_Session"), session(userId).toLatin1());
        }
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(10000);
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->readAll(),
                      reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
        reply->deleteLater();
        return answer;
    }

    // The web API as the console calls it: "//api/getdata.php", raw TAB-separated UTF-8 body.
    QString api(const QString &body, const QByteArray &userId = {})
    {
        return QString::fromUtf8(
            request("POST", QStringLiteral("/api/getdata.php"), body.toUtf8(), userId).body);
    }

    // Logs in with an account key, as a machine of its own, and returns the operator number;
    // the session the answer opened is kept for the later calls of that operator.
    QByteArray login(const QString &key)
    {
        const QStringList answer = api(QStringLiteral("utype=user&token=01\t2817\t")
                                       + machineOf(key) + QStringLiteral("\t1234-ABCD\t") + key
                                       + QStringLiteral("\t1.0.0"))
                                       .split(u'\t');
        const QByteArray id = answer.value(1).toUtf8();
        m_sessions.insert(id, answer.value(14));
        return id;
    }
    // An adapter address that stands for one machine per key.
    static QString machineOf(const QString &key)
    {
        const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5);
        return QString::fromLatin1(digest.left(6).toHex(':')).toUpper().replace(u':', u'-');
    }
    QString session(const QByteArray &operatorId) const { return m_sessions.value(operatorId); }

    int waitingForConsole(const QByteArray &operatorId)
    {
        return int(m_service->storage()
                       .pending(QueuedMessage::ToConsole, operatorId.toLongLong(), 0, 1000000)
                       .size());
    }

    // A visitor's browser on the page of operator id, after its "hello" was answered.
    struct Browser
    {
        std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
        std::unique_ptr<QSignalSpy> frames;
        QString number;
        QString token;
        // What a returning browser sends after the operator in its "hello".
        QString known() const { return number + u'\t' + token; }

        QStringList texts() const
        {
            QStringList result;
            for (const QList<QVariant> &frame : std::as_const(*frames))
                result.append(frame.first().toString());
            return result;
        }
        void send(const QString &frame) { socket->sendTextMessage(frame); }
    };

    // forwardedFor: an X-Forwarded-For header on the WebSocket's opening request.
    std::unique_ptr<Browser> visitor(const QByteArray &operatorId,
                                     const QString &known = {},
                                     const QByteArray &forwardedFor = {})
    {
        return visitorAt(base(), operatorId, known, forwardedFor);
    }

    // A visitor's browser on the page of a service at base (one running as a program, too).
    static std::unique_ptr<Browser> visitorAt(const QString &base,
                                              const QByteArray &operatorId,
                                              const QString &known = {},
                                              const QByteArray &forwardedFor = {})
    {
        auto browser = std::make_unique<Browser>();
        browser->frames = std::make_unique<QSignalSpy>(browser->socket.get(),
                                                       &QWebSocket::textMessageReceived);
        QSignalSpy connected(browser->socket.get(), &QWebSocket::connected);
        QString ws = base;
        ws.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
        QNetworkRequest opening(QUrl(ws + QStringLiteral("ws")));
        if (!forwardedFor.isEmpty())
            opening.setRawHeader(QByteArrayLiteral("X-Forwarded-For"), forwardedFor);
        browser->socket->open(opening);
        if (!connected.wait(10000)) {
            qWarning("no websocket: %s", qPrintable(browser->socket->errorString()));
            return browser;
        }
        browser->send(QStringLiteral("hello\t") + QString::fromUtf8(operatorId) + u'\t' + known);
        if (browser->frames->wait(10000)) {
            const QStringList hello = browser->frames->first().first().toString().split(u'\t');
            browser->number = hello.value(1);
            browser->token = hello.value(4);
        }
        return browser;
    }

private:
    QTemporaryDir m_dir;
    // PostgreSQL when the suite runs against the test cluster; outlives the service.
    std::optional<TestDatabase> m_database = TestDatabase::fromEnvironment();
    ServiceConfig m_config;
    std::unique_ptr<Service> m_service;
    QNetworkAccessManager m_network;
    QHash<QByteArray, QString> m_sessions;
    bool m_started = false;
};

// The console's end of the relay: it keeps every arrival apart, as the console's reader does.
class RelayConsole
{
public:
    explicit RelayConsole(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_connected = m_socket.waitForConnected(10000);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
            m_arrivals.append(m_decoder.decode(m_socket.readAll()));
        });
    }
    bool connected() const { return m_connected; }
    void write(const QString &text) { writeBytes(Gbk::encode(text)); }
    void writeBytes(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    void registerAs(const QByteArray &operatorId, const QString &session)
    {
        write(QStringLiteral("99\t1\t") + QString::fromUtf8(operatorId) + u'\t' + session);
    }
    const QStringList &arrivals() const { return m_arrivals; }
    // All messages received so far, NUL-separated pieces taken apart.
    QStringList messages() const
    {
        QStringList result;
        for (const QString &arrival : m_arrivals)
            result += arrival.split(QChar(0), Qt::SkipEmptyParts);
        return result;
    }
    QStringList withCode(const QString &code) const
    {
        QStringList result;
        for (const QString &message : messages()) {
            if (message.startsWith(code + u'\t'))
                result.append(message);
        }
        return result;
    }
    void close() { m_socket.disconnectFromHost(); }

private:
    QTcpSocket m_socket;
    GbkStreamDecoder m_decoder;
    QStringList m_arrivals;
    bool m_connected = false;
};
