/*
 * Turns a RunStateSnapshot into the nodes the run-state window lists, and performs the repairs its
 * repair button asks for through RunStateAccess, counting what was fixed for repairMessage.
 */
#include "diagnostics/runstate.h"

#include "platform/socketcontrol.h"

namespace {

// Longer queues than this have stopped draining and are thrown away by the repair.
constexpr qsizetype QueueLimit = 10;

const QString NoInformation = QStringLiteral("无相关信息");

RunStateNode leaf(const QString &text)
{
    RunStateNode node;
    node.text = text;
    return node;
}

// A socket state as its number in brackets followed by the name SocketControl gives it, e.g. state
// 2 becomes "[2]" followed by that name.
QString stateText(int state)
{
    return u'[' + QString::number(state) + u']' + SocketControl::stateName(state);
}

// Each text after its number, counted from 1.
QStringList numbered(const QStringList &texts)
{
    QStringList lines;
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines.append(QString::number(i + 1) + u':' + texts.at(i));
    return lines;
}

// The caption carries the child count, e.g. three sockets give "P2P连接控件(3)"; an empty list shows
// "(0)" and one placeholder child, so every group node has children.
RunStateNode group(const QString &key, const QString &caption, const QStringList &children)
{
    RunStateNode node = leaf(caption + u'(' + QString::number(children.size()) + u')');
    node.key = key;
    node.image = RunStateNode::Group;
    for (const QString &child : children)
        node.children.append(leaf(child));
    if (node.children.isEmpty())
        node.children.append(leaf(NoInformation));
    return node;
}

// Idle when no request is present, unknown when either reading is missing, else both numbers.
QString pendingText(const PendingRequestState &pending)
{
    if (!pending.present)
        return QStringLiteral("空闲");
    if (!pending.readyState || !pending.status)
        return QStringLiteral("未知");
    return u"ReadyState:" + QString::number(*pending.readyState) + u",Status:"
           + QString::number(*pending.status);
}

} // namespace

QList<RunStateNode> runStateTree(const RunStateSnapshot &snapshot)
{
    QList<RunStateNode> tree;
    // The listener line is left out entirely when Win_Server(0) is not loaded.
    if (snapshot.listenerState)
        tree.append(leaf(u"主侦听控件:" + stateText(*snapshot.listenerState)));
    tree.append(leaf(u"服务器中转控件:" + stateText(snapshot.winMainState)));
    tree.append(leaf(u"POST控件:" + pendingText(snapshot.pendingRequest)));

    QStringList sockets;
    for (const SocketState &socket : snapshot.p2pSockets)
        sockets.append(QString::number(socket.index) + u':' + stateText(socket.state));
    tree.append(group(QStringLiteral("P2P"), QStringLiteral("P2P连接控件"), sockets));
    if (!snapshot.refusedTakeovers.isEmpty())
        tree.append(group(QStringLiteral("Refused"),
                          QStringLiteral("被拒绝的冒名连接"),
                          numbered(snapshot.refusedTakeovers)));

    QStringList visitorSlots;
    for (const QString &number : snapshot.visitorNumbers)
        visitorSlots.append(number.isEmpty() ? QStringLiteral("无") : number);
    tree.append(group(QStringLiteral("Vi"), QStringLiteral("访客变量数组"), numbered(visitorSlots)));
    tree.append(group(QStringLiteral("Post"),
                      QStringLiteral("等待POST的数据"),
                      numbered(snapshot.requestQueue)));
    tree.append(group(QStringLiteral("Dlg"),
                      QStringLiteral("运行中的对话框"),
                      numbered(snapshot.dialogTitles)));
    return tree;
}

int repairRunState(RunStateAccess &access)
{
    int repaired = 0;
    const RunStateSnapshot before = access.snapshot();
    // Both checks use the one snapshot taken before any change; an unloaded listener (no state)
    // also differs from listening, and only a successful listenAgain is counted.
    if (before.listenerState != SocketControl::StateListening && access.listenAgain())
        ++repaired;
    const qsizetype queued = before.requestQueue.size();
    if (queued > QueueLimit) {
        access.clearRequestQueue();
        // Each dropped request counts as one item: 12 queued requests add 12, or 13 together with
        // a restarted listener; a queue of exactly ten is left alone.
        repaired += int(queued);
    }
    return repaired;
}

QString repairMessage(int repaired)
{
    if (repaired == 0)
        return QStringLiteral("没有发现可修复的项目");
    return u"修复成功,并完成" + QString::number(repaired) + u"项";
}
