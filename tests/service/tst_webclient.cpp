// The visitor's web client as a browser runs it: the service's own JavaScript in a real
// browser engine, talking to a console on the relay.
#include "e2e/serviceprocess.h"
#include "servicefixture.h"

#include <QGuiApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <csignal>

namespace {
const QString accountKey = QString(255, u'w');

class Browser
{
public:
    // An off-the-record profile of its own, so no test sees another's stored visitor number.
    Browser()
        : m_profile(std::make_unique<QWebEngineProfile>())
        , m_page(m_profile.get())
    {}

    bool load(const QString &address)
    {
        QSignalSpy finished(&m_page, &QWebEnginePage::loadFinished);
        m_page.load(QUrl(address));
        return finished.wait(30000) && finished.first().first().toBool();
    }
    // Runs a script and waits for its value.
    QVariant run(const QString &script)
    {
        bool done = false;
        QVariant value;
        m_page.runJavaScript(script, [&](const QVariant &result) {
            value = result;
            done = true;
        });
        if (!QTest::qWaitFor([&done] { return done; }, 10000))
            qWarning("script did not finish: %s", qPrintable(script));
        return value;
    }

private:
    std::unique_ptr<QWebEngineProfile> m_profile; // outlives the page
    QWebEnginePage m_page;
};
} // namespace

class tst_WebClient : public QObject
{
    Q_OBJECT

private slots:
    void snippetPageChatsWithTheConsole();
    void dialogPageReportsItsVisit();
    void openPageRepeatsItsVisit();
    void pageSendsAgainWhatAKilledServiceHadNotStored();
    void reportPanelShowsTheOperatorsOwnFigures_data();
    void reportPanelShowsTheOperatorsOwnFigures();
};

void tst_WebClient::snippetPageChatsWithTheConsole()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    Browser browser;
    QVERIFY(browser.load(fixture.base() + QStringLiteral("demo.htm?id=") + QString::fromUtf8(id)));

    // The visit arrives as "02" with what the page knows of itself.
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("02")).size(), 1, 30000);
    const QStringList info = console.withCode(QStringLiteral("02")).first().split(u'\t');
    QCOMPARE(info.size(), 20);
    const QString number = info.at(2);
    QCOMPARE(info.at(18), QStringLiteral("悦语台演示页面"));
    QVERIFY(info.at(19).contains(QStringLiteral("demo.htm")));
    QVERIFY(!info.at(11).isEmpty());

    // The floating icon opens the chat window and tells the console.
    QVERIFY(browser.run(QStringLiteral("!!document.querySelector('[data-pelora=icon]')")).toBool());
    browser.run(QStringLiteral("document.querySelector('[data-pelora=icon]').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("04")),
                              QStringList{QStringLiteral("04\t02\t") + number},
                              10000);

    browser.run(QStringLiteral("document.querySelector('[data-pelora=input]').value='你好 <b>';"
                               "document.querySelector('[data-pelora=send]').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("03")),
                              QStringList{QStringLiteral("03\t0\t你好 &lt;b&gt;\t") + number},
                              10000);

    // The operator's answer, a shake and an invitation reach the page.
    console.write(QStringLiteral("03\t-1\t<span style=\"color:red\">欢迎光临</span>\t") + number);
    QTRY_COMPARE_WITH_TIMEOUT(browser
                                  .run(QStringLiteral("(document.querySelector('[data-pelora=log] "
                                                      "span[style]')||{}).textContent||''"))
                                  .toString(),
                              QStringLiteral("欢迎光临"),
                              10000);
    // The page says it got it, and only then is it gone.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.service().storage().waitingCount(QueuedMessage::ToVisitor,
                                                                       number.toLongLong()),
                              0,
                              10000);
    console.write(QStringLiteral("10\t") + number);
    QTRY_VERIFY_WITH_TIMEOUT(
        browser
            .run(QStringLiteral(
                "document.querySelector('[data-pelora=accept]').offsetParent!==null"))
            .toBool(),
        10000);
    browser.run(QStringLiteral("document.querySelector('[data-pelora=accept]').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("04")).size(), 2, 10000);
    QCOMPARE(console.withCode(QStringLiteral("04")).last(), QStringLiteral("04\t01\t") + number);

    // The operator logs out: the chat window says so at once.
    const QString title = QStringLiteral(
        "document.querySelector('[data-pelora=title]').textContent");
    QCOMPARE(browser.run(title).toString(), QStringLiteral("在线客服"));
    fixture.api(QStringLiteral("utype=user&token=88"), id);
    QTRY_COMPARE_WITH_TIMEOUT(browser.run(title).toString(),
                              QStringLiteral("在线客服（离线，可以留言）"),
                              10000);

    // The number is kept by the browser: a reload is the same visitor.
    QVERIFY(browser.load(fixture.base() + QStringLiteral("demo.htm?id=") + QString::fromUtf8(id)));
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("02")).size(), 2, 30000);
    QCOMPARE(console.withCode(QStringLiteral("02")).last().split(u'\t').at(2), number);
}

void tst_WebClient::dialogPageReportsItsVisit()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    Browser browser;
    QVERIFY(browser.load(fixture.base() + QStringLiteral("dialog.htm?") + QString::fromUtf8(id)));
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("02")).size(), 1, 30000);
    // The full-window chat is open from the start, without a floating icon.
    QVERIFY(
        browser.run(QStringLiteral("document.querySelector('[data-pelora=icon]')===null")).toBool());
    QVERIFY(
        browser.run(QStringLiteral("document.querySelector('[data-pelora=chat]').style.display"))
            .toString()
        == QStringLiteral("flex"));
}

