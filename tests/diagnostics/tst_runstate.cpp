/*
 * Tests runStateTree, repairRunState and repairMessage in isolation, over hand-filled
 * RunStateSnapshot values or a ConsoleParts. The tree is built purely from a snapshot. Repair goes
 * through the RunStateAccess hooks and returns a count, and repairMessage turns that count into
 * the report text.
 */
#include "consoleparts.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Writes each top-level node as key|text|image and each child as text|image. The expectations show
// groups carry a key and image 2, while single lines and children have no key and image 1.
QStringList flatten(const QList<RunStateNode> &tree)
{
    QStringList lines;
    for (const RunStateNode &node : tree) {
        lines.append(node.key + u'|' + node.text + u'|' + QString::number(node.image));
        for (const RunStateNode &child : node.children)
            lines.append(u"  " + child.text + u'|' + QString::number(child.image));
    }
    return lines;
}

} // namespace

class tst_RunState final : public QObject
{
    Q_OBJECT

private slots:
    void emptyConsole();
    void busyConsole();
    void requestInFlight_data();
    void requestInFlight();
    void repair_data();
    void repair();
    void failedListenNotCounted();
    void listenerNotLoaded();
};

void tst_RunState::emptyConsole()
{
    RunStateSnapshot snapshot;
    // listenerState is set so the listener line is present; listenerNotLoaded shows the tree
    // without it.
    snapshot.listenerState = 2;
    const QStringList expected{
        u"|主侦听控件:[2]侦听|1"_s,
        u"|服务器中转控件:[0]关闭|1"_s,
        u"|POST控件:空闲|1"_s,
        u"P2P|P2P连接控件(0)|2"_s,
        u"  无相关信息|1"_s,
        u"Vi|访客变量数组(0)|2"_s,
        u"  无相关信息|1"_s,
        u"Post|等待POST的数据(0)|2"_s,
        u"  无相关信息|1"_s,
        u"Dlg|运行中的对话框(0)|2"_s,
        u"  无相关信息|1"_s,
    };
    QCOMPARE(flatten(runStateTree(snapshot)), expected);
}

void tst_RunState::busyConsole()
{
    RunStateSnapshot snapshot;
    snapshot.listenerState = 2;
    // Element 2 was unloaded: the others keep their numbers.
    snapshot.p2pSockets = {{1, 7}, {3, 0}, {4, 9}};
    // Refused takeovers get their own group between P2P and visitors only when the list is not
    // empty.
    snapshot.refusedTakeovers = {u"来自10.0.0.9的连接冒用访客123"_s};
    snapshot.winMainState = 7;
    // The fields are present, readyState and status, in that order.
    snapshot.pendingRequest = {true, 4, 200};
    snapshot.visitorNumbers = {u"123"_s, u""_s, u"77"_s};
    snapshot.requestQueue = {u"utype=user&token=04"_s, u"utype=user&token=88"_s};
    snapshot.dialogTitles = {u"与访客123对话中"_s, u"离线消息"_s};
    const QStringList expected{
        u"|主侦听控件:[2]侦听|1"_s,
        u"|服务器中转控件:[7]已连接|1"_s,
        u"|POST控件:ReadyState:4,Status:200|1"_s,
        u"P2P|P2P连接控件(3)|2"_s,
        u"  1:[7]已连接|1"_s,
        u"  3:[0]关闭|1"_s,
        u"  4:[9]错误|1"_s,
        u"Refused|被拒绝的冒名连接(1)|2"_s,
        u"  1:来自10.0.0.9的连接冒用访客123|1"_s,
        u"Vi|访客变量数组(3)|2"_s,
        u"  1:123|1"_s,
        u"  2:无|1"_s,
        u"  3:77|1"_s,
        u"Post|等待POST的数据(2)|2"_s,
        u"  1:utype=user&token=04|1"_s,
        u"  2:utype=user&token=88|1"_s,
        u"Dlg|运行中的对话框(2)|2"_s,
        u"  1:与访客123对话中|1"_s,
        u"  2:离线消息|1"_s,
    };
    QCOMPARE(flatten(runStateTree(snapshot)), expected);
}

