/*
 * Runs one HTTP/1.1 POST over a QSslSocket created by send, which is plain or TLS according to the
 * scheme. open checks and stores the address, setRequestHeader collects headers and send starts
 * the socket. Once the socket is connected or encrypted, the whole request is written with
 * "Connection: close". Arrivals gather in m_buffer: parseHead takes the status and framing
 * headers, and parseBody fills m_body by Content-Length, by chunks or until the connection ends.
 * Both success and failure go through finish, which sets Complete. The idle timer restarts on each
 * progress and turns a stall into a failure.
 */
#include "connection/webrequest.h"

#include <QSslSocket>

#include <algorithm>

namespace {
// A request that makes no progress for this long counts as a network failure, so that
// a host that accepts and never answers does not pin one socket per resend for ever.
constexpr int IdleTimeoutMs = 60'000;
const QByteArray Crlf = QByteArrayLiteral("\r\n");
} // namespace

WebRequest::WebRequest(QObject *parent)
    : QObject(parent)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(IdleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { finish(true); });
}

WebRequest::~WebRequest() = default;

void WebRequest::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
}

bool WebRequest::open(const QString &method, const QString &address)
{
    // A request opens only once and only for POST; any other state or method is refused.
    if (m_readyState != Uninitialized || method.compare(u"POST", Qt::CaseInsensitive) != 0)
        return false;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return false;
    m_url = url;
    m_target = url.path(QUrl::FullyEncoded).toLatin1();
    if (m_target.isEmpty())
        m_target = "/";
    if (url.hasQuery())
        m_target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    setReadyState(Opened);
    return true;
}

void WebRequest::setRequestHeader(const QByteArray &name, const QByteArray &value)
{
    // A value from outside must not start a header or a body of its own.
    const auto breaksLine = [](const QByteArray &text) {
        return text.contains('\r') || text.contains('\n');
    };
    if (name.isEmpty() || breaksLine(name) || breaksLine(value))
        return;
    // Duplicate names are kept, and each one is written in the order it was set.
    m_headers.append({name, value});
}

bool WebRequest::send(const QByteArray &body)
{
    // A second send on the same request is refused, because m_socket is already set.
    if (m_readyState != Opened || m_socket)
        return false;
    m_requestBody = body;
    startSocket();
    return true;
}

void WebRequest::startSocket()
{
    m_socket = new QSslSocket(this);
    const bool secure = m_url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    const auto writeRequest = [this] {
        // The Host line carries the authority without user info, so an explicit port stays in it,
        // as in "h:8080".
        QByteArray head = "POST " + m_target + " HTTP/1.1\r\nHost: "
                          + m_url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1()
                          + Crlf;
        for (const auto &[name, value] : std::as_const(m_headers))
            head += name + ": " + value + Crlf;
        head += "Content-Length: " + QByteArray::number(m_requestBody.size()) + Crlf
                + "Connection: close\r\n\r\n";
        m_requestSize = head.size() + m_requestBody.size();
        m_requestSent = 0;
        m_socket->write(head + m_requestBody);
        m_idleTimer.start();
        setReadyState(Sent);
    };
    // Over https the request is written only after the handshake, on encrypted rather than on
    // connected.
    connect(m_socket, secure ? &QSslSocket::encrypted : &QSslSocket::connected, this, writeRequest);
    connect(m_socket, &QSslSocket::readyRead, this, &WebRequest::onReadyRead);
    // Over https the count is of encrypted bytes, which differs by little.
    connect(m_socket, &QSslSocket::bytesWritten, this, [this](qint64 written) {
        m_idleTimer.start();
        // The count is clamped so that the reported sent value never exceeds the total.
        m_requestSent = std::min(m_requestSent + written, m_requestSize);
        emit uploadProgress(m_requestSent, m_requestSize);
    });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A server that closes after a close-delimited answer is the normal end.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        finish(true);
    });
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        // Whatever arrived last is read before finishing, so a body that ends with the connection
        // is complete.
        onReadyRead();
        // Only an answer without length or chunks may end with the connection.
        finish(!(m_headDone && m_contentLength < 0 && !m_chunked));
    });
    m_idleTimer.start();
    // Without a port in the address, url.port gives 443 for https and 80 for http; the idle timer
    // also covers the connect and the handshake.
    if (secure) {
        m_socket->setSslConfiguration(m_sslConfiguration);
        m_socket->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    } else {
        m_socket->connectToHost(m_url.host(), quint16(m_url.port(80)));
    }
}

