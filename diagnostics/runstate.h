#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One node of the run-state tree.
struct RunStateNode
{
    enum Image { Item = 1, Group = 2 };

    QString key; // groups: "P2P", "Vi", "Post", "Dlg"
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

// One reading of the console's network parts and queues.
struct RunStateSnapshot
{
    QList<int> winServerStates; // Win_Server(0), the listener, then the visitors' sockets
    int winMainState = 0;
    PendingRequestState pendingRequest;
    QStringList visitorNumbers; // slots 1 to the upper bound; "" for a cleared slot
    QStringList requestQueue;   // oldest first
    QStringList dialogTitles;   // the open dialog windows
};

// What the run-state window reads and repairs. The console implements it.
class RunStateAccess
{
public:
    virtual ~RunStateAccess() = default;
    virtual RunStateSnapshot snapshot() const = 0;
    // Tells Win_Server(0) to listen again; whether it listens.
    virtual bool listenAgain() = 0;
    // Removes the queued web request at `index` (from 0, oldest first).
    virtual void removeQueuedRequest(qsizetype index) = 0;
};

// The names of the socket states 0 to 9; "" for any other number.
QString socketStateName(int state);

// The tree as the window lists it: listener, relay, request in flight, then the groups of
// P2P sockets, visitor slots, queued requests and dialog windows.
QList<RunStateNode> runStateTree(const RunStateSnapshot &snapshot);

// A listener that stopped listening is told to listen again, and a queue of more than ten
// requests is emptied. Returns the number of items repaired.
int repairRunState(RunStateAccess &access);
QString repairMessage(int repaired);
