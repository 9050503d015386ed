#pragma once

// nginx as a child process of a test or benchmark: one process, in the foreground, with a
// configuration and its working files in a temporary folder of its own (nginx's prefix, so
// relative paths in the configuration land there).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class NginxProcess final
{
public:
    NginxProcess() = default;
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;
    ~NginxProcess() { stop(); }

    static QString program()
    {
        const QString inPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        return inPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                                 {QStringLiteral("/usr/sbin"),
                                                                  QStringLiteral("/usr/local/sbin"),
                                                                  QStringLiteral("/sbin")})
                                : inPath;
    }

    // A loopback port nobody listens on now; someone else may take it before nginx does.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
    }

    // The prefix folder.
    QString dir() const { return m_dir.path(); }

    // Writes the configuration and runs nginx until every one of ports accepts connections.
    // One process and no user switch: the configuration leaves those to the command line.
    bool start(const QString &configuration, const QList<quint16> &ports)
    {
        stop();
        QFile file(m_dir.filePath(QStringLiteral("nginx.conf")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(configuration.toUtf8()) < 0)
            return false;
        file.close();
        m_process.start(program(),
                        {QStringLiteral("-p"),
                         m_dir.path() + u'/',
                         QStringLiteral("-c"),
                         file.fileName(),
                         QStringLiteral("-e"),
                         m_dir.filePath(QStringLiteral("error.log")),
                         QStringLiteral("-g"),
                         QStringLiteral("daemon off; master_process off;")});
        if (!m_process.waitForStarted(5000))
            return false;
        const bool up = QTest::qWaitFor(
            [&] {
                if (m_process.state() != QProcess::Running)
                    return true;
                for (const quint16 port : ports) {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, port);
                    if (!probe.waitForConnected(200))
                        return false;
                }
                return true;
            },
            10000);
        if (up && m_process.state() == QProcess::Running)
            return true;
        stop();
        return false;
    }

    QByteArray errorLog() const
    {
        QFile file(m_dir.filePath(QStringLiteral("error.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
