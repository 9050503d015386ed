/*
 * Builds a snapshot of the console for the run-state window and offers two repairs: listening
 * again on the stored address, and clearing the web API queue. The snapshot gathers the listener,
 * each P2P socket that is present, the relay socket, the pending request, the visitor numbers, the
 * queued bodies and the dialog titles that the caller's function supplies.
 */
#include "diagnostics/consolerunstate.h"

#include "connection/console.h"
#include "connection/webrequest.h"

ConsoleRunState::ConsoleRunState(Console &console,
                                 const QHostAddress &listenAddress,
                                 std::function<QStringList()> dialogTitles)
    : m_console(console)
    , m_listenAddress(listenAddress)
    , m_dialogTitles(std::move(dialogTitles))
{}

RunStateSnapshot ConsoleRunState::snapshot() const
{
    RunStateSnapshot snapshot;
    const SocketGroup &sockets = m_console.Win_Server();
    // Slot 0 holds the listener and slots 1 to ubound hold P2P sockets; empty slots are left out,
    // so the indexes may have gaps.
    if (const SocketControl *listener = sockets.at(0))
        snapshot.listenerState = listener->State();
    for (int i = 1; i <= sockets.ubound(); ++i) {
        if (const SocketControl *socket = sockets.at(i))
            snapshot.p2pSockets.append({i, socket->State()});
    }
    snapshot.refusedTakeovers = m_console.localServer().refusedTakeovers();
    snapshot.winMainState = m_console.relay().Win_Main.State();

    // With no pending request, pendingRequest keeps its default value.
    if (const WebRequest *pending = m_console.webApi().PendingRequest())
        snapshot.pendingRequest = {true, pending->readyState(), pending->status()};
    const Visitors &visitors = m_console.visitors();
    for (qint16 i = 1; i <= visitors.upperBound(); ++i)
        snapshot.visitorNumbers.append(visitors.at(i).VisitorNo);
    for (const QueuedRequest &request : m_console.webApi().RequestQueue())
        snapshot.requestQueue.append(request.body);
    snapshot.dialogTitles = m_dialogTitles();
    return snapshot;
}

bool ConsoleRunState::listenAgain()
{
    SocketControl *listener = m_console.Win_Server().at(0);
    return listener && listener->Listen(m_listenAddress);
}

void ConsoleRunState::clearRequestQueue()
{
    m_console.webApi().clearRequestQueue();
}
