/*
 * Drives RelayLink against a local RelayTestServer over loopback TCP. It checks the bytes the link
 * writes to the relay and the visitor slot in RecordingVisitorSide that each arriving message
 * reaches. init builds a fresh Session, recorder, DeliveryLedger, relay and link for every test,
 * so no console id, known visitor or framing learned from a relay carries over. Relay data is
 * built with Gbk::encode as NUL-separated records with TAB-separated fields. A relay whose data
 * starts with a 97 record switches the link to numbered messages that must end with NUL. The
 * reconnect countdown is driven by calling Timer_WinMain_Timer directly, so tests need not wait
 * whole seconds.
 */
#include "connection/relaylink.h"
#include "connection/session.h"
#include "platform/gbk.h"
#include "recordingconsoleui.h"
#include "recordingvisitorside.h"
#include "relaytestserver.h"

#include <QSignalSpy>
#include <QTest>

// Qt Test fixture; each private slot is one test, run between init and cleanup.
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
    void endedMessagesWaitForTheirEnd();
    void numberedMessagesAreConfirmedOnce();
    void newerConsoleEndsThisOne();
    void garbageIsDispatchedWithoutHarm();
    void closeMidChunkCountsDownAndReconnects();
    void unreachableRelayNeverCountsDown();
    void reconnectNow();

private:
    // Starts the link to the loopback relay and blocks, through QTRY, until the link reports
    // connected and the relay has counted exactly one accepted connection.
    void connectLink();
    // The recorded calls as slot, TAB, message.
    QStringList calls() const;

    // Handed to RelayLink by reference in init, so they must outlive m_link; cleanup therefore
    // resets the link first.
    Session m_session;
    RecordingVisitorSide m_visitors;
    RecordingConsoleUi m_ui;
    // Recreated for each test, so every test starts from a new console id.
    std::unique_ptr<DeliveryLedger> m_ledger;
    std::unique_ptr<RelayTestServer> m_relay;
    std::unique_ptr<RelayLink> m_link;
};

void tst_RelayLink::init()
{
    // Clears the operator id, the secret, the recorded calls, the known visitor numbers and the
    // status texts left by the previous test before the new link is built on them.
    m_session = {};
    m_visitors = {};
    m_ui = {};
    m_relay = std::make_unique<RelayTestServer>();
    // listen() takes a free port, which connectLink reads back through port().
    QVERIFY(m_relay->listen());
    m_ledger = std::make_unique<DeliveryLedger>();
    // Built last because it takes references to every object created above.
    m_link = std::make_unique<RelayLink>(m_session, m_visitors, *m_ledger, m_ui);
}

void tst_RelayLink::cleanup()
{
    // The link goes before the relay, since it holds references to the fixture members and a
    // socket to the relay.
    m_link.reset();
    m_relay.reset();
}

void tst_RelayLink::connectLink()
{
    m_link->start(QStringLiteral("127.0.0.1"), m_relay->port());
    QTRY_VERIFY(m_link->isConnected());
    QTRY_COMPARE(m_relay->connectionCount(), 1);
}

QStringList tst_RelayLink::calls() const
{
    QStringList result;
    for (const auto &[slot, message] : m_visitors.calls)
        result.append(QString::number(slot) + u'\t' + message);
    return result;
}

// registration is the 99 record the relay should see. It stays empty while no operator id is
// known, and the secret becomes a fourth field when one is set, e.g. 99, 1, 10086, f00d.
void tst_RelayLink::connectRegistersOnceTheOperatorIsKnown_data()
{
    QTest::addColumn<QString>("operatorId");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QStringList>("registration");
    QTest::newRow("before the login answer") << QString() << QString() << QStringList();
    QTest::newRow("operator known, service without sessions")
        << QStringLiteral("10086") << QString() << QStringList{QStringLiteral("99\t1\t10086")};
    QTest::newRow("operator known with the session")
        << QStringLiteral("10086") << QStringLiteral("f00d")
        << QStringList{QStringLiteral("99\t1\t10086\tf00d")};
}

