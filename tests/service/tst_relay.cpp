/*
 * Tests the relay service end to end. Each test builds a ServiceFixture, logs an account in to get
 * its id, and opens visitor pages with fixture.visitor(). It reaches the operator side either
 * through a RelayConsole on the relay port or through fixture.api() polls. Messages are
 * tab-separated fields led by a two-digit code. Toward the console the service appends the
 * visitor's number, and toward the page it strips that number. A console only receives anything
 * after registerAs() with the id and a session from fixture.session(). Until then messages wait in
 * storage, where fixture.waitingForConsole() counts them.
 */
#include "servicefixture.h"

#include "service/exchange.h"

#include <QTest>

namespace {
// A single account key shared by most tests; a login with it returns the same id each time, as
// restartLosesNothing and visitorPageFollowsOperatorPresence check.
const QString accountKey = QString(255, u'r');

// The visitor a message names: field 2 for "02", else the last.
QString visitorOfArrival(const QString &arrival)
{
    const QStringList fields = arrival.split(u'\t');
    return fields.first() == QStringLiteral("02") ? fields.value(2) : fields.last();
}
} // namespace

// Each private slot is one test, run by QTEST_GUILESS_MAIN in declaration order, and each builds
// its own fixture, so no state passes between tests.
class tst_Relay : public QObject
{
    Q_OBJECT

private slots:
    void visitorReachesRegisteredConsole();
    // A _data slot adds rows; Qt Test runs the slot of the same name without the suffix once per
    // row, and QFETCH reads the row's columns.
    void forwardedAddressOnlyFromTheTrustedProxy_data();
    void forwardedAddressOnlyFromTheTrustedProxy();
    void consoleMessageReachesVisitor_data();
    void consoleMessageReachesVisitor();
    void eachMessageNamesItsVisitor();
    void consoleWritesSharingAnArrival();
    void endedConsoleMessageCutBetweenReads();
    void unregisteredConsoleKeepsMessagesWaiting();
    void visitorTextBecomesSafeHtml();
    void invitationRoundTrip();
    void roundTripThroughPoll();
    void restartLosesNothing();
    void visitorPageFollowsOperatorPresence();
    void visitorCannotFillTheQueue();
    void numberedFramesAreStoredOnceAndAcknowledged();
};