void WebRequest::onReadyRead()
{
    // Bytes that arrive after finish, or with the socket gone, are ignored.
    if (m_readyState == Complete || !m_socket)
        return;
    m_buffer += m_socket->readAll();
    if (m_buffer.isEmpty())
        return;
    m_idleTimer.start();
    // Receiving is entered once, on the first bytes, and later arrivals emit no further state
    // change.
    if (m_readyState < Receiving)
        setReadyState(Receiving);
    if (!m_headDone && !parseHead())
        return;
    if (m_headDone && parseBody())
        finish(false);
}

// Takes the status line and the headers once they are all in; false while incomplete or
// after finishing on a malformed head.
bool WebRequest::parseHead()
{
    while (!m_headDone) {
        // The head ends at the first CRLF CRLF; until one arrives, the bytes wait in the buffer.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        // The head and its four ending bytes leave the buffer, so the body or the next head starts
        // at index 0.
        m_buffer.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        bool ok = false;
        // Example: "HTTP/1.1 200 OK" splits into three parts and the second gives 200; a line
        // without "HTTP/" or without a number there fails the request.
        const int status = statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/")
                               ? statusLine[1].toInt(&ok)
                               : 0;
        if (!ok) {
            finish(true);
            return false;
        }
        // A 1xx head is dropped, and the loop looks for the following head in the same buffer.
        if (status >= 100 && status < 200)
            continue; // interim answer, the real one follows
        m_status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // The last Content-Length wins; one that is not a number reads as 0, so the body is
            // taken as empty.
            if (name == "content-length")
                m_contentLength = value.toLongLong();
            else if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                m_chunked = true;
        }
        // 204 and 304 count as having no body, unless chunked was set, which parseBody checks
        // first.
        if (m_status == 204 || m_status == 304)
            m_contentLength = 0;
        m_headDone = true;
    }
    return true;
}

// Moves what has arrived of the body into m_body; true once the body is complete.
bool WebRequest::parseBody()
{
    if (!m_chunked) {
        m_body += m_buffer;
        m_buffer.clear();
        // With no Content-Length (still -1) the body ends only when the connection closes; bytes
        // beyond a given length are cut off.
        if (m_contentLength >= 0 && m_body.size() >= m_contentLength) {
            m_body.truncate(m_contentLength);
            return true;
        }
        return false;
    }
    for (;;) {
        const qsizetype lineEnd = m_buffer.indexOf(Crlf);
        if (lineEnd < 0)
            return false;
        // Example: a size line "1a;ext=x" gives the size text "1a", so 26 data bytes follow, then
        // CRLF.
        const QByteArray sizeText = m_buffer.left(lineEnd).split(';').first().trimmed();
        bool ok = false;
        const qint64 size = sizeText.toLongLong(&ok, 16);
        if (!ok || size < 0) {
            finish(true);
            return false;
        }
        if (size == 0)
            return true; // trailers are not needed
        // A chunk is taken only when its size line, its data and its closing CRLF have all
        // arrived, which is lineEnd+2+size+2 bytes.
        if (m_buffer.size() < lineEnd + 2 + size + 2)
            return false;
        m_body += m_buffer.mid(lineEnd + 2, size);
        m_buffer.remove(0, lineEnd + 2 + size + 2);
    }
}

void WebRequest::finish(bool failed)
{
    if (m_readyState == Complete)
        return;
    m_idleTimer.stop();
    if (failed) {
        m_status = 0;
        m_body.clear();
    }
    if (m_socket) {
        // Disconnecting first keeps abort from sending disconnected or errorOccurred back into
        // finish before Complete is set.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Complete is set last, after the socket is gone, so a handler of readyStateChange sees the
    // final status and body.
    setReadyState(Complete);
}

void WebRequest::setReadyState(ReadyState state)
{
    m_readyState = state;
    emit readyStateChange();
}
