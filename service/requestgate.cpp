/*
 * Stands in front of the HTTP frontend on the HTTP port and holds each accepted socket until its
 * request head has arrived. The head is peeked rather than read and parsed by parseHead. A
 * malformed, chunked or oversized request is answered and closed here through answer. A POST to
 * the upload path is judged by HttpFrontend::checkUpload from its headers, and its body is copied
 * chunk by chunk into a temporary file before HttpFrontend::upload sees it. Any other socket is
 * queued as a pending connection of this server with its head still buffered. An idle timer aborts
 * a silent peer until hand-over removes it.
 */
#include "service/requestgate.h"

#include "service/config.h"
#include "service/httpfrontend.h"

#include <QDir>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {
// A peer that stops sending is let go after this long.
constexpr int idleMs = 30000;
// What the socket buffers while a body is copied to its file.
constexpr qint64 streamBufferBytes = 256 * 1024;

// Gives the reason phrase for each status the gate itself sends; any other status gets a generic
// word, so a new status needs a case here to read properly.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 411:
        return QByteArrayLiteral("Length Required");
    case 413:
        return QByteArrayLiteral("Content Too Large");
    default:
        return QByteArrayLiteral("Error");
    }
}

// Arms a single-shot timer that aborts the socket when it fires. Each readyRead restarts the full
// idleMs, so a peer is cut only after 30 s with nothing arriving. The caller makes the timer a
// child of the socket, and handOver finds it by type to delete it.
void restartOnActivity(QTcpSocket *socket, QTimer *idle)
{
    idle->setSingleShot(true);
    idle->start(idleMs);
    // The socket is the context object, so this connection goes away with the socket.
    QObject::connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
    QObject::connect(socket, &QTcpSocket::readyRead, idle, [idle] { idle->start(idleMs); });
}

// Answers and ends the connection. What the peer still sends is read and dropped for a while,
// so that closing with unread data does not reset the connection before the answer is read.
void answer(QTcpSocket *socket, const HttpFrontend::Reply &reply)
{
    // Cuts every connection from the socket's signals, including readHead, the upload copy and the
    // earlier deleteLater, so no other handler runs on this request while the answer goes out.
    socket->disconnect();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status)
                      + "\r\nContent-Type: " + reply.mimeType
                      + "\r\nContent-Length: " + QByteArray::number(reply.body.size())
                      + "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-cache"
                        "\r\nConnection: close\r\n\r\n";
    // A peer that is already gone gets nothing. deleteLater is used because answer runs inside
    // slots of the socket's own readyRead.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    socket->write(head + reply.body);
    // Draining what the peer still sends keeps the buffer to streamBufferBytes per round.
    socket->setReadBufferSize(streamBufferBytes);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The linger timer is a child of the socket, so it cannot fire after the socket is deleted.
    auto *linger = new QTimer(socket);
    linger->setSingleShot(true);
    QObject::connect(linger, &QTimer::timeout, socket, [socket] {
        // If the socket is unconnected right after disconnectFromHost it is released here;
        // otherwise the disconnected connection above releases it once the close completes.
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    });
    // The 2 s wait starts only when nothing is left to write. The isActive check stops later
    // bytesWritten signals from pushing the close further back.
    QObject::connect(socket, &QTcpSocket::bytesWritten, linger, [socket, linger] {
        if (socket->bytesToWrite() == 0 && !linger->isActive())
            linger->start(2000);
    });
}

// Builds a UTF-8 plain-text reply for the gate's own refusals.
HttpFrontend::Reply plain(int status, const char *text)
{
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), QByteArray(text), false};
}
} // namespace

// The body limit is read from the config once, at construction.
RequestGate::RequestGate(HttpFrontend &frontend, const ServiceConfig &config, QObject *parent)
    : QTcpServer(parent)
    , m_frontend(frontend)
    , m_config(config)
    , m_bodyLimit(config.maxUploadBodyBytes())
{}

// Example: "GET / HTTP/1.1\r\nHost: a\r\n\r\n" finds the blank line at 23, so headSize is 27 and
// the body, if any, starts there.
std::optional<RequestHead> RequestGate::parseHead(const QByteArray &data, qsizetype *headSize)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    *headSize = end + 4;
    // Lines are split on LF alone; the CR each one still carries is removed by trimmed below.
    const QList<QByteArray> lines = data.left(end).split('\n');
    RequestHead head;
    // A bad request line gives a head with an empty method rather than nullopt, so readHead can
    // tell a bad head from one that is still arriving.
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    if (request.size() != 3 || !request.at(2).startsWith("HTTP/1."))
        return RequestHead{};
    // Every header line needs a colon after at least one character of name. A repeated name other
    // than Content-Length keeps its last value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            return RequestHead{};
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        // Two lengths could make us and the HTTP server see different bodies.
        if (name == "content-length" && head.fields.contains(name))
            return RequestHead{};
        head.fields.insert(name, lines.at(i).mid(colon + 1).trimmed());
    }
    // Without Content-Length the length stays 0. Text that is not a number, or a negative number,
    // makes the head malformed.
    if (head.fields.contains("content-length")) {
        bool ok = false;
        head.contentLength = head.fields.value("content-length").toLongLong(&ok);
        if (!ok || head.contentLength < 0)
            return RequestHead{};
    }
    head.method = request.at(0);
    head.target = request.at(1);
    return head;
}

