#pragma once

#include "platform/socketcontrol.h"
#include "visitors/p2pframing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

struct AppSettings;
class Clock;
class Dispatcher;
class VisitorRoster;
class Visitors;

/// The local P2P server on the socket group `Win_Server`: element 0 is the listener (loaded and
/// opened by the group's owner), every other element carries one visitor connection tied to the
/// visitor slot of the same number. On that port it answers the Flash policy requests, serves
/// the share list and the files of the share folder (logging each served file to "share.log"),
/// and hands every NUL-ended message to `CheckData`. `Timer_Check` (its owner sets the 5 s
/// interval and starts it when P2P mode begins) runs the keep-alive.
class LocalServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalServer)

public:
    LocalServer(SocketGroup &Win_Server,
                QTimer &Timer_Check,
                const AppSettings &settings,
                const Clock &clock,
                const QString &programFolder,
                Visitors &visitors,
                VisitorRoster &roster,
                Dispatcher &dispatcher,
                QObject *parent = nullptr);

    /// The tick of `Timer_Check`: closes connections that are closing or failed and sends one
    /// NUL on every connected one.
    void Timer_Check_Timer();

signals:
    /// A visitor's connection was accepted on the listener: the connection manager switches to
    /// P2P mode when it comes from outside while no mode is chosen yet.
    void connectionAccepted(const QString &peerAddress);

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

    SocketGroup &m_Win_Server;
    const AppSettings &m_settings;
    const Clock &m_clock;
    const QString m_programFolder;
    Visitors &m_visitors;
    VisitorRoster &m_roster;
    Dispatcher &m_dispatcher;
    QHash<int, Connection> m_connections;
    quint64 m_generations = 0;
};