void tst_Relay::visitorReachesRegisteredConsole()
{
    // The console registers before the page opens here, so both messages go to it live instead of
    // waiting.
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    QVERIFY(console.connected());
    console.registerAs(id, fixture.session(id));

    const auto browser = fixture.visitor(id);
    QVERIFY(!browser->number.isEmpty());
    // The page's first text is the greeting whose field 2 carries the operator presence; replies
    // to the page therefore land from index 1 on.
    QCOMPARE(browser->texts().first().split(u'\t').value(2), QStringLiteral("1")); // online
    browser->send(
        QStringLiteral("02\t\t\t\t\t\t\tUTF-8\t\tzh-CN\t24\t1920*1080\thttp://www.baidu.com/"
                       "s?wd=%E5%AE%A2%E6%9C%8D\t\t\tChrome 120\tLinux\t\t首页\t"
                       "http://shop.example/"));
    browser->send(QStringLiteral("03\t在吗？"));
    QTRY_COMPARE_WITH_TIMEOUT(console.messages().size(), 2, 10000);

    const QStringList info = console.messages().at(0).split(u'\t');
    // The page sent 20 fields; the service fills fields 1 to 5 (invitation flag, visitor number,
    // address, place, time) and field 14 from the referrer, and keeps fields such as 7, 11, 15, 18
    // and 19 where the page put them.
    QCOMPARE(info.size(), 20);
    QCOMPARE(info.at(0), QStringLiteral("02"));
    QCOMPARE(info.at(1), QStringLiteral("1")); // a page that can talk: no invitation needed
    QCOMPARE(info.at(2), browser->number);
    QCOMPARE(info.at(3), QStringLiteral("127.0.0.1"));
    QCOMPARE(info.at(4), QStringLiteral("%B1%BE%BB%FA")); // "本机" in the console's encoding
    QVERIFY(QDateTime::fromString(info.at(5), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    QCOMPARE(info.at(7), QStringLiteral("UTF-8"));
    QCOMPARE(info.at(11), QStringLiteral("1920*1080"));
    QCOMPARE(info.at(14), QStringLiteral("百度"));
    QCOMPARE(info.at(15), QStringLiteral("Chrome 120"));
    QCOMPARE(info.at(18), QStringLiteral("首页"));
    QCOMPARE(info.at(19), QStringLiteral("http://shop.example/"));
    // Chat toward the console gains a "0" field after the code and the visitor number at the end.
    QCOMPARE(console.messages().at(1), QStringLiteral("03\t0\t在吗？\t") + browser->number);

    // The visit is kept for the statistics.
    const Statistics stats = fixture.service().storage().statistics(id.toLongLong(),
                                                                    30,
                                                                    QDateTime::currentDateTime());
    // One page with one visit counts as one visitor; the keyword comes from the referrer's query
    // and the page from the last field of the "02" message.
    QCOMPARE(stats.visitors, 1);
    QCOMPARE(stats.keywords.value(0).first, QStringLiteral("客服"));
    QCOMPARE(stats.pages.value(0).first, QStringLiteral("http://shop.example/"));
}

void tst_Relay::forwardedAddressOnlyFromTheTrustedProxy_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("address");
    // A null trusted proxy is configured for this row, so the forwarded header is ignored and the
    // peer's own address is reported.
    QTest::newRow("no proxy configured") << QString() << "127.0.0.1";
    // When the peer is the trusted proxy, the last forwarded entry is used and the first entry,
    // which the caller wrote itself, is not.
    QTest::newRow("the peer is the proxy") << "127.0.0.1"
                                           << "203.0.113.7";
    // When a proxy is configured but the peer is someone else, the header is ignored and the peer
    // address stays.
    QTest::newRow("the peer is not the proxy") << "192.0.2.1"
                                               << "127.0.0.1";
}

void tst_Relay::forwardedAddressOnlyFromTheTrustedProxy()
{
    QFETCH(QString, proxy);
    QFETCH(QString, address);
    ServiceConfig config;
    config.trustedProxy = QHostAddress(proxy);
    ServiceFixture fixture(config);
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    // The first address is the caller's own claim; the proxy appended the last one.
    const auto browser = fixture.visitor(id, {}, "198.51.100.1, 203.0.113.7");
    // A bare "02" with no further fields still yields an info message whose field 3 is the
    // resolved address.
    browser->send(QStringLiteral("02"));
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("02")).size(), 1, 10000);
    QCOMPARE(console.withCode(QStringLiteral("02")).first().split(u'\t').value(3), address);
}

void tst_Relay::consoleMessageReachesVisitor_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("sameArrival");
    QTest::newRow("chat") << "03\t-1\t<span style=\"color:red\">你好</span>" << false;
    QTest::newRow("shake") << "07" << false;
    QTest::newRow("file") << "14\tab12.zip\t说明书.zip" << false;
    QTest::newRow("shared file") << "18\thttp://127.0.0.1:2817/a/b.txt\tb.txt" << false;
    QTest::newRow("registration in the same arrival") << "03\t-1\thi" << true;
}

void tst_Relay::consoleMessageReachesVisitor()
{
    QFETCH(QString, message);
    QFETCH(bool, sameArrival);
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto browser = fixture.visitor(id);
    RelayConsole console(fixture.service().relayPort());
    // The console addresses a visitor by appending its number; the page must receive the message
    // without that number.
    const QString framed = message + u'\t' + browser->number;
    if (sameArrival) {
        // The registration and the first message share one write with no separator between the
        // session and "03", so the service has to tell by itself where the session ends.
        console.write(QStringLiteral("99\t1\t") + QString::fromUtf8(id) + u'\t'
                      + fixture.session(id) + framed);
    } else {
        console.registerAs(id, fixture.session(id));
        console.write(framed);
    }
    // Size 2 is the greeting plus the one forwarded message.
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().size(), 2, 10000);
    QCOMPARE(browser->texts().at(1), message);
}