void tst_RelayLink::connectRegistersOnceTheOperatorIsKnown()
{
    QFETCH(QString, operatorId);
    QFETCH(QString, secret);
    QFETCH(QStringList, registration);
    m_session.OperatorId = operatorId;
    m_session.SessionSecret = secret;
    // Before any connection the link reports it cannot talk to the relay.
    QVERIFY(!m_link->CanToServer());
    connectLink();
    QVERIFY(m_link->CanToServer());
    QCOMPARE(m_ui.status(), QStringLiteral("连接方式:服务器中转"));
    // First the offer to confirm, which names this console, then the registration.
    const QByteArray hello = "97\t0\t" + m_ledger->consoleId().toLatin1() + '\0';
    // Exact byte comparison: the hello followed by the registration record, if there is one, and
    // nothing else before send is called.
    QTRY_COMPARE(m_relay->received(),
                 hello
                     + (registration.isEmpty() ? QByteArray()
                                               : registration.first().toLatin1() + '\0'));
    // Every message ends with NUL.
    QVERIFY(m_link->send(QStringLiteral("03\t-1\t你好\t77")));
    // messages() lists whole records, so the sent chat must follow the registration unchanged,
    // Chinese text included.
    QTRY_COMPARE(m_relay->messages(),
                 registration + QStringList{QStringLiteral("03\t-1\t你好\t77")});
    QVERIFY(m_relay->received().endsWith('\0'));
}

// Each message goes to the slot of the visitor it names itself. A relay that only separates
// messages by NUL ends its last one with the arrival.
void tst_RelayLink::arrivalsReachTheSlotOfTheirVisitor_data()
{
    // known holds the visitor numbers already in slots before the chunk. Slots are 1-based and a
    // new visitor takes the next one.
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<QStringList>("expected"); // slot, TAB, message

    const QChar nul(0);
    const QString chat = QStringLiteral("03\t0\t您好，请问\t77");
    // Field 2 holds 123, already known in slot 1, so the 02 record goes to slot 1 even though its
    // last field is 99.
    QTest::newRow("02 names the visitor in field 2")
        << QStringList{QStringLiteral("123")} << QStringLiteral("02\t-1\t123\t10.1.2.3\t99")
        << QStringList{QStringLiteral("1\t02\t-1\t123\t10.1.2.3\t99")};
    // The chat's last field, 77, is new; with one known number it takes slot 2.
    QTest::newRow("last field, slot appended")
        << QStringList{QStringLiteral("5")} << chat << QStringList{u"2\t" + chat};
    // No 97 opener, so NUL only separates. The empty piece between the two NULs gives no call, and
    // the final 02 record without a NUL is still delivered. Visitor 5 gets slot 2 and visitor 6
    // gets slot 3.
    QTest::newRow("separated only, several visitors")
        << QStringList{QStringLiteral("77")}
        << (QStringLiteral("05\t打字\t5") + nul + nul + chat + nul + u"02\t\t6\t1.2.3.4")
        << QStringList{QStringLiteral("2\t05\t打字\t5"),
                       u"1\t" + chat,
                       QStringLiteral("3\t02\t\t6\t1.2.3.4")};
    // The 97 opener gives no call of its own. The chat for 77 takes slot 1 and the 07 record names
    // 5 in slot 2. The closing 05 record has an empty last field, so it names no visitor and
    // produces no call.
    QTest::newRow("ended, several visitors")
        << QStringList{} << (u"97\t0" + nul + chat + nul + u"07\t5" + nul + u"05\t" + nul)
        << QStringList{u"1\t" + chat, QStringLiteral("2\t07\t5")};
}

void tst_RelayLink::arrivalsReachTheSlotOfTheirVisitor()
{
    QFETCH(QStringList, known);
    QFETCH(QString, chunk);
    QFETCH(QStringList, expected);
    m_visitors.numbers = known;
    connectLink();
    // The chunk is written in one go; QTRY then waits until the recorded calls match.
    m_relay->write(Gbk::encode(chunk));
    QTRY_COMPARE(calls(), expected);
}

