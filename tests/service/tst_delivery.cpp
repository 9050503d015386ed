#include "deliveryconsole.h"
#include "e2e/serviceprocess.h"
#include "servicefixture.h"

#include <QTcpServer>
#include <QTest>

#include <csignal>

namespace {
const QString accountKey = QString(255, u'd');

using Browsers = std::vector<std::unique_ptr<ServiceFixture::Browser>>;

// Every visitor writes "<number>-<sequence>" for sequence from..to-1.
void burst(const Browsers &browsers, int from, int to)
{
    for (int i = from; i < to; ++i) {
        for (const auto &browser : browsers)
            browser->send(QStringLiteral("03\t") + browser->number + u'-' + QString::number(i));
    }
}

QStringList sequence(const QString &number, int from, int to)
{
    QStringList result;
    for (int i = from; i < to; ++i)
        result.append(number + u'-' + QString::number(i));
    return result;
}
// The link between console and relay, on loopback through us: what the relay writes can be
// held back and then lost with the link, as on a network that fails.
class LinkBreaker final : public QObject
{
public:
    explicit LinkBreaker(quint16 relayPort)
        : m_relayPort(relayPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_console.reset(m_server.nextPendingConnection());
            m_relay = std::make_unique<QTcpSocket>();
            m_relay->connectToHost(QHostAddress::LocalHost, m_relayPort);
            connect(m_console.get(), &QTcpSocket::readyRead, this, [this] {
                m_relay->write(m_console->readAll());
            });
            connect(m_relay.get(), &QTcpSocket::readyRead, this, [this] {
                m_held += m_relay->readAll();
                if (!m_holding)
                    m_console->write(std::exchange(m_held, {}));
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void hold() { m_holding = true; }
    qsizetype held() const { return m_held.size(); }
    // Both ends go at once; what was held is lost.
    void cut()
    {
        m_console->abort();
        m_relay->abort();
        m_held.clear();
        m_holding = false;
    }

private:
    quint16 m_relayPort;
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_console;
    std::unique_ptr<QTcpSocket> m_relay;
    QByteArray m_held;
    bool m_holding = false;
};
} // namespace

// A console that hangs or is killed, a link that drops, a service that is killed, a poll
// answer that never arrives, a newer console of the account: every visitor message still
// reaches the slot of its visitor, once, in order.
class tst_Delivery : public QObject
{
    Q_OBJECT

private slots:
    void manyVisitorsAtOnceEachInTheirOwnSlot();
    void consoleThatNeverConfirmedLosesNothing();
    void linkDroppedMidBurstLosesNothing();
    void lostPollAnswerLosesNothing();
    void newerConsoleTakesOverWithoutLoss();
    void serviceKilledMidBurstLosesNothing();

private:
    static Browsers visitors(ServiceFixture &fixture, const QByteArray &id, int count);
    static void registered(ServiceFixture &fixture, const QByteArray &id);
};

Browsers tst_Delivery::visitors(ServiceFixture &fixture, const QByteArray &id, int count)
{
    Browsers browsers;
    for (int i = 0; i < count; ++i)
        browsers.push_back(fixture.visitor(id));
    return browsers;
}

void tst_Delivery::registered(ServiceFixture &fixture, const QByteArray &id)
{
    QTRY_VERIFY_WITH_TIMEOUT(fixture.service().exchange().isOnline(id.toLongLong(),
                                                                   QDateTime::currentDateTime()
                                                                       .addSecs(60)),
                             10000);
}

void tst_Delivery::manyVisitorsAtOnceEachInTheirOwnSlot()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    DeliveryConsole console(QString::fromUtf8(id), fixture.session(id));
    console.connectRelay(fixture.service().relayPort());
    registered(fixture, id);
    const Browsers browsers = visitors(fixture, id, 50);
    burst(browsers, 0, 3);
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 150, 10000);
    for (const auto &browser : browsers)
        QCOMPARE(console.texts(browser->number), sequence(browser->number, 0, 3));
    QCOMPARE(console.misattributed(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 0, 10000);
}

// A console that took everything and hung (or was killed) before confirming: the next console
// of the account gets all of it.
void tst_Delivery::consoleThatNeverConfirmedLosesNothing()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const Browsers browsers = visitors(fixture, id, 10);
    {
        RelayConsole hung(fixture.service().relayPort());
        hung.write(QStringLiteral("97\t0\tchung") + QChar(0) + u"99\t1\t" + QString::fromUtf8(id)
                   + u'\t' + fixture.session(id) + QChar(0));
        registered(fixture, id);
        burst(browsers, 0, 20);
        QTRY_COMPARE_WITH_TIMEOUT(hung.withCode(QStringLiteral("03")).size(), 200, 10000);
        QCOMPARE(fixture.waitingForConsole(id), 200);
    }
    DeliveryConsole console(QString::fromUtf8(id), fixture.session(id));
    console.connectRelay(fixture.service().relayPort());
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 200, 10000);
    for (const auto &browser : browsers)
        QCOMPARE(console.texts(browser->number), sequence(browser->number, 0, 20));
    QCOMPARE(console.misattributed(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 0, 10000);
}

void tst_Delivery::linkDroppedMidBurstLosesNothing()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    DeliveryConsole console(QString::fromUtf8(id), fixture.session(id));
    LinkBreaker link(fixture.service().relayPort());
    console.connectRelay(link.port());
    registered(fixture, id);
    const Browsers browsers = visitors(fixture, id, 10);
    burst(browsers, 0, 20);
    QTRY_VERIFY_WITH_TIMEOUT(console.received() > 0, 10000);
    link.hold();
    burst(browsers, 20, 40);
    QTRY_VERIFY_WITH_TIMEOUT(link.held() > 0, 10000);
    link.cut();
    QTRY_VERIFY_WITH_TIMEOUT(console.relay.Timer_WinMain.isActive(), 10000);
    burst(browsers, 40, 60);
    console.relay.reconnectNow();
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 600, 10000);
    for (const auto &browser : browsers)
        QCOMPARE(console.texts(browser->number), sequence(browser->number, 0, 60));
    QCOMPARE(console.misattributed(), 0);
}

