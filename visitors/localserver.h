#pragma once

#include "platform/socketcontrol.h"
#include "visitors/dialograte.h"
#include "visitors/dispatcher.h"
#include "visitors/p2pframing.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

struct AppSettings;
class Clock;
class VisitorRoster;
class Visitors;

/// What one machine, or all of them together, may hold of the local server. A peer's own
/// visitors never come near these; a hostile peer meets them long before the console runs
/// short of memory or open files.
struct LocalServerLimits
{
    int perAddress = 64; ///< connections from one peer address
    int total = 10000;   ///< connections in all; kept below the open-file limit as well
    qsizetype pendingBytes = 32 * 1024 * 1024; ///< unfinished messages, all connections
    qint64 idleMs = 30000; ///< granted to a connection to name its visitor or ask for a file
    int dialogBurst = 3;   ///< new dialogs one peer address may open unasked at once
    qint64 dialogIntervalMs = 20000; ///< and then one more per this time
};

/// The local P2P server on the socket group `Win_Server`: element 0 is the listener (loaded and
/// opened by the group's owner), every other element carries one visitor connection tied to the
/// visitor slot of the same number. On that port it answers the Flash policy requests, serves
/// the share list and the files of the share folder (logging each served file to "share.log"),
/// and hands every NUL-ended message to `CheckData`. `Timer_Check` (its owner sets the 5 s
/// interval and starts it when P2P mode begins) runs the keep-alive.
///
/// It also tells the dispatcher which takeovers and unasked dialogs its peers may have.
class LocalServer final : public QObject, private PeerRules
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
                const LocalServerLimits &limits = {},
                QObject *parent = nullptr);
    ~LocalServer() override;

    /// The tick of `Timer_Check`: closes connections that are closing or failed and sends one
    /// NUL on every connected one, except those answering a file request or about to close.
    void Timer_Check_Timer();

    /// The connections refused for claiming a visitor who is connected from another address,
    /// one line each, oldest first (the latest 50).
    const QStringList &refusedTakeovers() const { return m_refusedTakeovers; }
    /// Connections held now, and the bytes of unfinished messages they buffer.
    int openConnections() const;
    qsizetype pendingBytes() const { return m_pendingTotal; }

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
        QString peer;           // the peer's address
        qint64 acceptedMs = 0;
        bool askedForFile = false; // answered with a file: no keep-alive, closed once sent
        qsizetype counted = 0;     // its share of m_pendingTotal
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
    // Whether the connection just accepted on Index may stay: within its address's share and,
    // after making room by closing the oldest connection that never identified, the total.
    bool admit(int Index, const QString &peer);
    void takePieces(int Index);
    void answerFileRequest(int Index, const QString &request);
    // The whole file, from a download of it in progress or read afresh; empty when unreadable.
    QByteArray fileBytes(const QFileInfo &file) const;
    // A failed, overlong or idle connection: unlisted and closed, its slot kept until reuse.
    void dropConnection(int Index);

    bool isOpen(int Index) const;
    bool isConnected(int Index) const;
    // Neither a visitor number nor a file request yet.
    bool isUnidentified(int Index) const;
    // Brings m_pendingTotal up to date with what the connection buffers now.
    void recount(Connection &connection);
    // Drops the connection's record: its buffer, its count and its address.
    void forget(int Index);
    // Closes the connections that hold the most unfinished bytes until all fit the budget.
    void keepPendingWithinBudget();
    // Closes connections that stayed unidentified beyond the idle time.
    void closeIdle();
    int openFrom(const QString &peer);

    // PeerRules
    bool maySupersede(qint16 older, qint16 newer) const override;
    void noteRefusedTakeover(qint16 refused, qint16 holder) override;
    bool mayOpenUnasked(qint16 Index, const QString &key) override;

    SocketGroup &m_Win_Server;
    const AppSettings &m_settings;
    const Clock &m_clock;
    const QString m_programFolder;
    Visitors &m_visitors;
    VisitorRoster &m_roster;
    Dispatcher &m_dispatcher;
    LocalServerLimits m_limits;
    QHash<int, Connection> m_connections;
    // Elements per peer address; those closed from outside are pruned when the address counts.
    QHash<QString, QList<int>> m_byPeer;
    quint64 m_generations = 0;
    qsizetype m_pendingTotal = 0;
    QElapsedTimer m_uptime;
    QTimer m_idleCheck;
    DialogRate m_dialogRate;
    QStringList m_refusedTakeovers;
};