// Once the service has shown that it ends every message, a message cut anywhere (inside a
// two-byte character too) waits for the rest and keeps its visitor.
void tst_RelayLink::endedMessagesWaitForTheirEnd()
{
    connectLink();
    const QByteArray bytes = Gbk::encode(u"97\t0" + QChar(0) + u"03\t0\t客服\t8" + QChar(0)
                                         + u"03\t0\t在吗\t9" + QChar(0));
    // The second "\t0\t" at or after offset 5 starts at 7, inside the first 03 record. 7 + 4 = 11
    // is the second byte of 客, so a cut there splits that GBK character between its two bytes.
    const qsizetype inCharacter = bytes.indexOf("\t0\t", 5) + 4;
    // The service's first frame is read before the framing is known: it is cut only at its end.
    const QList<qsizetype> cuts = {4,
                                   inCharacter,
                                   inCharacter + 1,
                                   bytes.indexOf("\t8") + 1,
                                   bytes.size() - 3};
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        m_relay->write(bytes.mid(from, cut - from));
        from = cut;
        // The pause lets each piece be read on its own, so the link really sees partial data.
        QTest::qWait(20);
    }
    // The first message got its NUL in the last piece of the loop; the second still lacks its end
    // and must not be delivered yet.
    QCOMPARE(calls(), QStringList{QStringLiteral("1\t03\t0\t客服\t8")});
    m_relay->write(bytes.mid(from));
    QTRY_COMPARE(calls(),
                 (QStringList{QStringLiteral("1\t03\t0\t客服\t8"),
                              QStringLiteral("2\t03\t0\t在吗\t9")}));
}

// A numbered message is confirmed; sent again (its confirmation lost), it is confirmed again
// but not shown twice.
void tst_RelayLink::numberedMessagesAreConfirmedOnce()
{
    m_session.OperatorId = QStringLiteral("42");
    connectLink();
    const QString id = m_ledger->consoleId();
    const QChar nul(0);
    // Numbers 11 and 12, each followed by a chat; the link confirms with 97, the number and the
    // console id.
    const QString batch = u"97\t11" + nul + u"03\t0\tA\t77" + nul + u"97\t12" + nul
                          + u"03\t0\tB\t78" + nul;
    m_relay->write(Gbk::encode(batch));
    QTRY_COMPARE(calls().size(), 2);
    // Confirms the highest number seen, 12, with the console id and a NUL.
    QTRY_VERIFY(m_relay->received().endsWith((u"97\t12\t" + id + QChar(0)).toLatin1()));
    const qsizetype before = m_relay->received().size();
    // The batch again plus number 13 with a 07 for visitor 77. A and B are not shown a second
    // time; only the 07 reaches slot 1.
    m_relay->write(Gbk::encode(batch + u"97\t13" + nul + u"07\t77" + nul));
    QTRY_VERIFY(m_relay->received().endsWith((u"97\t13\t" + id + QChar(0)).toLatin1()));
    QVERIFY(m_relay->received().size() > before);
    QCOMPARE(calls(),
             (QStringList{QStringLiteral("1\t03\t0\tA\t77"),
                          QStringLiteral("2\t03\t0\tB\t78"),
                          QStringLiteral("1\t07\t77")}));
    // A new connection starts from what this console has.
    m_relay->closeConnection();
    // A closed connection starts the reconnect timer.
    QTRY_VERIFY(m_link->Timer_WinMain.isActive());
    m_link->reconnectNow();
    QTRY_COMPARE(m_relay->connectionCount(), 2);
    // received(1) holds the second connection's bytes, and its first record already carries 13,
    // the last number confirmed on the old link.
    QTRY_VERIFY(m_relay->received(1).startsWith((u"97\t13\t" + id + QChar(0)).toLatin1()));
}

// "88" from a relay that numbers: a newer console of the account took over.
void tst_RelayLink::newerConsoleEndsThisOne()
{
    connectLink();
    QSignalSpy replaced(m_link.get(), &RelayLink::replaced);
    m_relay->write(QByteArray("88\0", 3)); // before the relay numbers, "88" is a message
    QTRY_COMPARE(calls(), QStringList{QStringLiteral("1\t88")});
    // Opener first, then 88: now a takeover that emits replaced once and adds no call.
    m_relay->write(QByteArray("97\t0\0"
                              "88\0",
                              8));
    QTRY_COMPARE(replaced.size(), 1);
    QCOMPARE(calls().size(), 1);
}