// What waited goes out at once when the console registers, many visitors in one write; every
// message ends with NUL and names its own visitor, and each visitor's order is kept.
void tst_Relay::eachMessageNamesItsVisitor()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto first = fixture.visitor(id);
    const auto second = fixture.visitor(id);
    for (int i = 0; i < 3; ++i) {
        first->send(QStringLiteral("03\tA") + QString::number(i));
        second->send(QStringLiteral("03\tB") + QString::number(i));
    }
    // Three chats from each page plus this info message make the seven messages awaited below.
    second->send(QStringLiteral("02\t\t\t\t\t\t\tGBK"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 7, 10000);

    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    QTRY_COMPARE_WITH_TIMEOUT(console.messages().size(), 7, 10000);
    // The messages arrive joined together, and the last one is still terminated, so the joined
    // text ends in NUL.
    QVERIFY(console.arrivals().join(QString()).endsWith(QChar(0)));
    QStringList fromFirst;
    QStringList fromSecond;
    for (const QString &message : console.messages()) {
        // The helper is needed because the "02" message carries its number in field 2, not at the
        // end.
        const QString number = visitorOfArrival(message);
        QVERIFY2(number == first->number || number == second->number, qPrintable(message));
        // Console chat has the form "03\t0\tA1\t<number>", so section 2 is the chat text.
        if (message.startsWith(QStringLiteral("03\t")))
            (number == first->number ? fromFirst : fromSecond).append(message.section(u'\t', 2, 2));
    }
    QCOMPARE(fromFirst,
             (QStringList{QStringLiteral("A0"), QStringLiteral("A1"), QStringLiteral("A2")}));
    QCOMPARE(fromSecond,
             (QStringList{QStringLiteral("B0"), QStringLiteral("B1"), QStringLiteral("B2")}));
    // A console that confirms nothing has what was written.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 0, 10000);
}

void tst_Relay::consoleWritesSharingAnArrival()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto first = fixture.visitor(id);
    const auto second = fixture.visitor(id);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    // Three writes read as one: a chat line and a shake for one visitor, an invitation for the
    // other; a number in the text that is nobody's visitor does not cut it.
    console.write(QStringLiteral("03\t-1\tab\t12345\tcd\t") + first->number + QStringLiteral("07\t")
                  + first->number + QStringLiteral("10\t") + second->number);
    QTRY_COMPARE_WITH_TIMEOUT(first->texts().size(), 3, 10000);
    // The trailing number is removed and the inner tabs of the text stay.
    QCOMPARE(first->texts().at(1), QStringLiteral("03\t-1\tab\t12345\tcd"));
    QCOMPARE(first->texts().at(2), QStringLiteral("07"));
    QTRY_COMPARE_WITH_TIMEOUT(second->texts().size(), 2, 10000);
    QCOMPARE(second->texts().at(1), QStringLiteral("10"));
}

