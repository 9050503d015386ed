#include "connection/relaylink.h"
#include "connection/session.h"
#include "platform/gbk.h"
#include "recordingconsoleui.h"
#include "recordingvisitorside.h"
#include "relaytestserver.h"

#include <QTest>

class tst_RelayLink final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectRegistersOnceTheOperatorIsKnown_data();
    void connectRegistersOnceTheOperatorIsKnown();
    void arrivalsReachTheSlotOfTheirVisitor_data();
    void arrivalsReachTheSlotOfTheirVisitor();
    void characterSplitBetweenArrivals();
    void garbageIsDispatchedWithoutHarm();
    void closeMidChunkCountsDownAndReconnects();
    void unreachableRelayNeverCountsDown();
    void reconnectNow();

private:
    void connectLink();

    Session m_session;
    RecordingVisitorSide m_visitors;
    RecordingConsoleUi m_ui;
    std::unique_ptr<RelayTestServer> m_relay;
    std::unique_ptr<RelayLink> m_link;
};

void tst_RelayLink::init()
{
    m_session = {};
    m_visitors = {};
    m_ui = {};
    m_relay = std::make_unique<RelayTestServer>();
    QVERIFY(m_relay->listen());
    m_link = std::make_unique<RelayLink>(m_session, m_visitors, m_ui);
}

void tst_RelayLink::cleanup()
{
    m_link.reset();
    m_relay.reset();
}

void tst_RelayLink::connectLink()
{
    m_link->start(QStringLiteral("127.0.0.1"), m_relay->port());
    QTRY_VERIFY(m_link->isConnected());
    QTRY_COMPARE(m_relay->connectionCount(), 1);
}

void tst_RelayLink::connectRegistersOnceTheOperatorIsKnown_data()
{
    QTest::addColumn<QString>("operatorId");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("registration");
    QTest::newRow("before the login answer") << QString() << QString() << QByteArray();
    QTest::newRow("operator known, service without sessions")
        << QStringLiteral("10086") << QString() << QByteArray("99\t1\t10086");
    QTest::newRow("operator known with the session")
        << QStringLiteral("10086") << QStringLiteral("f00d") << QByteArray("99\t1\t10086\tf00d");
}

void tst_RelayLink::connectRegistersOnceTheOperatorIsKnown()
{
    QFETCH(QString, operatorId);
    QFETCH(QString, secret);
    QFETCH(QByteArray, registration);
    m_session.OperatorId = operatorId;
    m_session.SessionSecret = secret;
    QVERIFY(!m_link->CanToServer());
    connectLink();
    QVERIFY(m_link->CanToServer());
    QCOMPARE(m_ui.status(), QStringLiteral("连接方式:服务器中转"));
    if (!registration.isEmpty())
        QTRY_COMPARE(m_relay->received(), registration);
    // Later sends go out as they are, with nothing added.
    QVERIFY(m_link->send(QStringLiteral("03\t-1\t你好\t77")));
    QTRY_COMPARE(m_relay->received(),
                 registration + Gbk::encode(QStringLiteral("03\t-1\t你好\t77")));
}

void tst_RelayLink::arrivalsReachTheSlotOfTheirVisitor_data()
{
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QStringList>("messages");

    const QString chat = QStringLiteral("03\t0\t您好，请问\t77");
    QTest::newRow("02 names the visitor in field 2")
        << QStringList{QStringLiteral("123")} << QStringLiteral("02\t-1\t123\t10.1.2.3\t99") << 1
        << QStringList{QStringLiteral("02\t-1\t123\t10.1.2.3\t99")};
    QTest::newRow("last field, slot appended")
        << QStringList{QStringLiteral("5")} << chat << 2 << QStringList{chat};
    QTest::newRow("NUL-separated, empty pieces kept")
        << QStringList{QStringLiteral("77")}
        << (QStringLiteral("05\t打字") + QChar(0) + QChar(0) + chat + QChar(0)) << 1
        << QStringList{QStringLiteral("05\t打字"), QString(), chat, QString()};
}

