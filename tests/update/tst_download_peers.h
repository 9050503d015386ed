#pragma once

// Real HTTP peers on loopback for the download and update tests and the benchmark: nginx
// started as a child process with a configuration of its own, and a scripted TCP server.

#include "nginxprocess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class NginxServer final
{
public:
    static QString program() { return NginxProcess::program(); }

    /// The served folder; "/chunked/" lists itself with a chunked answer.
    QString root() const { return QDir(m_nginx.dir()).filePath(QStringLiteral("www")); }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    void put(const QString &relativePath, const QByteArray &bytes) const
    {
        const QString path = QDir(root()).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    bool start()
    {
        QDir(m_nginx.dir()).mkpath(QStringLiteral("www/chunked"));
        put(QStringLiteral("chunked/listed.txt"), "listed");
        // A free port can be taken by someone else before nginx binds it: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = NginxProcess::freePort();
            if (m_port != 0 && m_nginx.start(config(), {m_port}))
                return true;
        }
        return false;
    }

    QByteArray errorLog() const { return m_nginx.errorLog(); }

private:
    QString config() const
    {
        return QStringLiteral("pid nginx.pid;\n"
                              "events { worker_connections 64; }\n"
                              "http {\n"
                              "  access_log off;\n"
                              "  default_type application/octet-stream;\n"
                              "  sendfile on;\n"
                              "  client_body_temp_path body;\n"
                              "  proxy_temp_path proxy;\n"
                              "  fastcgi_temp_path fastcgi;\n"
                              "  uwsgi_temp_path uwsgi;\n"
                              "  scgi_temp_path scgi;\n"
                              "  server {\n"
                              "    listen 127.0.0.1:%1;\n"
                              "    root www;\n"
                              "    location /chunked/ { autoindex on; }\n"
                              "  }\n"
                              "}\n")
            .arg(m_port);
    }

    NginxProcess m_nginx;
    quint16 m_port = 0;
};

/// A loopback server whose side of each connection the test writes by hand.
class ScriptedServer final
{
public:
    ScriptedServer() { m_server.listen(QHostAddress::LocalHost); }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }

    /// Waits for the next connection and its whole request; nullptr on time-out.
    QTcpSocket *takeRequest(QByteArray *request = nullptr)
    {
        if (!QTest::qWaitFor([this] { return m_server.hasPendingConnections(); }, 5000))
            return nullptr;
        QTcpSocket *peer = m_server.nextPendingConnection();
        QByteArray bytes;
        const bool whole = QTest::qWaitFor(
            [&] {
                bytes += peer->readAll();
                return bytes.contains("\r\n\r\n");
            },
            5000);
        if (request)
            *request = bytes;
        return whole ? peer : nullptr;
    }

private:
    QTcpServer m_server;
};