// The console learns that a page was closed from its silence: an open page's visit comes again
// and again, tagged as a page that can talk, and stops when the page goes.
void tst_WebClient::openPageRepeatsItsVisit()
{
    ServiceFixture fixture;
    fixture.service().gateway().setVisitRepeatInterval(200);
    const QByteArray id = fixture.login(accountKey);
    RelayConsole console(fixture.service().relayPort());
    console.registerAs(id, fixture.session(id));
    Browser browser;
    QVERIFY(browser.load(fixture.base() + QStringLiteral("dialog.htm?") + QString::fromUtf8(id)));
    QTRY_VERIFY_WITH_TIMEOUT(console.withCode(QStringLiteral("02")).size() >= 3, 30000);
    for (const QString &visit : console.withCode(QStringLiteral("02")))
        QCOMPARE(visit.section(u'\t', 1, 1), QStringLiteral("1"));

    QVERIFY(browser.load(QStringLiteral("about:blank")));
    QTRY_COMPARE(fixture.service().gateway().sessionCount(), 0);
    const qsizetype told = console.withCode(QStringLiteral("02")).size();
    QTest::qWait(1000);
    QCOMPARE(console.withCode(QStringLiteral("02")).size(), told);
}

// The service ends at once while the page sends a burst, and starts again: the page sends again
// what it did not hear stored, and the console gets every message once, in order.
void tst_WebClient::pageSendsAgainWhatAKilledServiceHadNotStored()
{
    ServiceProcess service;
    QVERIFY(service.start());
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service.webHost() + QStringLiteral("api/getdata.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = network.post(request,
                                        (QStringLiteral("utype=user&token=01\t2817\t")
                                         + ServiceFixture::machineOf(accountKey)
                                         + QStringLiteral("\t1234-ABCD\t") + accountKey
                                         + QStringLiteral("\t1.0.0"))
                                            .toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    const QStringList login = QString::fromUtf8(reply->readAll()).split(u'\t');
    reply->deleteLater();
    const QByteArray id = login.value(1).toUtf8();
    QVERIFY(!login.value(14).isEmpty());

    Browser browser;
    QVERIFY(
        browser.load(service.webHost() + QStringLiteral("demo.htm?id=") + QString::fromUtf8(id)));
    const QString number = QStringLiteral("window.Pelora ? window.Pelora.state.visitorNo : ''");
    QTRY_VERIFY_WITH_TIMEOUT(!browser.run(number).toString().isEmpty(), 30000);
    const QString visitor = browser.run(number).toString();
    // The visitor sends in rounds of ten; the service stops reading before the tenth round and
    // ends right after it, so that round was sent and never taken.
    constexpr int count = 300;
    for (int round = 0; round < count / 10; ++round) {
        browser.run(
            QStringLiteral("for (var i = %1; i < %1 + 10; ++i) {"
                           "  document.querySelector('[data-pelora=input]').value = 'm' + i;"
                           "  document.querySelector('[data-pelora=send]').click();"
                           "}")
                .arg(round * 10));
        if (round == 8)
            ::kill(pid_t(service.processId()), SIGSTOP); // the next round stays unread
        if (round == 9)
            service.kill();
    }
    const QString unstored = QStringLiteral("window.Pelora.state.outbox.length");
    QVERIFY(browser.run(unstored).toInt() > 0);

    QVERIFY(service.start());
    QTRY_COMPARE_WITH_TIMEOUT(browser.run(unstored).toInt(), 0, 30000);
    RelayConsole console(service.relayPort());
    console.registerAs(id, login.value(14));
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected.append(QStringLiteral("03\t0\tm%1\t").arg(i) + visitor);
    QTRY_COMPARE_WITH_TIMEOUT(console.withCode(QStringLiteral("03")).size(), count, 10000);
    QTest::qWait(300); // a message taken twice would show now
    QCOMPARE(console.withCode(QStringLiteral("03")), expected);
}

void tst_WebClient::reportPanelShowsTheOperatorsOwnFigures_data()
{
    QTest::addColumn<bool>("withSession");
    QTest::newRow("the console's session") << true;
    QTest::newRow("the number alone") << false;
}

// The report panel as the console opens it: the session as a FlashVar, then LoadData(number).
void tst_WebClient::reportPanelShowsTheOperatorsOwnFigures()
{
    QFETCH(bool, withSession);
    ServiceFixture fixture;
    const QByteArray id = fixture.login(accountKey);
    Browser browser;
    QVERIFY(browser.load(fixture.base() + QStringLiteral("api/report.swf#session=")
                         + (withSession ? fixture.session(id) : QString())));
    browser.run(QStringLiteral("window.LoadData('%1')").arg(QString::fromUtf8(id)));
    const QString shown = withSession ? QStringLiteral("客服号码 ") + QString::fromUtf8(id)
                                      : QStringLiteral("无法读取统计数据");
    QTRY_VERIFY_WITH_TIMEOUT(browser
                                 .run(QStringLiteral(
                                     "document.getElementById('summary').textContent"))
                                 .toString()
                                 .startsWith(shown),
                             10000);
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    tst_WebClient test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webclient.moc"
