#pragma once

#include "dialog/chatdialog.h"
#include "dialog/toolbarhost.h"
#include "platform/clock.h"
#include "platform/scripteddialogs.h"
#include "startup/appsettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

// Writes a file of the test, making its folder first.
inline void writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The rest of the console as the tool bar sees it: settings, scripted dialogs, a program
// folder of the test's own, and a record of what was sent and played.
class FakeToolbarHost final : public ToolbarHost
{
public:
    AppSettings appSettings;
    ScriptedDialogs scripted;
    UserDialogs *dialogsInUse = &scripted; // tests of the real boxes put WidgetDialogs here
    QTemporaryDir folder;
    Clock clock;
    QString webHost;
    QString mode = QStringLiteral("SERVER");
    QString consoleIp = QStringLiteral("127.0.0.1");
    QString sessionSecret;
    qint64 uploadLimit = 0;
    QList<QPair<QString, QString>> sent;
    QStringList sounds;

    AppSettings &settings() override { return appSettings; }
    UserDialogs &dialogs() override { return *dialogsInUse; }
    void SendToVisitor(const QString &uId, const QString &Msg) override { sent.append({uId, Msg}); }
    void PlaySoundByName(const QString &name) override { sounds.append(name); }
    QString programFolder() const override { return folder.path(); }
    QString WebHost() const override { return webHost; }
    QString ConnectMode() const override { return mode; }
    QString ConsoleIp() const override { return consoleIp; }
    QString SessionSecret() const override { return sessionSecret; }
    qint64 UploadLimit() const override { return uploadLimit; }
    QDateTime now() const override { return clock.now(); }
};

// A dialog that records what it is asked to show, record and insert.
class FakeChatDialog final : public QObject, public ChatDialog
{
    Q_OBJECT

public:
    explicit FakeChatDialog(const QString &key = QStringLiteral("V1001"))
        : m_key(key)
    {}

    QStringList printed; // "class|html"
    QStringList nodes;   // "class|usr|t|co"
    QString input;

    QString Key() const override { return m_key; }
    void PrintChat(const QString &str, const QString &classname) override
    {
        printed.append(classname + QLatin1Char('|') + str);
    }
    void AddNode(const QString &classname,
                 const QString &usr,
                 const QString &t,
                 const QString &co) override
    {
        nodes.append(QStringList{classname, usr, t, co}.join(QLatin1Char('|')));
    }
    void appendToInput(const QString &text) override { input += text; }
    QObject *lifetime() override { return this; }
    void showUploadProgress(int percent) override { progress.append(percent); }

    QList<int> progress;

private:
    QString m_key;
};

// The service's upload script on loopback: it keeps every request whole and answers each
// with the next scripted answer, or holds it until the test releases it.
class UploadServer final : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray requestLine;
        QList<QByteArray> headers;
        QByteArray body;
        QTcpSocket *socket = nullptr;
    };

    QList<Request> requests;
    // Answered at once, in order, while there are any; (status, body).
    QList<QPair<int, QByteArray>> answers;
    // While set, connections are read no further than their first byte: a large upload
    // stalls as on a slow line until release().
    bool holdReading = false;

    UploadServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                if (holdReading)
                    socket->setReadBufferSize(1);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    if (!holdReading)
                        read(socket);
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort())
               + QLatin1Char('/');
    }

    void release()
    {
        holdReading = false;
        for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
            socket->setReadBufferSize(0);
            read(socket);
        }
    }

    void answer(int index, int status, const QByteArray &body)
    {
        QTcpSocket *socket = requests[index].socket;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        for (QByteArray &line : lines)
            line = line.trimmed();
        qsizetype length = 0;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + length)
            return;
        Request request{lines.first(), lines.mid(1), buffer.mid(headEnd + 4, length), socket};
        m_buffers.remove(socket);
        requests.append(request);
        if (!answers.isEmpty()) {
            const auto [status, body] = answers.takeFirst();
            answer(int(requests.size() - 1), status, body);
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