// A console that ends its messages with NUL: a message cut between two reads, inside a
// character too, waits for its end and reaches the visitor whole.
void tst_Relay::endedConsoleMessageCutBetweenReads()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto browser = fixture.visitor(id);
    RelayConsole console(fixture.service().relayPort());
    const QChar nul(0);
    // Both messages here end with NUL, which switches this connection to NUL-terminated reading
    // before the split bytes below are sent.
    console.write(u"97\t0\tcx" + nul + u"99\t1\t" + QString::fromUtf8(id) + u'\t'
                  + fixture.session(id) + nul);
    // Waiting for this exact reply shows that both earlier messages were read before the split
    // bytes go out.
    QTRY_COMPARE_WITH_TIMEOUT(console.arrivals().join(QString()), u"97\t0" + nul, 10000);
    // The bytes are encoded in GBK, in which each Chinese character takes two bytes.
    const QByteArray bytes = Gbk::encode(u"03\t-1\t<b>你好</b>\t" + browser->number + nul + u"07\t"
                                         + browser->number + nul);
    // "<b>" is three bytes, so adding 4 leaves exactly one byte of the next two-byte character in
    // the first write.
    const qsizetype cut = bytes.indexOf("<b>") + 4; // inside the first two-byte character
    console.writeBytes(bytes.left(cut));
    // The pause lets the service read the first half on its own, before the rest arrives.
    QTest::qWait(50);
    console.writeBytes(bytes.mid(cut));
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().size(), 3, 10000);
    QCOMPARE(browser->texts().at(1), QStringLiteral("03\t-1\t<b>你好</b>"));
    QCOMPARE(browser->texts().at(2), QStringLiteral("07"));
}

void tst_Relay::unregisteredConsoleKeepsMessagesWaiting()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto browser = fixture.visitor(id);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    // Before closing, the test waits until the operator counts as online, so the later check sees
    // a real change.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.service().exchange().isOnline(id.toLongLong(),
                                                                   QDateTime::currentDateTime()),
                             10000);
    console.close();
    // Presence is asked as of one minute ahead of now.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.service().exchange().isOnline(id.toLongLong(),
                                                                    QDateTime::currentDateTime()
                                                                        .addSecs(60)),
                             10000);

    browser->send(QStringLiteral("03\twhile away"));
    // This connection never registers, so the waiting message must stay in storage and nothing is
    // written to it.
    RelayConsole unregistered(fixture.service().relayPort());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 1, 10000);
    QVERIFY(unregistered.arrivals().isEmpty());

    RelayConsole back(fixture.service().relayPort());
    back.registerAs(id, fixture.session(id));
    // Registering is what releases the waiting message, which arrives in the same console format
    // as a live one.
    QTRY_COMPARE_WITH_TIMEOUT(back.messages(),
                              QStringList{QStringLiteral("03\t0\twhile away\t") + browser->number},
                              10000);
}

void tst_Relay::visitorTextBecomesSafeHtml()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    const auto browser = fixture.visitor(id);
    // The tab inside the chat text separates it from the smiley text, so the visitor text spans
    // more than one field here.
    browser->send(QStringLiteral("03\t<img src=x onerror=alert(1)>\tand a tab [:smile]"));
    browser->send(QStringLiteral("05\tty\tping"));
    QTRY_COMPARE_WITH_TIMEOUT(console.messages().size(), 2, 10000);
    // Angle brackets are escaped, the inner tab becomes a space, and "[:smile]" becomes an image
    // under fixture.base().
    QCOMPARE(console.messages().at(0),
             QStringLiteral("03\t0\t&lt;img src=x onerror=alert(1)&gt; and a tab <img src=\"")
                 + fixture.base() + QStringLiteral("images/smiley/smile.gif\">\t")
                 + browser->number);
    // Code "05" is joined with a space like chat text, but it gets no inserted "0" field.
    QCOMPARE(console.messages().at(1), QStringLiteral("05\tty ping\t") + browser->number);
}

void tst_Relay::invitationRoundTrip()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    const auto browser = fixture.visitor(id);
    // A message the console sends without a leading registration of the page still reaches it by
    // number.
    console.write(QStringLiteral("10\t") + browser->number);
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().size(), 2, 10000);
    QCOMPARE(browser->texts().at(1), QStringLiteral("10"));
    browser->send(QStringLiteral("04\t01"));
    browser->send(QStringLiteral("07"));
    QTRY_COMPARE_WITH_TIMEOUT(console.messages(),
                              (QStringList{QStringLiteral("04\t01\t") + browser->number,
                                           QStringLiteral("07\t") + browser->number}),
                              10000);
}

