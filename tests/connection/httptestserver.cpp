/*
 * Serves scripted HTTP/1.1 on loopback for the tests. The constructor picks plain TCP or TLS.
 * onConnection buffers each socket's bytes until a whole head and its Content-Length body have
 * arrived, then records the request. It answers from the reply queue first, then from the
 * responder; failing both, it leaves the socket open for answer or dropConnection. encodeReply
 * turns a Reply into bytes in one of four framings. Request indexes are positions in requests(), a
 * list that is only appended to, so a test can answer a held request by its number.
 */
#include "httptestserver.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace {
// Reads a file from the test data folder named by PELORA_TEST_DATA; a file that cannot be opened
// gives an empty array.
QByteArray readData(const char *name)
{
    QFile file(QStringLiteral(PELORA_TEST_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray encodeReply(const HttpTestServer::Reply &reply)
{
    if (reply.framing == HttpTestServer::Framing::Raw)
        return reply.body;
    // Every framed reply shares this status line; the reason phrase is the fixed word "Status"
    // whatever the code.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    switch (reply.framing) {
    case HttpTestServer::Framing::ContentLength:
        return out + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n"
               + reply.body;
    case HttpTestServer::Framing::Chunked: {
        out += "Transfer-Encoding: chunked\r\n\r\n";
        // Uneven pieces, so that chunk edges fall inside characters.
        for (qsizetype at = 0; at < reply.body.size(); at += 7) {
            const QByteArray piece = reply.body.mid(at, 7);
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        return out + "0\r\n\r\n";
    }
    // No length is sent, so the client can only find the end of the body when answer() closes the
    // socket.
    case HttpTestServer::Framing::CloseDelimited:
        return out + "Connection: close\r\n\r\n" + reply.body;
    case HttpTestServer::Framing::Raw:
        break;
    }
    return out;
}
} // namespace

// Returns the first header whose name matches, so a repeated header yields its earliest value.
QByteArray HttpTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Needed beside header() because a header that is present with an empty value also reads as empty
// there.
bool HttpTestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// TLS is chosen from the certificate alone: a configuration without a local certificate, such as
// the default one, gives a plain TCP server.
HttpTestServer::HttpTestServer(const QSslConfiguration &tls, QObject *parent)
    : QObject(parent)
    , m_tls(!tls.localCertificate().isNull())
{
    if (m_tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several queued sockets, so the loop drains them all.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            onConnection(socket);
    });
}

HttpTestServer::~HttpTestServer() = default;

bool HttpTestServer::listen()
{
    // Port 0 lets the system pick a free port; port() and baseUrl() report it only after this
    // succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::baseUrl() const
{
    return (m_tls ? QStringLiteral("https") : QStringLiteral("http")) + u"://127.0.0.1:"
           + QString::number(port()) + u'/';
}

void HttpTestServer::onConnection(QTcpSocket *socket)
{
    // Parenting ties each socket's lifetime to the server, so sockets left open by held requests
    // are deleted with it.
    socket->setParent(this);
    // The buffer is shared through the lambda so that bytes from several readyRead calls on this
    // socket add up until a request is complete.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        // Lines were split on '\n'; trimming removes the '\r' of each CRLF.
        request.requestLine = lines.first().trimmed();
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // A missing or non-numeric Content-Length reads as 0, giving an empty body. Example: with
        // the head ending at offset 100 and a length of 20, the handler waits until 124 bytes are
        // buffered, the extra 4 being the blank line.
        length = request.header("Content-Length").toLongLong();
        if (buffer->size() < headEnd + 4 + length)
            return;
        request.body = buffer->mid(headEnd + 4, length);
        request.socket = socket;
        // Cleared once the request is taken, so the next request on the same socket is parsed from
        // a fresh start.
        buffer->clear();
        m_requests.append(request);
        // This index is what a test passes to answer() or dropConnection() for a held request.
        const int index = int(m_requests.size() - 1);
        if (!m_replies.isEmpty()) {
            answer(index, m_replies.takeFirst());
        } else if (m_responder) {
            // A responder that returns no reply leaves the request held, just as when no responder
            // is set.
            if (const auto reply = m_responder(request.body))
                answer(index, *reply);
        }
        // Emitted after any answer, so a test woken by it already finds the request in requests().
        emit requestReceived();
    });
}

void HttpTestServer::answer(int requestIndex, const Reply &reply)
{
    // The QPointer reads null once the socket has been deleted, and the answer is then skipped.
    QTcpSocket *socket = m_requests.at(requestIndex).socket;
    if (!socket)
        return;
    socket->write(encodeReply(reply));
    // A graceful disconnect sends the written reply before closing, which also ends a
    // close-delimited body.
    socket->disconnectFromHost();
}

void HttpTestServer::dropConnection(int requestIndex)
{
    // abort() closes at once and discards unsent data, so the client sees a dropped connection
    // without a reply.
    if (QTcpSocket *socket = m_requests.at(requestIndex).socket)
        socket->abort();
}

QSslConfiguration testServerTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readData("loopback.crt")));
    tls.setPrivateKey(QSslKey(readData("loopback.key"), QSsl::Rsa));
    // The server asks for no client certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

QSslConfiguration testClientTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The client trusts the loopback certificate as its only CA, so an https baseUrl() verifies
    // against the server built from testServerTls().
    tls.setCaCertificates({QSslCertificate(readData("loopback.crt"))});
    return tls;
}