void tst_RelayLink::garbageIsDispatchedWithoutHarm()
{
    connectLink();
    QByteArray garbage;
    // Because 73 is odd, i * 73 + 11 mod 256 runs through all 256 byte values in each block of
    // 256, so the 4096 bytes contain many NULs and TABs and split into many pieces.
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 73 + 11) % 256));
    m_relay->write(garbage);
    QTRY_VERIFY(!m_visitors.calls.isEmpty());
    // Arbitrary bytes must not drop the link.
    QVERIFY(m_link->isConnected());
    // Every piece went to the slot of the visitor it names.
    for (const auto &[slot, message] : std::as_const(m_visitors.calls))
        QCOMPARE(m_visitors.visitorNo(slot), visitorOfMessage(message));
}

void tst_RelayLink::closeMidChunkCountsDownAndReconnects()
{
    m_session.OperatorId = QStringLiteral("42");
    connectLink();
    // Opener plus a chat with its last 4 bytes removed: TAB, 7, 7 and the second byte of 半. The
    // chat is left with half a GBK character and no visitor field.
    m_relay->write(Gbk::encode(u"97\t0" + QChar(0) + u"03\t0\t半\t77").chopped(4));
    m_relay->closeConnection();
    QTRY_VERIFY(m_link->Timer_WinMain.isActive());
    QVERIFY(m_visitors.calls.isEmpty());
    // The countdown starts at 10 when an established connection is lost.
    QCOMPARE(m_link->ReconnectCountdown(), qint16(10));

    m_link->Timer_WinMain.stop(); // the test ticks by itself
    QStringList expected;
    // Nine ticks count from 9 down to 1, each setting the countdown text for its second. The tenth
    // tick switches to the connecting text and stops the timer.
    for (int second = 9; second >= 1; --second) {
        m_link->Timer_WinMain_Timer();
        expected.append(QString::number(second) + u"秒后重新连接...");
    }
    m_link->Timer_WinMain_Timer();
    expected.append(QStringLiteral("正在连接服务器..."));
    // mid(1) skips the only earlier status, set when the first connection came up.
    QCOMPARE(m_ui.statusTexts.mid(1), expected);
    QVERIFY(!m_link->Timer_WinMain.isActive());

    QTRY_COMPARE(m_relay->connectionCount(), 2);
    // The new connection registers again with operator 42.
    QTRY_COMPARE(m_relay->messages(1), QStringList{QStringLiteral("99\t1\t42")});
    // The half message of the lost link does not leak into the new one.
    m_relay->write(QByteArray("07\t77"), 1);
    QTRY_COMPARE(calls(), QStringList{QStringLiteral("1\t07\t77")});
}

void tst_RelayLink::unreachableRelayNeverCountsDown()
{
    // Takes a port that was listening, then closes it, so the connect attempt is refused.
    const quint16 port = m_relay->port();
    m_relay->close();
    m_link->start(QStringLiteral("127.0.0.1"), port);
    // A failed first connect ends closed, with no countdown and no status text.
    QTRY_COMPARE(m_link->Win_Main.State(), qint16(SocketControl::StateClosed));
    QVERIFY(!m_link->CanToServer());
    QVERIFY(!m_link->Timer_WinMain.isActive());
    QVERIFY(m_ui.statusTexts.isEmpty());
}

void tst_RelayLink::reconnectNow()
{
    connectLink();
    m_link->reconnectNow(); // connected: nothing happens
    // Only the status from the first connect is recorded.
    QVERIFY(m_ui.statusTexts.size() == 1);
    m_relay->closeConnection();
    QTRY_VERIFY(m_link->Timer_WinMain.isActive());
    // While the countdown runs, reconnectNow cuts it short and connects at once.
    m_link->reconnectNow();
    QCOMPARE(m_ui.status(), QStringLiteral("正在连接服务器..."));
    QTRY_COMPARE(m_relay->connectionCount(), 2);
    QTRY_VERIFY(m_link->isConnected());
}

QTEST_GUILESS_MAIN(tst_RelayLink)
#include "tst_relaylink.moc"