void tst_Relay::roundTripThroughPoll()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto browser = fixture.visitor(id);
    browser->send(QStringLiteral("03\thello"));
    const QString expected = QStringLiteral("03\t0\thello\t") + browser->number;
    QString polled;
    // Polled text is accumulated across retries, because one poll may return nothing yet and the
    // message may come over more than one answer.
    QTRY_VERIFY_WITH_TIMEOUT((polled += fixture.api(QStringLiteral("utype=user&token=04"), id))
                                 == expected,
                             10000);

    // The api token carries the account id and visitor number joined with dots, then a tab and the
    // message the page should get.
    fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(id) + u'.'
                    + browser->number + QStringLiteral("\t03\t-1\t欢迎"),
                id);
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().size(), 2, 10000);
    QCOMPARE(browser->texts().at(1), QStringLiteral("03\t-1\t欢迎"));
}

void tst_Relay::restartLosesNothing()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    QString number;
    QString token;
    {
        // The page lives only in this block, so it has disconnected before the console's answer
        // below is sent.
        const auto browser = fixture.visitor(id);
        number = browser->number;
        token = browser->token;
        browser->send(QStringLiteral("03\tbefore the restart"));
        QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 1, 10000);
    }
    // The browser has left; the console writes to it.
    fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(id) + u'.' + number
                    + QStringLiteral("\t03\t-1\tanswer"),
                id);

    // Waiting messages in both directions must survive the restart.
    fixture.restart();
    QVERIFY(fixture.started());
    QCOMPARE(fixture.login(accountKey), id);
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=04"), id),
             QStringLiteral("03\t0\tbefore the restart\t") + number);

    // Reconnecting with number and token gives back the same number and delivers the answer queued
    // while the page was away.
    const auto back = fixture.visitor(id, number + u'\t' + token);
    QCOMPARE(back->number, number);
    QTRY_COMPARE_WITH_TIMEOUT(back->texts().size(), 2, 10000);
    QCOMPARE(back->texts().at(1), QStringLiteral("03\t-1\tanswer"));

    // A number that belongs to another operator is not taken over.
    const QByteArray other = fixture.login(QString(255, u'z'));
    // A number alone under another account is refused and a fresh number is handed out.
    const auto stranger = fixture.visitor(other, number);
    QVERIFY(!stranger->number.isEmpty());
    QVERIFY(stranger->number != number);
}

QTEST_GUILESS_MAIN(tst_Relay)
// The page hears when the operator comes or goes, once per change, whichever way the console
// is connected.
void tst_Relay::visitorPageFollowsOperatorPresence()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    // The logout ends the session it came with; the relay below uses the earlier one.
    const QString earlier = fixture.session(id);
    QCOMPARE(fixture.login(accountKey), id);
    const auto browser = fixture.visitor(id);
    QCOMPARE(browser->texts().value(0).section(u'\t', 2, 2), QStringLiteral("1"));

    // After this call the page hears "status\t0" even though the console is not connected at that
    // time.
    fixture.api(QStringLiteral("utype=user&token=88"), id);
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().last(), QStringLiteral("status\t0"), 10000);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, earlier);
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().last(), QStringLiteral("status\t1"), 10000);
    console.close();
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().last(), QStringLiteral("status\t0"), 10000);

    const auto late = fixture.visitor(id);
    // A page opened while the operator is away starts with presence "0" in its greeting.
    QCOMPARE(late->texts().value(0).section(u'\t', 2, 2), QStringLiteral("0"));
    // The whole list is compared, so a repeated status for the same change would fail the test.
    QCOMPARE(browser->texts(),
             (QStringList{browser->texts().first(),
                          QStringLiteral("status\t0"),
                          QStringLiteral("status\t1"),
                          QStringLiteral("status\t0")}));
}

