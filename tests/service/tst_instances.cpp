#include "deliveryconsole.h"
#include "e2e/serviceprocess.h"
#include "servicefixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {
const QString accountKey = QString(255, u'i');

// A visitor's page as client.js is: it numbers what it sends, keeps it until "stored" covers
// it, and after a reconnect (to any instance) says hello as the same visitor and sends again
// what was not stored.
class Page
{
public:
    Page(const QString &base, const QByteArray &operatorId)
        : m_operatorId(operatorId)
        , m_name(QStringLiteral("p") + QString::number(++s_pages))
    {
        connectTo(base);
    }

    QString number() const { return m_browser->number; }
    ServiceFixture::Browser &browser() { return *m_browser; }

    // Every chat text is "<visitor>-<sequence>", so a text in another visitor's slot is seen.
    void chat(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            const QString frame = QStringLiteral("numbered\t") + m_name + u'\t'
                                  + QString::number(++m_sent) + QStringLiteral("\t03\t") + number()
                                  + u'-' + QString::number(i);
            m_kept.insert(m_sent, frame);
            m_browser->send(frame);
        }
    }

    void connectTo(const QString &base)
    {
        QString known;
        if (m_browser) {
            allStored();
            known = m_browser->known();
        }
        m_browser = ServiceFixture::visitorAt(base, m_operatorId, known);
        m_browser->frames->clear(); // the hello
        for (const QString &frame : std::as_const(m_kept))
            m_browser->send(frame);
    }

    // Forgets what the service said it stored; true when nothing is kept any more.
    bool allStored()
    {
        for (const QString &frame : m_browser->texts()) {
            if (frame.startsWith(QStringLiteral("stored\t"))) {
                const qint64 upTo = frame.section(u'\t', 1).toLongLong();
                m_kept.erase(m_kept.begin(), m_kept.upperBound(upTo));
            }
        }
        return m_kept.isEmpty();
    }

private:
    static inline int s_pages = 0;
    QByteArray m_operatorId;
    QString m_name;
    std::unique_ptr<ServiceFixture::Browser> m_browser;
    qint64 m_sent = 0;
    QMap<qint64, QString> m_kept;
};

using Pages = std::vector<std::unique_ptr<Page>>;

QStringList sequence(const QString &number, int from, int to)
{
    QStringList result;
    for (int i = from; i < to; ++i)
        result.append(number + u'-' + QString::number(i));
    return result;
}
} // namespace

// Two real service processes on one PostgreSQL database behave as one service: a visitor on
// one instance and the console on the other reach each other, presence and the account's
// console hold across both, and one instance may die with everything going on at the other.
class tst_Instances : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void visitorsAndConsoleOnDifferentInstances();
    void presenceAndNewerConsoleAcrossInstances();
    void lowerNumberStoredLateIsNotSkipped();
    void instanceKilledMidBurstLosesNothing();
    void pageGetsAgainWhatItDidNotAcknowledge();
    void instanceThatLosesTheDatabaseEnds();

private:
    // The account's console logs in through the web API of base, as the program does.
    static void logIn(DeliveryConsole &console, const QString &base);
    QString api(const ServiceProcess &service,
                const QByteArray &body,
                const QList<std::pair<QByteArray, QByteArray>> &headers);
    int waitingForConsole(const QByteArray &operatorId);
    int waitingForVisitor(const QString &visitorNo);
    // A connection of the test's own to the instances' database.
    QSqlDatabase openDatabase(const QString &name);

    std::optional<TestDatabase> m_database;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<ServiceProcess> m_a;
    std::unique_ptr<ServiceProcess> m_b;
    QNetworkAccessManager m_network;
};

void tst_Instances::init()
{
    std::optional<TestDatabase> database = TestDatabase::fromEnvironment();
    if (!database)
        QSKIP("needs the PostgreSQL test cluster (PELORA_TEST_PG)");
    m_database.emplace(std::move(*database));
    // One data folder too: the secret that seals account keys, uploads and pictures.
    m_data = std::make_unique<QTemporaryDir>();
    const QStringList options = m_database->serviceOptions()
                                + QStringList{QStringLiteral("--data-dir"), m_data->path()};
    m_a = std::make_unique<ServiceProcess>(options);
    QVERIFY(m_a->start());
    m_b = std::make_unique<ServiceProcess>(options);
    QVERIFY(m_b->start());
    QVERIFY(openDatabase(QStringLiteral("test")).isOpen());
}

