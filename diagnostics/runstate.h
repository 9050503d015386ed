#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One node of the run-state tree.
struct RunStateNode
{
    enum Image { Item = 1, Group = 2 };

    QString key; // groups: "P2P", "Refused", "Vi", "Post", "Dlg"
    QString text;
    int image = Item;
    QList<RunStateNode> children;

    bool operator==(const RunStateNode &) const = default;
};

// The web request in flight, as far as it can be read.
struct PendingRequestState
{
    bool present = false;
    std::optional<int> readyState;
    std::optional<int> status;
};

// A loaded element of the socket group Win_Server and its state.
struct SocketState
{
    int index = 0;
    int state = 0;
};

// One reading of the console's network parts and queues.
struct RunStateSnapshot
{
    std::optional<int> listenerState; // Win_Server(0); none when it is not loaded
    QList<SocketState> p2pSockets;    // the other loaded elements of Win_Server
    int winMainState = 0;
    PendingRequestState pendingRequest;
    QStringList visitorNumbers;   // slots 1 to the upper bound; "" for a cleared slot
    QStringList requestQueue;     // oldest first
    QStringList dialogTitles;     // the open dialog windows
    QStringList refusedTakeovers; // connections refused for claiming another's visitor
};

// What the run-state window reads and repairs. The console implements it.
class RunStateAccess
{
public:
    virtual ~RunStateAccess() = default;
    virtual RunStateSnapshot snapshot() const = 0;
    // Tells Win_Server(0) to listen again; whether it listens.
    virtual bool listenAgain() = 0;
    // Empties the queue of web requests.
    virtual void clearRequestQueue() = 0;
};

// The tree as the window lists it: listener, relay, request in flight, then the groups of
// P2P sockets, refused takeovers (only when there are any), visitor slots, queued requests
// and dialog windows.
QList<RunStateNode> runStateTree(const RunStateSnapshot &snapshot);

// A listener that stopped listening is told to listen again, and a queue of more than ten
// requests is emptied. Returns the number of items repaired.
int repairRunState(RunStateAccess &access);
QString repairMessage(int repaired);