// A console that never collects: one visitor's waiting messages stop at the cap, the page
// hears so, and room comes back once the console has taken them.
// A page numbers its frames and sends the unacknowledged ones again after a reconnect: each
// number is taken once, answered "stored" once committed, and a repeat is dropped, also on a
// new connection of the same page.
void tst_Relay::numberedFramesAreStoredOnceAndAcknowledged()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    const auto browser = fixture.visitor(id);
    // The same frame number sent twice on one connection must be forwarded once.
    browser->send(QStringLiteral("numbered\tpage1\t1\t03\tone"));
    browser->send(QStringLiteral("numbered\tpage1\t1\t03\tone"));
    browser->send(QStringLiteral("numbered\tpage1\t2\t07"));
    QTRY_VERIFY_WITH_TIMEOUT(browser->texts().contains(QStringLiteral("stored\t2")), 10000);

    // A new connection for the same page resends frame 2, which is already stored.
    const auto again = fixture.visitor(id, browser->known());
    again->send(QStringLiteral("numbered\tpage1\t2\t07"));
    again->send(QStringLiteral("numbered\tpage1\t3\t03\tthree"));
    // A frame naming a page other than this socket's is dropped, and no "stored" answer is checked
    // for it.
    again->send(QStringLiteral("numbered\tother\t1\t03\tnot this socket's page"));
    // An unnumbered frame bypasses numbering and is forwarded as usual.
    again->send(QStringLiteral("03\tplain"));
    QTRY_VERIFY_WITH_TIMEOUT(again->texts().contains(QStringLiteral("stored\t3")), 10000);
    QVERIFY(again->texts().contains(QStringLiteral("stored\t2"))); // the repeat, answered
    const QString number = browser->number;
    QTRY_COMPARE_WITH_TIMEOUT(console.messages().size(), 4, 10000);
    // The extra wait would reveal a late duplicate that the size check alone could miss.
    QTest::qWait(200); // a message taken twice would show now
    QCOMPARE(console.messages(),
             QStringList({QStringLiteral("03\t0\tone\t") + number,
                          QStringLiteral("07\t") + number,
                          QStringLiteral("03\t0\tthree\t") + number,
                          QStringLiteral("03\t0\tplain\t") + number}));
}

void tst_Relay::visitorCannotFillTheQueue()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    const auto browser = fixture.visitor(id);
    const qint64 visitorNo = browser->number.toLongLong();
    // The queue is filled straight through storage up to the per-visitor cap, without sending
    // anything from the page.
    for (qint64 i = 0; i < Exchange::MaxWaitingFromVisitor; ++i) {
        QVERIFY(fixture.service().storage().enqueue(QueuedMessage::ToConsole,
                                                    {0,
                                                     id.toLongLong(),
                                                     visitorNo,
                                                     QStringLiteral("03\t0\tearlier\t")
                                                         + browser->number}));
    }
    browser->send(QStringLiteral("03\tone too many"));
    // The page's own message beyond the cap is refused, and the count stays exactly at the cap.
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().last(), QStringLiteral("refused"), 10000);
    QCOMPARE(fixture.waitingForConsole(id), int(Exchange::MaxWaitingFromVisitor));

    // A poll answer carries at most a batch.
    for (int taken = 0; taken < Exchange::MaxWaitingFromVisitor; taken += Exchange::MaxBatch) {
        const QString polled = fixture.api(QStringLiteral("utype=user&token=04"), id);
        // Each poll is expected to carry a full batch, with the messages joined by NUL and no
        // trailing NUL, so a batch holds MaxBatch - 1 NULs.
        QCOMPARE(polled.count(QChar(0)), Exchange::MaxBatch - 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 0, 10000);
    // Once the queue is empty the same page can again add a message.
    browser->send(QStringLiteral("03\troom again"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.waitingForConsole(id), 1, 10000);
}

#include "tst_relay.moc"
