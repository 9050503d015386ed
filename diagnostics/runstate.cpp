#include "diagnostics/runstate.h"

namespace {

constexpr int Listening = 2;
// Longer queues than this have stopped draining and are thrown away by the repair.
constexpr qsizetype QueueLimit = 10;

const QString NoInformation = QStringLiteral("无相关信息");

RunStateNode leaf(const QString &text)
{
    RunStateNode node;
    node.text = text;
    return node;
}

QString stateText(int state)
{
    return u'[' + QString::number(state) + u']' + socketStateName(state);
}

RunStateNode group(const QString &key, const QString &caption, const QStringList &children)
{
    RunStateNode node = leaf(caption + u'(' + QString::number(children.size()) + u')');
    node.key = key;
    node.image = RunStateNode::Group;
    for (qsizetype i = 0; i < children.size(); ++i)
        node.children.append(leaf(QString::number(i + 1) + u':' + children.at(i)));
    if (node.children.isEmpty())
        node.children.append(leaf(NoInformation));
    return node;
}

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

QString socketStateName(int state)
{
    static const QStringList names
        = QStringLiteral("关闭|打开|侦听|连接挂起|识别主机|已识别主机|正在连接|已连接|"
                         "同级人员正在关闭连接|错误")
              .split(u'|');
    return names.value(state);
}

QList<RunStateNode> runStateTree(const RunStateSnapshot &snapshot)
{
    QList<RunStateNode> tree;
    if (!snapshot.winServerStates.isEmpty())
        tree.append(leaf(u"主侦听控件:" + stateText(snapshot.winServerStates.first())));
    tree.append(leaf(u"服务器中转控件:" + stateText(snapshot.winMainState)));
    tree.append(leaf(u"POST控件:" + pendingText(snapshot.pendingRequest)));

    QStringList sockets;
    for (qsizetype i = 1; i < snapshot.winServerStates.size(); ++i)
        sockets.append(stateText(snapshot.winServerStates.at(i)));
    tree.append(group(QStringLiteral("P2P"), QStringLiteral("P2P连接控件"), sockets));

    QStringList visitorSlots;
    for (const QString &number : snapshot.visitorNumbers)
        visitorSlots.append(number.isEmpty() ? QStringLiteral("无") : number);
    tree.append(group(QStringLiteral("Vi"), QStringLiteral("访客变量数组"), visitorSlots));

    tree.append(
        group(QStringLiteral("Post"), QStringLiteral("等待POST的数据"), snapshot.requestQueue));
    tree.append(
        group(QStringLiteral("Dlg"), QStringLiteral("运行中的对话框"), snapshot.dialogTitles));
    return tree;
}

int repairRunState(RunStateAccess &access)
{
    int repaired = 0;
    const RunStateSnapshot before = access.snapshot();
    if (before.winServerStates.value(0) != Listening && access.listenAgain())
        ++repaired;
    const qsizetype queued = before.requestQueue.size();
    if (queued > QueueLimit) {
        for (qsizetype i = queued - 1; i >= 0; --i) {
            access.removeQueuedRequest(i);
            ++repaired;
        }
    }
    return repaired;
}

QString repairMessage(int repaired)
{
    if (repaired == 0)
        return QStringLiteral("没有发现可修复的项目");
    return u"修复成功,并完成" + QString::number(repaired) + u"项";
}
