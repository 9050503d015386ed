#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>

#include <optional>

class HttpFrontend;
class QTcpSocket;
struct ServiceConfig;

// The head of one HTTP request, as the gate read it.
struct RequestHead
{
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> fields; // names in lower case
    qint64 contentLength = 0;

    QByteArray value(const QByteArray &name) const { return fields.value(name.toLower()); }
};

// The HTTP port's listener. The HTTP server reads a whole request into memory before anyone
// sees it, so every connection's head is read here first: an upload is judged by its headers
// and its body streamed to a file in the data folder; any other request goes on to the HTTP
// server, which then never holds more than the body limit of a connection.
class RequestGate final : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestGate)

public:
    static constexpr qint64 MaxHeadBytes = 64 * 1024;

    RequestGate(HttpFrontend &frontend, const ServiceConfig &config, QObject *parent);

    // The head at the start of data: nothing while it is incomplete, an empty method when it
    // is malformed.
    static std::optional<RequestHead> parseHead(const QByteArray &data, qsizetype *headSize);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readHead(QTcpSocket *socket);
    void receiveUpload(QTcpSocket *socket, const RequestHead &head, qsizetype headSize);
    void handOver(QTcpSocket *socket);

    HttpFrontend &m_frontend;
    const ServiceConfig &m_config;
    // The most any other request may carry: the web API takes pictures as large as uploads.
    qint64 m_bodyLimit;
};
