#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>

// A scripted web API on 127.0.0.1: records every request as it came over the wire and
// answers from a queue of replies; a request without a queued reply is held until the test
// answers it.
class HttpTestServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpTestServer)

public:
    struct Request
    {
        QByteArray requestLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QPointer<QTcpSocket> socket;

        // The value of the header, matched without regard to case; empty when missing.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    // Raw: the body is written as it is, with no status line or headers.
    enum class Framing { ContentLength, Chunked, CloseDelimited, Raw };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        Framing framing = Framing::ContentLength;
    };

    // Serves https with the given certificate and key when both are set.
    explicit HttpTestServer(const QSslConfiguration &tls = {}, QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:port/" (or https), the WebHost of a test.
    QString baseUrl() const;

    void enqueueReply(const Reply &reply) { m_replies.append(reply); }
    // Answers requests when no reply is queued; nothing holds the request.
    void setResponder(std::function<std::optional<Reply>(const QByteArray &body)> responder)
    {
        m_responder = std::move(responder);
    }
    void answer(int requestIndex, const Reply &reply);
    // Drops the connection of a held request without an answer.
    void dropConnection(int requestIndex);

    const QList<Request> &requests() const { return m_requests; }

signals:
    void requestReceived();

private:
    void onConnection(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QList<Reply> m_replies;
    std::function<std::optional<Reply>(const QByteArray &body)> m_responder;
    QList<Request> m_requests;
};

// A TLS configuration with the loopback test certificate for the server side, and the
// matching trust settings for the client.
QSslConfiguration testServerTls();
QSslConfiguration testClientTls();
