#include "update/download.h"

#include "platform/gbk.h"
#include "platform/socketcontrol.h"
#include "update/updatehost.h"

#include <QFile>

#include <limits>

namespace {

// An address whose port cannot be used fails like a connect call to an unusable address.
constexpr qint16 AddressNotAvailable = 10049;
// A header that has not ended by then is no HTTP answer we can use.
constexpr qsizetype MaxHeaderSize = 64 * 1024;

} // namespace

DownLoad::DownLoad(UpdateMessages &messages, QObject *parent)
    : QObject(parent)
    , m_messages(messages)
    , m_socket(new SocketControl(this))
{
    connect(m_socket, &SocketControl::ConnectEvent, this, &DownLoad::onConnect);
    connect(m_socket, &SocketControl::DataArrival, this, &DownLoad::onDataArrival);
    connect(m_socket, &SocketControl::CloseEvent, this, &DownLoad::onClose);
    connect(m_socket, &SocketControl::Error, this, [this](int number, const QString &) {
        onError(number);
    });
}

DownLoad::~DownLoad() = default;

void DownLoad::download(const QString &url, const QString &file)
{
    ++m_generation;
    // The old transfer goes first, so none of its packets can land in the new target.
    cancel();
    m_target = file;
    if (QFile::exists(file)) {
        QFile::remove(file);
        if (QFile::exists(file)) {
            m_messages.information(QStringLiteral("目标文件已存在且无删除权限"),
                                   QStringLiteral("错误"),
                                   this,
                                   {});
            return;
        }
    }

    // "http://host[:port]/path": skip the scheme and its "//"; the path keeps its query.
    const qsizetype hostStart = url.indexOf(QLatin1Char('/')) + 2;
    const qsizetype pathStart = url.indexOf(QLatin1Char('/'), hostStart);
    m_host = pathStart < 0 ? url.mid(hostStart) : url.mid(hostStart, pathStart - hostStart);
    m_path = pathStart < 0 ? QString() : url.mid(pathStart);
    QString hostName = m_host;
    quint16 port = 80;
    bool portOk = true;
    const qsizetype colon = m_host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && m_host.count(QLatin1Char(':')) == 1) {
        hostName = m_host.left(colon);
        const uint given = m_host.mid(colon + 1).toUInt(&portOk);
        portOk = portOk && given > 0 && given <= 65535;
        port = quint16(given);
    } else {
        m_host += QStringLiteral(":80");
    }

    m_total = 0;
    m_received = 0;
    m_written = 0;
    m_headerPending = true;
    m_header.clear();
    m_running = true;
    m_socket->setRemoteHost(hostName);
    m_socket->setRemotePort(port);
    if (!portOk || !m_socket->Connect())
        finish(false, AddressNotAvailable, false);
}

void DownLoad::cancel()
{
    m_running = false;
    if (m_socket->State() != SocketControl::StateClosed)
        m_socket->Close();
}

void DownLoad::onConnect()
{
    if (!m_running)
        return;
    m_socket->SendData(QStringLiteral("GET ") + m_path + QStringLiteral(" HTTP/1.1\r\n")
                       + QStringLiteral("Accept: */*\r\n")
                       + QStringLiteral("Accept-Language: zh-cn\r\n") + QStringLiteral("Host: ")
                       + m_host + QStringLiteral("\r\n")
                       + QStringLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT "
                                        "5.0; .NET CLR 1.1.4322)\r\n")
                       + QStringLiteral("Connection: Keep-Alive\r\n")
                       + QStringLiteral("Cache-Control: no-cache\r\n\r\n"));
}

void DownLoad::onDataArrival()
{
    QByteArray packet;
    if (!m_socket->GetData(packet) || !m_running)
        return;
    const bool first = m_headerPending;
    if (first && !takeHeader(packet))
        return;
    if (!store(packet, first)) {
        finish(false, CodeWriteFailed, true);
        return;
    }
    m_received = m_written;
    const quint64 generation = m_generation;
    emit Progress(m_received, m_total);
    if (generation != m_generation || !m_running)
        return; // the host started or stopped a download meanwhile
    if (m_received == m_total)
        finish(true, CodeDone, false);
    else if (m_total < m_received)
        finish(false, CodeTooLong, true);
}

void DownLoad::onClose()
{
    if (m_running)
        finish(false, CodeIncomplete, !m_headerPending);
}

void DownLoad::onError(int number)
{
    if (m_running)
        finish(false, qint16(number), false);
    else if (m_socket->State() != SocketControl::StateClosed)
        m_socket->Close();
}

// Gathers the header until CR LF CR LF; on success `packet` holds the body bytes that came
// with it. False while the header is incomplete or when the answer ended the transfer.
bool DownLoad::takeHeader(QByteArray &packet)
{
    m_header += packet;
    const qsizetype end = m_header.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_header.size() > MaxHeaderSize)
            finish(false, CodeNotOk, false);
        return false;
    }
    const QString header = Gbk::decode(m_header.left(end));
    packet = m_header.mid(end + 4);
    m_header.clear();
    if (!header.contains(QStringLiteral("200 OK"))) {
        finish(false, CodeNotOk, false);
        return false;
    }
    const QString field = QStringLiteral("Content-Length: ");
    const qsizetype at = header.indexOf(field);
    if (at < 0) {
        // Without a length the end cannot be recognised: any body is more than announced.
        finish(false, CodeTooLong, false);
        return false;
    }
    const qsizetype lineEnd = header.indexOf(QStringLiteral("\r\n"), at);
    bool ok = false;
    const qint64 total = header
                             .mid(at + field.size(), lineEnd < 0 ? -1 : lineEnd - at - field.size())
                             .toLongLong(&ok);
    if (!ok || total < 0 || total > std::numeric_limits<qint32>::max()) {
        finish(false, CodeBadLength, false);
        return false;
    }
    m_total = qint32(total);
    m_headerPending = false;
    return true;
}

// Writes `bytes` at offset written; the file is opened and closed per packet, and the first
// packet of a body starts it afresh.
bool DownLoad::store(const QByteArray &bytes, bool fresh)
{
    QFile file(m_target);
    const auto mode = fresh ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadWrite;
    if (!file.open(mode) || !file.seek(m_written))
        return false;
    if (file.write(bytes) != bytes.size()
        || qint64(m_written) + bytes.size() > std::numeric_limits<qint32>::max())
        return false;
    m_written += qint32(bytes.size());
    return true;
}

void DownLoad::finish(bool success, qint16 code, bool removeTarget)
{
    m_running = false;
    if (!success && m_socket->State() != SocketControl::StateClosed)
        m_socket->Close();
    if (removeTarget)
        QFile::remove(m_target);
    emit Completed(success, code);
}