// The read buffer is capped at MaxHeadBytes, so no more than a head's worth is buffered before the
// request is judged.
void RequestGate::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setReadBufferSize(MaxHeadBytes);
    // readHead runs again on each arrival until the head is complete or refused.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    restartOnActivity(socket, new QTimer(socket));
}

void RequestGate::readHead(QTcpSocket *socket)
{
    // Peeked, not read: a request for the HTTP server must stay in the socket for it.
    qsizetype headSize = 0;
    // peek leaves the bytes in the socket.
    const std::optional<RequestHead> head = parseHead(socket->peek(MaxHeadBytes), &headSize);
    if (!head) {
        // With the buffer capped at MaxHeadBytes, a full buffer that still holds no blank line
        // cannot ever hold a complete head. Anything less simply waits for more data.
        if (socket->bytesAvailable() >= MaxHeadBytes)
            answer(socket, plain(400, "request head too long"));
        return;
    }
    if (head->method.isEmpty()) {
        answer(socket, plain(400, "bad request"));
        return;
    }
    // A body without a length would have to be read to its end to be measured.
    if (!head->value("transfer-encoding").isEmpty()) {
        answer(socket, plain(411, "length required"));
        return;
    }
    // The dummy scheme and host let a path-only target parse as a URL. The frontend normalises the
    // path so that the comparison below matches the path the HTTP side would route.
    const QString path = m_frontend.normalisedPath(
        QUrl::fromEncoded("http://gate" + head->target).path());
    // Uploads are checked before the body limit, because their length is judged by checkUpload
    // instead.
    if (head->method == "POST" && path == QStringLiteral("/api/getfile.php")) {
        receiveUpload(socket, *head, headSize);
        return;
    }
    // A larger body is refused here, before the HTTP server could buffer it.
    if (head->contentLength > m_bodyLimit) {
        answer(socket, plain(413, "request too large"));
        return;
    }
    handOver(socket);
}

void RequestGate::handOver(QTcpSocket *socket)
{
    // Deleting the idle timer made in incomingConnection stops the gate from aborting a socket it
    // no longer owns.
    for (QTimer *timer : socket->findChildren<QTimer *>())
        delete timer;
    // Removes readHead and the socket's own deleteLater connection, which leaves the socket's
    // lifetime to whoever takes the pending connection.
    socket->disconnect(this);
    socket->disconnect(socket);
    // Widened so the whole head plus the largest allowed body fits in the buffer.
    socket->setReadBufferSize(m_bodyLimit + MaxHeadBytes);
    addPendingConnection(socket);
    // The head is already buffered and raises no signal of its own.
    QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
}

void RequestGate::receiveUpload(QTcpSocket *socket, const RequestHead &head, qsizetype headSize)
{
    // Consumes the head, so the socket's next byte is the first byte of the body.
    socket->read(headSize);
    const QUrl url = QUrl::fromEncoded("http://gate" + head.target);
    const QUrlQuery query(url);
    const HttpFrontend::UploadCheck check
        = m_frontend.checkUpload(head.value("pelora_userid"),
                                 head.value("pelora_session"),
                                 m_config.clientAddress(socket->peerAddress(),
                                                        head.value("x-forwarded-for")),
                                 head.contentLength);
    if (check.refusal) {
        answer(socket, *check.refusal);
        return;
    }
    // Shared between the copies of the lambda, so the temporary file lives as long as the
    // readyRead connection that holds one. QTemporaryFile removes its file when it is destroyed.
    auto body = std::make_shared<QTemporaryFile>(
        QDir(m_config.dataDir).filePath(QStringLiteral("incoming-XXXXXX")));
    if (!body->open()) {
        answer(socket, plain(200, "上传失败：无法保存文件"));
        return;
    }
    // From here only copy reacts to readyRead.
    socket->disconnect(this);
    // The socket holds at most 256 KiB between copies, so a fast sender is slowed down rather than
    // buffered in memory.
    socket->setReadBufferSize(streamBufferBytes);
    const qint64 length = head.contentLength;
    const qint64 operatorId = check.operatorId;
    auto copy = [this, socket, body, query, length, operatorId] {
        // What is read never exceeds what the body still lacks. Example: length 1000, 600 already
        // in the file, 4000 available gives a read of 400.
        const qint64 wanted = length - body->size();
        const QByteArray chunk = socket->read(qMin(wanted, socket->bytesAvailable()));
        // A short write to the file ends the upload with a failure answer.
        if (body->write(chunk) != chunk.size()) {
            answer(socket, plain(200, "上传失败：无法保存文件"));
            return;
        }
        // The body is incomplete, so the next readyRead continues it.
        if (body->size() < length)
            return;
        // Rewound so that upload reads the file from its start.
        body->seek(0);
        answer(socket, m_frontend.upload(query, *body, operatorId));
    };
    connect(socket, &QTcpSocket::readyRead, this, copy);
    // Called once at once, because body bytes that arrived with the head raise no new readyRead.
    // With a length of 0 this first call completes the upload.
    copy();
}