// The service answered a poll and the answer was lost on the way: the next poll brings the
// same messages again.
void tst_Delivery::lostPollAnswerLosesNothing()
{
    ServiceFixture fixture;
    DeliveryConsole console;
    console.useWebHost(fixture.base());
    console.logIn(accountKey);
    QTRY_VERIFY_WITH_TIMEOUT(!console.session.OperatorId.isEmpty(), 10000);
    const QByteArray id = console.session.OperatorId.toUtf8();
    const Browsers browsers = visitors(fixture, id, 5);
    burst(browsers, 0, 4);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 20, 10000);

    const QByteArray header = console.ledger.consoleId().toLatin1() + " 0";
    const QString lost = QString::fromUtf8(
        fixture
            .request("POST",
                     QStringLiteral("/api/getdata.php"),
                     "utype=user&token=04",
                     {},
                     {{"Pelora_UserID", id},
                      {"Pelora_Session", console.session.SessionSecret.toLatin1()},
                      {"Pelora_Delivery", header}})
            .body);
    QCOMPARE(lost.count(u"03\t0\t"), 20);
    QCOMPARE(fixture.waitingForConsole(id), 20);

    console.web.Timer_Update_Timer();
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 20, 10000);
    for (const auto &browser : browsers)
        QCOMPARE(console.texts(browser->number), sequence(browser->number, 0, 4));
    // The next request confirms; nothing comes twice.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 0, 10000);
    QCOMPARE(console.received(), 20);
}

// A second console of the account registers mid-burst: the first is told to end, and what it
// had not confirmed goes to the second.
void tst_Delivery::newerConsoleTakesOverWithoutLoss()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    DeliveryConsole older(QString::fromUtf8(id), fixture.session(id));
    QSignalSpy replaced(&older.relay, &RelayLink::replaced);
    older.connectRelay(fixture.service().relayPort());
    registered(fixture, id);
    const Browsers browsers = visitors(fixture, id, 5);
    burst(browsers, 0, 40);
    QTRY_VERIFY_WITH_TIMEOUT(older.received() > 0, 10000);
    DeliveryConsole newer(QString::fromUtf8(id), fixture.session(id));
    newer.connectRelay(fixture.service().relayPort());
    burst(browsers, 40, 60);
    QTRY_COMPARE_WITH_TIMEOUT(replaced.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 0, 10000);
    for (const auto &browser : browsers) {
        // The older console had a first part; the newer has the rest, possibly from a little
        // before the handover (what the older had not yet confirmed).
        const QStringList first = older.texts(browser->number);
        const QStringList rest = newer.texts(browser->number);
        QVERIFY(!rest.isEmpty());
        const qsizetype overlap = first.indexOf(rest.first());
        QCOMPARE(first.mid(0, overlap < 0 ? first.size() : overlap) + rest,
                 sequence(browser->number, 0, 60));
    }
    QCOMPARE(older.misattributed() + newer.misattributed(), 0);
    // On the web API the older console hears the same.
    const QByteArray header = older.ledger.consoleId().toLatin1() + " 0";
    QCOMPARE(fixture
                 .request("POST",
                          QStringLiteral("/api/getdata.php"),
                          "utype=user&token=04",
                          id,
                          {{"Pelora_Delivery", header}})
                 .body,
             QByteArray("88"));
}

// The service ends at once mid-burst and starts again on its data: what it had stored reaches
// the console once, in order, with no gap, and the visitors go on where they were.
void tst_Delivery::serviceKilledMidBurstLosesNothing()
{
    ServiceProcess service;
    QVERIFY(service.start());
    DeliveryConsole console;
    console.useWebHost(service.webHost());
    console.logIn(accountKey);
    QTRY_VERIFY_WITH_TIMEOUT(!console.session.OperatorId.isEmpty(), 10000);
    const QByteArray id = console.session.OperatorId.toUtf8();
    console.connectRelay(service.relayPort());
    QTRY_VERIFY_WITH_TIMEOUT(console.relay.isConnected(), 10000);
    Browsers browsers;
    for (int i = 0; i < 10; ++i)
        browsers.push_back(ServiceFixture::visitorAt(service.webHost(), id));
    burst(browsers, 0, 100);
    QTRY_VERIFY_WITH_TIMEOUT(console.received() >= 100, 10000);
    service.kill();
    const int beforeKill = console.received();

    QVERIFY(service.start());
    console.relay.Win_Main.setRemotePort(service.relayPort());
    console.relay.reconnectNow();
    Browsers back;
    for (const auto &browser : browsers)
        back.push_back(ServiceFixture::visitorAt(service.webHost(), id, browser->known()));
    burst(back, 100, 110);
    for (const auto &browser : back) {
        QTRY_VERIFY_WITH_TIMEOUT(console.texts(browser->number).endsWith(browser->number + u"-109"),
                                 10000);
        const QStringList texts = console.texts(browser->number);
        const qsizetype stored = texts.size() - 10;
        QCOMPARE(texts,
                 sequence(browser->number, 0, int(stored)) + sequence(browser->number, 100, 110));
    }
    QVERIFY(console.received() >= beforeKill + 100);
    QCOMPARE(console.misattributed(), 0);
}

QTEST_GUILESS_MAIN(tst_Delivery)
#include "tst_delivery.moc"
