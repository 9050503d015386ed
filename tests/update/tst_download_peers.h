#pragma once

// Real HTTP peers on loopback for the download and update tests and the benchmark: nginx
// started as a child process with a configuration of its own, and a scripted TCP server.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class NginxServer final
{
public:
    NginxServer() = default;
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;
    ~NginxServer() { stop(); }

    static QString program()
    {
        const QString inPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        return inPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                                 {QStringLiteral("/usr/sbin"),
                                                                  QStringLiteral("/usr/local/sbin"),
                                                                  QStringLiteral("/sbin")})
                                : inPath;
    }

    /// The served folder; "/chunked/" lists itself with a chunked answer.
    QString root() const { return m_dir.filePath(QStringLiteral("www")); }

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
        QDir(m_dir.path()).mkpath(QStringLiteral("www/chunked"));
        put(QStringLiteral("chunked/listed.txt"), "listed");
        // A free port can be taken by someone else before nginx binds it: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            if (m_port == 0 || !writeConfig())
                continue;
            m_process.start(program(),
                            {QStringLiteral("-p"),
                             m_dir.path(),
                             QStringLiteral("-c"),
                             m_dir.filePath(QStringLiteral("nginx.conf")),
                             QStringLiteral("-e"),
                             m_dir.filePath(QStringLiteral("error.log"))});
            if (!m_process.waitForStarted(5000))
                continue;
            const bool up = QTest::qWaitFor(
                [this] {
                    if (m_process.state() != QProcess::Running)
                        return true;
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, m_port);
                    return probe.waitForConnected(200);
                },
                10000);
            if (up && m_process.state() == QProcess::Running)
                return true;
            stop();
        }
        return false;
    }

    QByteArray errorLog() const
    {
        QFile file(m_dir.filePath(QStringLiteral("error.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

    bool writeConfig()
    {
        const QString dir = m_dir.path();
        // One process, no user switch: the temporary folder is readable by us only.
        const QString config = QStringLiteral("daemon off;\n"
                                              "master_process off;\n"
                                              "pid %1/nginx.pid;\n"
                                              "error_log %1/error.log;\n"
                                              "events { worker_connections 64; }\n"
                                              "http {\n"
                                              "  access_log off;\n"
                                              "  default_type application/octet-stream;\n"
                                              "  sendfile on;\n"
                                              "  client_body_temp_path %1/body;\n"
                                              "  proxy_temp_path %1/proxy;\n"
                                              "  fastcgi_temp_path %1/fastcgi;\n"
                                              "  uwsgi_temp_path %1/uwsgi;\n"
                                              "  scgi_temp_path %1/scgi;\n"
                                              "  server {\n"
                                              "    listen 127.0.0.1:%2;\n"
                                              "    root %1/www;\n"
                                              "    location /chunked/ { autoindex on; }\n"
                                              "  }\n"
                                              "}\n")
                                   .arg(dir)
                                   .arg(m_port);
        QFile file(m_dir.filePath(QStringLiteral("nginx.conf")));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write(config.toUtf8()) > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_process;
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
