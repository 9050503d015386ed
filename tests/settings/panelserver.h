/*
 * Serves fixed files from an in-memory path table over a TCP listener on loopback. The constructor
 * starts listening on a free port and hands each new connection to serve. serve waits until a
 * whole request header has arrived, records its path, writes one response and closes the
 * connection. Tests register files with put before any client is pointed at baseUrl. requested
 * keeps every path asked for, including those answered with 404.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A web host on 127.0.0.1 for the settings windows: serves fixed files by path with a
// Content-Length, records the paths asked for, answers 404 for anything else.
class PanelServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelServer)

public:
    // One served file: the bytes sent as the Content-Type value and the body sent after the
    // header.
    struct File
    {
        QByteArray type;
        QByteArray body;
    };

    explicit PanelServer(QObject *parent = nullptr)
        : QObject(parent)
    {
        // One newConnection signal can stand for several waiting sockets, so the loop drains them
        // all.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system pick a free port; serverPort then reports it for baseUrl.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    // "http://127.0.0.1:port/", the WebHost of a test.
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
    }

    void put(const QString &path, const QByteArray &type, const QByteArray &body)
    {
        // A second put for the same path replaces the earlier file.
        m_files.insert(path, {type, body});
    }

    // A panel page that keeps the panel contract and calls out "called" with every request
    // it gets, then runs extra (JavaScript) once the channel is up.
    static QByteArray panelPage(const QByteArray &extra = {})
    {
        // Calls to send made before the QWebChannel is connected wait in pending. The channel
        // callback then sets window.pelora, flushes them in order and runs extra inside the
        // callback, so extra can reach window.pelora directly.
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>\n"
               "var pending = [];\n"
               "function send(c, a) { if (window.pelora) window.pelora.FSCommand(c, a);"
               " else pending.push([c, a]); }\n"
               "new QWebChannel(qt.webChannelTransport, function (channel) {\n"
               "  window.pelora = channel.objects.pelora;\n"
               "  pending.forEach(function (p) { window.pelora.FSCommand(p[0], p[1]); });\n"
               "  pending = [];\n"
               + extra
               + "});\n"
                 "window.CallFunction = function (request) { send('called', request); };\n"
                 "window.ReadyState = 4;\n"
                 "</script></head><body>panel</body></html>\n";
    }

    // Paths in arrival order, query stripped, one per answered request, whether found or not.
    QStringList requested;

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // peek leaves the bytes in the socket, so a header split over several reads is kept
            // until a later readyRead brings the blank line. Only then is it drained with readAll.
            const QByteArray request = socket->peek(socket->bytesAvailable());
            if (!request.contains("\r\n\r\n"))
                return;
            socket->readAll();
            const QByteArray line = request.left(request.indexOf("\r\n"));
            // The second blank-separated field of the request line, cut at '?'. For example, "GET
            // /api/skins.swf?t=1 HTTP/1.1" gives "/api/skins.swf". A line with no second field
            // gives an empty path, which matches no file.
            const QString path = QString::fromUtf8(line.split(' ').value(1)).section(u'?', 0, 0);
            requested.append(path);
            const auto file = m_files.constFind(path);
            if (file == m_files.constEnd()) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            } else {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + file->type
                              + "\r\nContent-Length: " + QByteArray::number(file->body.size())
                              + "\r\n\r\n" + file->body);
            }
            // One response per connection; the disconnect that follows lets the socket delete
            // itself.
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QHash<QString, File> m_files;
};