void tst_RelayLink::arrivalsReachTheSlotOfTheirVisitor()
{
    QFETCH(QStringList, known);
    QFETCH(QString, chunk);
    QFETCH(int, slot);
    QFETCH(QStringList, messages);
    m_visitors.numbers = known;
    connectLink();
    m_relay->write(Gbk::encode(chunk));
    QTRY_COMPARE(m_visitors.calls.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        QCOMPARE(m_visitors.calls[i], qMakePair(slot, messages[i]));
}

void tst_RelayLink::characterSplitBetweenArrivals()
{
    connectLink();
    const QByteArray bytes = Gbk::encode(QStringLiteral("03\t0\t客服\t8"));
    const qsizetype cut = bytes.indexOf('\t', 3) + 2; // inside the first two-byte character
    m_relay->write(bytes.left(cut));
    QTRY_COMPARE(m_visitors.calls.size(), 1);
    QCOMPARE(m_visitors.calls[0].second, QStringLiteral("03\t0\t"));
    m_relay->write(bytes.mid(cut));
    QTRY_COMPARE(m_visitors.calls.size(), 2);
    QCOMPARE(m_visitors.calls[1].second, QStringLiteral("客服\t8"));

    // One lone lead byte is no chunk at all.
    m_relay->write(QByteArray("\xbf"));
    m_relay->write(QByteArray("\xcd\t9"));
    QTRY_COMPARE(m_visitors.calls.size(), 3);
    QCOMPARE(m_visitors.calls[2].second, QStringLiteral("客\t9"));
}

void tst_RelayLink::garbageIsDispatchedWithoutHarm()
{
    connectLink();
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 73 + 11) % 256));
    m_relay->write(garbage);
    QTRY_VERIFY(!m_visitors.calls.isEmpty());
    QVERIFY(m_link->isConnected());
    // Every piece went to the one slot named by the arrival.
    for (const auto &call : std::as_const(m_visitors.calls))
        QCOMPARE(call.first, m_visitors.calls.first().first);
}

void tst_RelayLink::closeMidChunkCountsDownAndReconnects()
{
    m_session.OperatorId = QStringLiteral("42");
    connectLink();
    m_relay->write(Gbk::encode(QStringLiteral("03\t0\t半")).chopped(1));
    m_relay->closeConnection();
    QTRY_VERIFY(m_link->Timer_WinMain.isActive());
    QCOMPARE(m_visitors.calls.size(), 1);
    QCOMPARE(m_visitors.calls[0].second, QStringLiteral("03\t0\t"));
    QCOMPARE(m_link->ReconnectCountdown(), qint16(10));

    m_link->Timer_WinMain.stop(); // the test ticks by itself
    QStringList expected;
    for (int second = 9; second >= 1; --second) {
        m_link->Timer_WinMain_Timer();
        expected.append(QString::number(second) + u"秒后重新连接...");
    }
    m_link->Timer_WinMain_Timer();
    expected.append(QStringLiteral("正在连接服务器..."));
    QCOMPARE(m_ui.statusTexts.mid(1), expected);
    QVERIFY(!m_link->Timer_WinMain.isActive());

    QTRY_COMPARE(m_relay->connectionCount(), 2);
    QTRY_COMPARE(m_relay->received(1), QByteArray("99\t1\t42"));
    // The half character of the lost link does not leak into the new one.
    m_relay->write(QByteArray("07\t77"), 1);
    QTRY_COMPARE(m_visitors.calls.size(), 2);
    QCOMPARE(m_visitors.calls[1].second, QStringLiteral("07\t77"));
}

void tst_RelayLink::unreachableRelayNeverCountsDown()
{
    const quint16 port = m_relay->port();
    m_relay->close();
    m_link->start(QStringLiteral("127.0.0.1"), port);
    QTRY_COMPARE(m_link->Win_Main.State(), qint16(SocketControl::StateClosed));
    QVERIFY(!m_link->CanToServer());
    QVERIFY(!m_link->Timer_WinMain.isActive());
    QVERIFY(m_ui.statusTexts.isEmpty());
}

void tst_RelayLink::reconnectNow()
{
    connectLink();
    m_link->reconnectNow(); // connected: nothing happens
    QVERIFY(m_ui.statusTexts.size() == 1);
    m_relay->closeConnection();
    QTRY_VERIFY(m_link->Timer_WinMain.isActive());
    m_link->reconnectNow();
    QCOMPARE(m_ui.status(), QStringLiteral("正在连接服务器..."));
    QTRY_COMPARE(m_relay->connectionCount(), 2);
    QTRY_VERIFY(m_link->isConnected());
}

QTEST_GUILESS_MAIN(tst_RelayLink)
#include "tst_relaylink.moc"
