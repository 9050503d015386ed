#pragma once

#include "platform/socketcontrol.h"
#include "visitors/p2pframing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct AppSettings;
class Clock;
class Dispatcher;
class VisitorRoster;
class Visitors;

/// The local P2P server: `Win_Server(0)` listens on the port `Port`, every other element carries
/// one visitor connection tied to the visitor slot of the same number. On that port it answers
/// the Flash policy requests, serves the share list and the files of the share folder (logging
/// each served file to "share.log"), and hands every NUL-ended message to `CheckData`.
///
/// The console passes `ConnectMode` and `ConsoleIp` by reference; the connection manager listens
/// to `SwitchToP2P` and chooses the mode.
class LocalServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalServer)

public:
    LocalServer(const AppSettings &settings,
                const Clock &clock,
                const QString &programFolder,
                const QString &connectMode,
                const QString &consoleIp,
                Visitors &visitors,
                VisitorRoster &roster,
                Dispatcher &dispatcher,
                QObject *parent = nullptr);

    /// Element 0 listens on `Port` at the given address (port 0 picks a free one, which then
    /// stands in LocalPort). False when the port cannot be taken.
    bool Listen(const QHostAddress &address);
    /// The tick of `Timer_Check`: closes connections that are closing or failed and sends one
    /// NUL on every connected one.
    void Timer_Check_Timer();

    SocketGroup Win_Server;
    QTimer Timer_Check;

signals:
    /// A connection came from outside (neither `ConsoleIp` nor "127.0.0.1") while
    /// `ConnectMode` was empty; `Timer_Check` already runs. The connection manager shows
    /// "连接方式:P2P直连", sets `Timer_Update` to 60000 ms and `ConnectMode` to "P2P".
    void SwitchToP2P();

private:
    struct Connection
    {
        P2pFraming framing;
        quint64 generation = 0; // changes with every accepted connection
        bool reading = false;   // a handler is taking pieces out right now
        // The file being sent: downloads of the same unchanged file at the same time share
        // one copy in memory.
        QString filePath;
        QDateTime fileModified;
        QByteArray fileBytes;
    };

    void Win_Server_ConnectionRequest(int Index, qint32 requestID);
    void Win_Server_DataArrival(int Index);
    void Win_Server_Close(int Index);
    void Win_Server_Error(int Index);
    void Win_Server_SendComplete(int Index);

    // The element for a new connection: a free one, else a new one above every slot in use.
    std::optional<int> chooseElement();
    void takePieces(int Index);
    void answerFileRequest(int Index, const QString &request);
    // The whole file, from a download of it in progress or read afresh; empty when unreadable.
    QByteArray fileBytes(const QFileInfo &file) const;
    // A failed or overlong connection: unlisted and closed, its slot kept until reuse.
    void dropConnection(int Index);

    const AppSettings &m_settings;
    const Clock &m_clock;
    const QString m_programFolder;
    const QString &m_connectMode;
    const QString &m_consoleIp;
    Visitors &m_visitors;
    VisitorRoster &m_roster;
    Dispatcher &m_dispatcher;
    QHostAddress m_listenAddress;
    QHash<int, Connection> m_connections;
    quint64 m_generations = 0;
};