void tst_RunState::requestInFlight_data()
{
    QTest::addColumn<bool>("present");
    // A -1 leaves the field unset in the snapshot, which the tree treats as unreadable.
    QTest::addColumn<int>("readyState"); // -1: cannot be read
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("idle") << false << -1 << -1 << "POST控件:空闲";
    QTest::newRow("sent") << true << 1 << 0 << "POST控件:ReadyState:1,Status:0";
    QTest::newRow("failed") << true << 4 << 500 << "POST控件:ReadyState:4,Status:500";
    // If either field cannot be read while a request is present, the line shows 未知 instead of the
    // values.
    QTest::newRow("status unreadable") << true << 1 << -1 << "POST控件:未知";
    QTest::newRow("nothing readable") << true << -1 << -1 << "POST控件:未知";
}

void tst_RunState::requestInFlight()
{
    QFETCH(bool, present);
    QFETCH(int, readyState);
    QFETCH(int, status);
    QFETCH(QString, text);

    RunStateSnapshot snapshot;
    snapshot.listenerState = 2;
    snapshot.pendingRequest.present = present;
    if (readyState >= 0)
        snapshot.pendingRequest.readyState = readyState;
    if (status >= 0)
        snapshot.pendingRequest.status = status;
    // With the listener line present, the POST line is third, at index 2.
    QCOMPARE(runStateTree(snapshot).at(2).text, text);
}

void tst_RunState::repair_data()
{
    QTest::addColumn<bool>("stopListener");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("repaired");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing wrong") << false << 0 << 0 << 0 << "没有发现可修复的项目";
    QTest::newRow("10 queued stay") << false << 10 << 0 << 10 << "没有发现可修复的项目";
    QTest::newRow("11 queued go") << false << 11 << 11 << 0 << "修复成功,并完成11项";
    // A restarted listener alone counts 1, and ten queued entries stay.
    QTest::newRow("stopped listener") << true << 10 << 1 << 10 << "修复成功,并完成1项";
    QTest::newRow("both") << true << 11 << 12 << 0 << "修复成功,并完成12项";
}

void tst_RunState::repair()
{
    QFETCH(bool, stopListener);
    QFETCH(int, queued);
    QFETCH(int, repaired);
    QFETCH(int, left);
    QFETCH(QString, message);

    ConsoleParts parts;
    // ConsoleParts starts listening in its constructor, so the listener is closed only where the
    // row asks for it.
    QVERIFY(parts.listener.isListening());
    if (stopListener)
        parts.listener.close();
    parts.queue = queueOf(queued);

    const int count = repairRunState(parts);
    QCOMPARE(count, repaired);
    // A count of 0 gives the nothing-to-repair text; any other count is reported as a success with
    // that number.
    QCOMPARE(repairMessage(count), message);
    QCOMPARE(parts.queue.size(), left);
    // The listener listens again, on its port.
    QVERIFY(parts.listener.isListening());
    // The listener comes back on the port taken at construction, not on a new one.
    QCOMPARE(parts.listener.serverPort(), parts.port);
}

void tst_RunState::failedListenNotCounted()
{
    ConsoleParts parts;
    parts.listener.close();
    // Holding the port makes listenAgain fail.
    QTcpServer squatter; // someone else took the port meanwhile
    QVERIFY(squatter.listen(QHostAddress::LocalHost, parts.port));

    // A listen that fails is not counted as a repair, and the empty queue adds nothing, so the
    // count is 0.
    QCOMPARE(repairRunState(parts), 0);
    QVERIFY(!parts.listener.isListening());
    // An explicit 0 from snapshot() still yields a listener line that shows the listener as
    // closed.
    QCOMPARE(runStateTree(parts.snapshot()).first().text, QStringLiteral("主侦听控件:[0]关闭"));
}

void tst_RunState::listenerNotLoaded()
{
    RunStateSnapshot snapshot;
    const QList<RunStateNode> tree = runStateTree(snapshot);
    // With listenerState left at its default, there is no listener line: relay, POST and four
    // groups make 6 nodes.
    QCOMPARE(tree.size(), 6); // no listener node
    QCOMPARE(tree.first().text, u"服务器中转控件:[0]关闭"_s);
}

QTEST_GUILESS_MAIN(tst_RunState)
#include "tst_runstate.moc"