void tst_Instances::cleanup()
{
    m_a.reset();
    m_b.reset();
    for (const QString &name : QSqlDatabase::connectionNames()) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_database.reset();
}

QSqlDatabase tst_Instances::openDatabase(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(m_database->port().toInt());
    db.setDatabaseName(m_database->name());
    db.setUserName(QStringLiteral("pelora"));
    if (!db.open())
        qWarning("no database: %s", qPrintable(db.lastError().text()));
    return db;
}

void tst_Instances::logIn(DeliveryConsole &console, const QString &base)
{
    console.useWebHost(base);
    console.logIn(accountKey);
    QTRY_VERIFY_WITH_TIMEOUT(!console.session.SessionSecret.isEmpty(), 10000);
}

QString tst_Instances::api(const ServiceProcess &service,
                           const QByteArray &body,
                           const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(QUrl(service.webHost() + QStringLiteral("api/getdata.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_network.post(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    reply->deleteLater();
    return QString::fromUtf8(reply->readAll());
}

int tst_Instances::waitingForConsole(const QByteArray &operatorId)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("test"));
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM messages WHERE direction = 1 AND operator_id = ?"));
    query.addBindValue(operatorId.toLongLong());
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

int tst_Instances::waitingForVisitor(const QString &visitorNo)
{
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("test")));
    query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM messages WHERE direction = 2 AND visitor_id = ?"));
    query.addBindValue(visitorNo.toLongLong());
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

void tst_Instances::visitorsAndConsoleOnDifferentInstances()
{
    DeliveryConsole console;
    logIn(console, m_b->webHost());
    const QByteArray id = console.session.OperatorId.toUtf8();
    console.connectRelay(m_b->relayPort());
    QTRY_VERIFY_WITH_TIMEOUT(console.relay.CanToServer(), 10000);

    // Many visitors on both instances at once, the console on one of them.
    Pages pages;
    for (int i = 0; i < 40; ++i)
        pages.push_back(std::make_unique<Page>((i % 2 ? m_b : m_a)->webHost(), id));
    for (int round = 0; round < 10; round += 2) {
        for (const auto &page : pages)
            page->chat(round, round + 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 400, 20000);
    for (const auto &page : pages)
        QCOMPARE(console.texts(page->number()), sequence(page->number(), 0, 10));
    QCOMPARE(console.misattributed(), 0);

    // And back: the console's answer reaches the visitor on the other instance.
    Page &onA = *pages.front();
    QVERIFY(console.relay.send(QStringLiteral("03\t0\tanswer\t") + onA.number()));
    QTRY_VERIFY_WITH_TIMEOUT(onA.browser().texts().contains(QStringLiteral("03\t0\tanswer")), 10000);
}

void tst_Instances::presenceAndNewerConsoleAcrossInstances()
{
    // A console that is told "88" ends; this one stays only as long as it is looked at.
    auto older = std::make_unique<DeliveryConsole>();
    logIn(*older, m_b->webHost());
    const QByteArray id = older->session.OperatorId.toUtf8();
    const QByteArray secret = older->session.SessionSecret.toLatin1();
    // A second session of the account ends itself: the operator is offline everywhere.
    const QStringList second = api(*m_a,
                                   "utype=user&token=01\t2817\tmac\tvol\t" + accountKey.toUtf8()
                                       + "\t1.0.0",
                                   {})
                                   .split(u'\t');
    QCOMPARE(second.value(1).toUtf8(), id);
    QCOMPARE(api(*m_b,
                 "utype=user&token=88",
                 {{"Pelora_UserID", id}, {"Pelora_Session", second.value(14).toLatin1()}}),
             QStringLiteral("88"));
    auto visitor = ServiceFixture::visitorAt(m_a->webHost(), id);
    QCOMPARE(visitor->texts().first().section(u'\t', 2, 2), QStringLiteral("0"));

    // The relay link on B: the page on A hears it, and a new page on A says so at once.
    older->connectRelay(m_b->relayPort());
    QTRY_VERIFY_WITH_TIMEOUT(visitor->texts().contains(QStringLiteral("status\t1")), 10000);
    auto later = ServiceFixture::visitorAt(m_a->webHost(), id);
    QCOMPARE(later->texts().first().section(u'\t', 2, 2), QStringLiteral("1"));

    // A newer console logs in on A: the older one's link on B is told "88" and closed, and
    // its web API calls on either instance are answered "88".
    QSignalSpy replaced(&older->relay, &RelayLink::replaced);
    QCOMPARE(api(*m_a,
                 "utype=user&token=01\t2817\tmac\tvol\t" + accountKey.toUtf8() + "\t1.0.0",
                 {{"Pelora_Delivery", "cnewer 0"}})
                 .section(u'\t', 1, 1)
                 .toUtf8(),
             id);
    QTRY_COMPARE_WITH_TIMEOUT(replaced.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!older->relay.isConnected(), 10000);
    const QList<std::pair<QByteArray, QByteArray>> olderHeaders
        = {{"Pelora_UserID", id},
           {"Pelora_Session", secret},
           {"Pelora_Delivery", older->ledger.consoleId().toLatin1() + " 0"}};
    QCOMPARE(api(*m_a, "utype=user&token=04", olderHeaders), QStringLiteral("88"));
    QCOMPARE(api(*m_b, "utype=user&token=04", olderHeaders), QStringLiteral("88"));
    older.reset();

    // A newer console's relay registration on A ends the link of the one on B just the same.
    DeliveryConsole onB(QString::fromUtf8(id), QString::fromLatin1(secret));
    QSignalSpy onBReplaced(&onB.relay, &RelayLink::replaced);
    onB.connectRelay(m_b->relayPort());
    const auto currentConsole = [id] {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("test")));
        query.prepare(
            QStringLiteral("SELECT console_id FROM operator_state WHERE operator_id = ?"));
        query.addBindValue(id.toLongLong());
        return query.exec() && query.next() ? query.value(0).toString() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(currentConsole(), onB.ledger.consoleId(), 10000);
    DeliveryConsole onA(QString::fromUtf8(id), QString::fromLatin1(secret));
    onA.connectRelay(m_a->relayPort());
    QTRY_COMPARE_WITH_TIMEOUT(onBReplaced.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!onB.relay.isConnected(), 10000);
    QVERIFY(onA.relay.isConnected());
}

// Another instance takes a number for its message, the console is sent and confirms a higher
// one, and only then the other instance commits: the lower one still reaches the console.
void tst_Instances::lowerNumberStoredLateIsNotSkipped()
{
    DeliveryConsole console;
    logIn(console, m_b->webHost());
    const QByteArray id = console.session.OperatorId.toUtf8();
    console.connectRelay(m_b->relayPort());
    QTRY_VERIFY_WITH_TIMEOUT(console.relay.CanToServer(), 10000);
    Page page(m_a->webHost(), id);
    const QString v = page.number();

    QSqlDatabase db = openDatabase(QStringLiteral("late"));
    QVERIFY(db.transaction());
    QSqlQuery late(db);
    late.prepare(QStringLiteral("INSERT INTO messages (direction, operator_id, visitor_id, body) "
                                "VALUES (1, ?, ?, ?) RETURNING id"));
    late.addBindValue(id.toLongLong());
    late.addBindValue(v.toLongLong());
    late.addBindValue(QString(QStringLiteral("03\t0\t") + v + QStringLiteral("-late\t") + v));
    QVERIFY2(late.exec() && late.next(), qPrintable(late.lastError().text()));
    const qint64 lower = late.value(0).toLongLong();
    late.finish();

    page.chat(0, 1);
    QTRY_COMPARE_WITH_TIMEOUT(console.texts(v), sequence(v, 0, 1), 10000);
    // Confirmed and removed: only the uncommitted one is left, unseen by everyone else.
    QTRY_COMPARE_WITH_TIMEOUT(waitingForConsole(id), 0, 10000);
    QVERIFY(console.ledger.newest() > lower);

    // As an instance does: the arrival is announced with the commit.
    QSqlQuery notify(db);
    QVERIFY(notify.exec(QStringLiteral("SELECT pg_notify('pelora_events', 'elsewhere c")
                        + QString::fromUtf8(id) + QStringLiteral("')")));
    QVERIFY(db.commit());
    QTRY_COMPARE_WITH_TIMEOUT(console.texts(v),
                              sequence(v, 0, 1) + QStringList{v + QStringLiteral("-late")},
                              10000);
    page.chat(1, 2);
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(waitingForConsole(id), 0, 10000);
}

// The console and half the visitors are on A, the rest on B; A is killed mid-burst and its
// console and pages come back on B. Every visitor's messages reach its slot once, in order.
void tst_Instances::instanceKilledMidBurstLosesNothing()
{
    DeliveryConsole console;
    logIn(console, m_a->webHost());
    const QByteArray id = console.session.OperatorId.toUtf8();
    console.connectRelay(m_a->relayPort());
    QTRY_VERIFY_WITH_TIMEOUT(console.relay.CanToServer(), 10000);
    Pages onA;
    Pages onB;
    for (int i = 0; i < 10; ++i) {
        onA.push_back(std::make_unique<Page>(m_a->webHost(), id));
        onB.push_back(std::make_unique<Page>(m_b->webHost(), id));
    }
    // B's visitors reach the console on A before anything happens on A.
    for (const auto &page : onB)
        page->chat(0, 10);
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 100, 10000);
    for (const auto &page : onA)
        page->chat(0, 10);
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 200, 10000);

    for (int round = 10; round < 60; round += 10) {
        for (const auto &page : onA)
            page->chat(round, round + 10);
        for (const auto &page : onB)
            page->chat(round, round + 10);
    }
    m_a->kill();

    console.relay.Win_Main.setRemotePort(m_b->relayPort());
    console.relay.reconnectNow();
    for (const auto &page : onA)
        page->connectTo(m_b->webHost());
    Pages all;
    for (auto &page : onA)
        all.push_back(std::move(page));
    for (auto &page : onB)
        all.push_back(std::move(page));
    for (const auto &page : all)
        page->chat(60, 70);
    for (const auto &page : all)
        QTRY_VERIFY_WITH_TIMEOUT(page->allStored(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(console.received(), 20 * 70, 20000);
    for (const auto &page : all)
        QCOMPARE(console.texts(page->number()), sequence(page->number(), 0, 70));
    QCOMPARE(console.misattributed(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(waitingForConsole(id), 0, 10000);
}

// A page that says what it got: what was written to it on one instance and not acknowledged
// before it lost its socket comes again on the other, and goes once acknowledged.
void tst_Instances::pageGetsAgainWhatItDidNotAcknowledge()
{
    DeliveryConsole console;
    logIn(console, m_b->webHost());
    const QByteArray id = console.session.OperatorId.toUtf8();
    console.connectRelay(m_b->relayPort());
    QTRY_VERIFY_WITH_TIMEOUT(console.relay.CanToServer(), 10000);
    const QString acks = QStringLiteral("\tacks");
    auto page = ServiceFixture::visitorAt(m_a->webHost(), id, u'\t' + acks);
    const QString v = page->number;
    page->frames->clear();
    for (const QString &text : {QStringLiteral("first"), QStringLiteral("second")})
        QVERIFY(console.relay.send(QStringLiteral("03\t0\t") + text + u'\t' + v));
    const auto numbered = [](const ServiceFixture::Browser &browser) {
        QStringList result;
        for (const QString &frame : browser.texts()) {
            if (frame.startsWith(QStringLiteral("numbered\t")))
                result.append(frame);
        }
        return result;
    };
    QTRY_COMPARE_WITH_TIMEOUT(numbered(*page).size(), 2, 10000);
    const QStringList first = numbered(*page);
    QCOMPARE(first.at(0).section(u'\t', 2), QStringLiteral("03\t0\tfirst"));
    QCOMPARE(first.at(1).section(u'\t', 2), QStringLiteral("03\t0\tsecond"));

    page->send(QStringLiteral("got\t") + first.at(0).section(u'\t', 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(waitingForVisitor(v), 1, 10000);
    page->socket->abort();
    auto again = ServiceFixture::visitorAt(m_b->webHost(), id, page->known() + acks);
    QCOMPARE(again->number, v);
    QTRY_COMPARE_WITH_TIMEOUT(numbered(*again), QStringList{first.at(1)}, 10000);
    again->send(QStringLiteral("got\t") + first.at(1).section(u'\t', 1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(waitingForVisitor(v), 0, 10000);
}

// A broken connection to the server is never mended by the driver: an instance that kept
// running would no longer hear the others. It ends; the other one goes on serving.
void tst_Instances::instanceThatLosesTheDatabaseEnds()
{
    QSqlQuery cut(QSqlDatabase::database(QStringLiteral("test")));
    QVERIFY(cut.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE application_name = 'pelora-service-%1-events'")
                         .arg(m_a->processId())));
    QVERIFY(cut.next());
    QVERIFY(cut.value(0).toBool());
    QCOMPARE(m_a->endedWith(20000), std::optional<int>(3));
    QVERIFY(m_b->endedWith(0) == std::nullopt);
    QVERIFY(api(*m_b,
                "utype=user&token=01\t2817\t00-11-22-33-44-55\t1234\t" + accountKey.toUtf8()
                    + "\t1.0.0",
                {})
                .startsWith(QStringLiteral("01\t")));
}

QTEST_GUILESS_MAIN(tst_Instances)
#include "tst_instances.moc"
