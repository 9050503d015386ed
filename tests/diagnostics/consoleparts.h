/*
 * Stands in for the console behind RunStateAccess: tests edit the public fields directly,
 * snapshot() reads them back, and the two repair hooks act on a real loopback listener and on the
 * queue list.
 */
#pragma once

#include "diagnostics/runstate.h"

#include <QTcpServer>

// The console's parts as the run-state window sees them, with a real listener on loopback
// standing for Win_Server(0).
class ConsoleParts final : public RunStateAccess
{
public:
    ConsoleParts()
    {
        listener.listen(QHostAddress::LocalHost);
        port = listener.serverPort();
    }

    RunStateSnapshot snapshot() const override
    {
        return {listener.isListening() ? 2 : 0, sockets, relay, pending, visitors, queue, dialogs, {}};
    }
    // Reuses the port chosen in the constructor, so a repaired listener comes back on the same
    // port; it returns false if another socket holds that port.
    bool listenAgain() override { return listener.listen(QHostAddress::LocalHost, port); }
    void clearRequestQueue() override { queue.clear(); }

    QTcpServer listener;
    quint16 port = 0;
    QList<SocketState> sockets;
    int relay = 0;
    PendingRequestState pending;
    QStringList visitors;
    QStringList queue;
    QStringList dialogs;
};

inline QStringList queueOf(int count)
{
    QStringList queue;
    for (int i = 0; i < count; ++i)
        queue.append(QStringLiteral("utype=user&token=04"));
    return queue;
}
