/*
 * Exercises WebApiClient against a local HttpTestServer, calling Timer2_Timer and
 * Timer_Update_Timer directly instead of waiting for the timers. The tests read RequestQueue,
 * PendingRequest and Timer2's interval to tell an idle client (100 ms) from one waiting on an
 * answer or a retry (5000 ms). Answers split on NUL into pieces. Login and logout pieces go to
 * RecordingAnswers, numbered pieces are confirmed through a delivery header on later requests, and
 * every other piece reaches the slot RecordingVisitorSide holds for the visitor it names. The
 * tests expect a body to leave the queue only after a request carrying it got a usable answer, so
 * a failed request sends the same body again.
 */
#include "connection/session.h"
#include "connection/webapiclient.h"
#include "connection/webrequest.h"
#include "httptestserver.h"
#include "recordingvisitorside.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {
// Records the fields of each login answer and returns the outcome the test chose; also counts
// logout answers.
class RecordingAnswers final : public WebAnswerHandler
{
public:
    LoginOutcome loginAnswer(const QStringList &fields) override
    {
        logins.append(fields);
        return outcome;
    }
    void logoutAnswer() override { ++logouts; }

    // Done lets the client finish the request; EndedEarly is expected to leave it pending.
    LoginOutcome outcome = LoginOutcome::Done;
    QList<QStringList> logins;
    int logouts = 0;
};

// Copies each queued body in queue order, so the queue can be compared as plain strings.
QStringList bodies(const WebApiClient &client)
{
    QStringList out;
    for (const QueuedRequest &queued : client.RequestQueue())
        out.append(queued.body);
    return out;
}
} // namespace

class tst_WebApiClient final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void apiPath_data();
    void apiPath();
    void emptyQueueSendsNothing();
    void requestOnTheWire();
    void operatorHeaderOnceKnown_data();
    void operatorHeaderOnceKnown();
    void failedAnswerIsSentAgain_data();
    void failedAnswerIsSentAgain();
    void emptyAnswerEndsTheBodyButStaysPending();
    void visitorMessagesReachTheirSlot_data();
    void visitorMessagesReachTheirSlot();
    void numberedMessagesAreConfirmed();
    void answerFraming_data();
    void answerFraming();
    void loginAnswerGoesToTheHandler_data();
    void loginAnswerGoesToTheHandler();
    void logoutAnswerKeepsTheQueue();
    void lateSecondAnswerRemovesOnlyItsOwnBody();
    void unreachableHostKeepsRetrying();
    void httpsWebHost();
    void pollQueuesOnlyWhenIdle();

private:
    void sendAndWait(int expectedRequests);

    // Passed to the client by reference, so they must outlive m_client; cleanup resets the client
    // first.
    Session m_session;
    RecordingVisitorSide m_visitors;
    RecordingAnswers m_answers;
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<DeliveryLedger> m_ledger;
    std::unique_ptr<WebApiClient> m_client;
};

void tst_WebApiClient::init()
{
    m_session = {};
    m_visitors = {};
    m_answers = {};
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_ledger = std::make_unique<DeliveryLedger>();
    m_client = std::make_unique<WebApiClient>(m_session, m_visitors, *m_ledger, m_answers);
    // Tests that need another host call setWebHost again after this.
    m_client->setWebHost(m_server->baseUrl());
}

void tst_WebApiClient::cleanup()
{
    // The client goes before the server it may still have a request open to.
    m_client.reset();
    m_server.reset();
}

// One Timer2 tick, then wait until the server has seen the given number of requests.
void tst_WebApiClient::sendAndWait(int expectedRequests)
{
    m_client->Timer2_Timer();
    QTRY_COMPARE(m_server->requests().size(), expectedRequests);
}

// Expected path is the host's own path with api/getdata.php appended; a host with no path, or with
// only a slash, gives /api/getdata.php. Scheme and port don't change it, and a host ending in
// /chat/ gives /chat/api/getdata.php.
void tst_WebApiClient::apiPath_data()
{
    QTest::addColumn<QString>("webHost");
    QTest::addColumn<QString>("apiPath");
    QTest::newRow("bare host with slash") << "http://example.test/"
                                          << "/api/getdata.php";
    QTest::newRow("bare host") << "http://example.test"
                               << "/api/getdata.php";
    QTest::newRow("port") << "https://example.test:8443/"
                          << "/api/getdata.php";
    QTest::newRow("sub folder") << "http://example.test/chat/"
                                << "/chat/api/getdata.php";
}

void tst_WebApiClient::apiPath()
{
    QFETCH(QString, webHost);
    QFETCH(QString, apiPath);
    m_client->setWebHost(webHost);
    QCOMPARE(m_client->ApiPath(), apiPath);
}

void tst_WebApiClient::emptyQueueSendsNothing()
{
    // With nothing queued, a tick keeps the 100 ms interval and creates no request.
    m_client->Timer2_Timer();
    QCOMPARE(m_client->Timer2.interval(), 100);
    QVERIFY(!m_client->PendingRequest()); // no request object was made
}

void tst_WebApiClient::requestOnTheWire()
{
    // TAB, a space, CJK text, an ampersand and a literal %20 show that the body goes out as its
    // UTF-8 bytes without re-encoding.
    const QString body = QStringLiteral("utype=user&token=20\t客服 小王\t男\ta&b=c%20d");
    m_client->EnqueueRequest(body);
    m_server->enqueueReply({200, "05\t1\t77"});
    m_client->Timer2_Timer();
    // With a request out, the interval widens to the 5000 ms retry delay.
    QCOMPARE(m_client->Timer2.interval(), 5000);
    QVERIFY(m_client->PendingRequest());
    QTRY_COMPARE(m_server->requests().size(), 1);
    const HttpTestServer::Request &request = m_server->requests().first();
    QCOMPARE(request.requestLine, QByteArray("POST //api/getdata.php HTTP/1.1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // No operator id is known yet, so the operator header is absent.
    QVERIFY(!request.hasHeader("Pelora_UserID"));
    QCOMPARE(request.body, body.toUtf8());
    // The 05 answer reaches one visitor; after that the client is idle again at 100 ms with an
    // empty queue.
    QTRY_COMPARE(m_visitors.calls.size(), 1);
    QCOMPARE(m_client->Timer2.interval(), 100);
    QVERIFY(!m_client->PendingRequest());
    QVERIFY(m_client->RequestQueue().isEmpty());
}

void tst_WebApiClient::operatorHeaderOnceKnown_data()
{
    QTest::addColumn<QString>("operatorId");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("secret");
    QTest::newRow("operator number") << "10086" << QByteArray("10086") << QString();
    // CR LF plus a second header line in the operator id: the test expects no operator header and
    // no injected X-Other header.
    QTest::newRow("line break in the answer's number")
        << "1\r\nX-Other: 1" << QByteArray() << QString();
    QTest::newRow("with the session secret") << "10086" << QByteArray("10086") << "a1b2c3";
}

void tst_WebApiClient::operatorHeaderOnceKnown()
{
    QFETCH(QString, operatorId);
    QFETCH(QByteArray, header);
    QFETCH(QString, secret);
    m_session.OperatorId = operatorId;
    m_session.SessionSecret = secret;
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    m_server->enqueueReply({200, {}});
    sendAndWait(1);
    const HttpTestServer::Request &request = m_server->requests().first();
    QCOMPARE(request.header("Pelora_UserID"), header);
    // A service that issued no session hears nothing of one.
    QCOMPARE(request.hasHeader("Pelora_Session"), !secret.isEmpty());
    // With no secret both sides are empty.
    QCOMPARE(request.header("Pelora_Session"), secret.toLatin1());
    QVERIFY(!request.hasHeader("X-Other"));
    QCOMPARE(request.body, QByteArray("utype=user&token=04"));
}

// Rows cover two HTTP error codes, a dropped connection and three malformed answers: no status
// line, 7 body bytes where 50 are announced, and a chunk size that isn't hex.
void tst_WebApiClient::failedAnswerIsSentAgain_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("raw"); // written instead of an HTTP answer when set
    QTest::addColumn<bool>("drop");
    QTest::newRow("status 500") << 500 << QByteArray() << false;
    QTest::newRow("status 404") << 404 << QByteArray() << false;
    QTest::newRow("connection dropped") << 0 << QByteArray() << true;
    QTest::newRow("not HTTP") << 0 << QByteArray("05\t1\t77\r\n\r\n") << false;
    QTest::newRow("answer cut short")
        << 0 << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n05\t1\t77") << false;
    QTest::newRow("bad chunk size")
        << 0 << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n05\r\n")
        << false;
}

void tst_WebApiClient::failedAnswerIsSentAgain()
{
    QFETCH(int, status);
    QFETCH(QByteArray, raw);
    QFETCH(bool, drop);
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=20\tfirst"));
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=23"));
    sendAndWait(1);
    const WebRequest *first = m_client->PendingRequest();
    QVERIFY(first);
    if (drop)
        m_server->dropConnection(0);
    else if (!raw.isEmpty())
        m_server->answer(0, {200, raw, HttpTestServer::Framing::Raw});
    else
        m_server->answer(0, {status, "05\t1\t77"});
    // A failed request still reaches Complete. The client keeps it pending at 5000 ms with both
    // bodies queued and delivers nothing.
    QTRY_COMPARE(first->readyState(), int(WebRequest::Complete));
    QCOMPARE(m_client->PendingRequest(), first);
    QCOMPARE(m_client->Timer2.interval(), 5000);
    QCOMPARE(m_client->RequestQueue().size(), 2);
    QVERIFY(m_visitors.calls.isEmpty());

    // The next tick (5 s later) sends the same body again.
    m_server->enqueueReply({200, {}});
    // The retry repeats the first body, and its empty 200 answer removes only that body, leaving
    // the second queued.
    sendAndWait(2);
    QCOMPARE(m_server->requests().at(1).body, m_server->requests().at(0).body);
    QTRY_COMPARE(m_client->RequestQueue().size(), 1);
    QCOMPARE(bodies(*m_client), QStringList{QStringLiteral("utype=user&token=23")});
}

void tst_WebApiClient::emptyAnswerEndsTheBodyButStaysPending()
{
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    m_server->enqueueReply({200, {}});
    sendAndWait(1);
    // An empty 200 answer removes the body, yet the request stays pending at 5000 ms and nothing
    // is delivered.
    QTRY_VERIFY(m_client->RequestQueue().isEmpty());
    QVERIFY(m_client->PendingRequest());
    QCOMPARE(m_client->Timer2.interval(), 5000);
    QVERIFY(m_visitors.calls.isEmpty());
}

// Each message goes to the slot of the visitor it names itself, whatever else the answer holds.
void tst_WebApiClient::visitorMessagesReachTheirSlot_data()
{
    // known and numbersAfter are the visitor numbers before and after the answer; slots are
    // 1-based positions in that list.
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("numbersAfter");
    QTest::addColumn<QStringList>("calls"); // slot, TAB, message

    const QChar nul(0);
    const QString chat = QStringLiteral("03\t0\t你好\t77");
    // 77 is new, so it is appended and gets slot 2.
    QTest::newRow("last field names a new visitor")
        << QStringList{QStringLiteral("12")} << QStringLiteral("05\tab\t77")
        << QStringList{QStringLiteral("12"), QStringLiteral("77")}
        << QStringList{QStringLiteral("2\t05\tab\t77")};
    // 123 in field 2 is known at slot 2, so the trailing 77 is neither used nor added.
    QTest::newRow("02 names the visitor in field 2")
        << QStringList{QStringLiteral("5"), QStringLiteral("123")}
        << QStringLiteral("02\t-1\t123\t1.2.3.4\t77")
        << QStringList{QStringLiteral("5"), QStringLiteral("123")}
        << QStringList{QStringLiteral("2\t02\t-1\t123\t1.2.3.4\t77")};
    // Neither 077 nor "77 " equals 77, so 77 gets a third slot.
    QTest::newRow("number matched exactly")
        << QStringList{QStringLiteral("077"), QStringLiteral("77 ")} << chat
        << QStringList{QStringLiteral("077"), QStringLiteral("77 "), QStringLiteral("77")}
        << QStringList{u"3\t" + chat};
    // Visitor 1 is new (slot 2), the 02 record names 2 in field 2 (slot 3) and the chat names the
    // known 77 (slot 1). Calls follow the answer's order.
    QTest::newRow("messages of three visitors in one answer")
        << QStringList{QStringLiteral("77")}
        << (QStringLiteral("05\tx\t1") + nul + u"02\t\t2\t1.2.3.4" + nul + chat)
        << QStringList{QStringLiteral("77"), QStringLiteral("1"), QStringLiteral("2")}
        << QStringList{QStringLiteral("2\t05\tx\t1"),
                       QStringLiteral("3\t02\t\t2\t1.2.3.4"),
                       u"1\t" + chat};
    // Empty pieces at either end give no call and add no number.
    QTest::newRow("empty pieces name nobody")
        << QStringList{} << (nul + chat + nul + nul) << QStringList{QStringLiteral("77")}
        << QStringList{u"1\t" + chat};
    // Pieces numbered 8 and 9; the chat after the repeated 97 8 is not delivered again.
    QTest::newRow("numbered, one sent twice")
        << QStringList{}
        << (u"97\t8" + nul + chat + nul + u"97\t9" + nul + u"07\t5" + nul + u"97\t8" + nul + chat
            + nul)
        << QStringList{QStringLiteral("77"), QStringLiteral("5")}
        << QStringList{u"1\t" + chat, QStringLiteral("2\t07\t5")};
}

void tst_WebApiClient::visitorMessagesReachTheirSlot()
{
    QFETCH(QStringList, known);
    QFETCH(QString, answer);
    QFETCH(QStringList, numbersAfter);
    QFETCH(QStringList, calls);
    m_visitors.numbers = known;
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    // Web answers are UTF-8, unlike the GBK relay data.
    m_server->enqueueReply({200, answer.toUtf8()});
    sendAndWait(1);
    QTRY_COMPARE(m_visitors.calls.size(), calls.size());
    QCOMPARE(m_visitors.numbers, numbersAfter);
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QCOMPARE(QString::number(m_visitors.calls[i].first) + u'\t' + m_visitors.calls[i].second,
                 calls[i]);
    }
}

// The console confirms numbered messages with its next request, which goes at once; a message
// the service sends again because that confirmation was lost shows only once.
void tst_WebApiClient::numberedMessagesAreConfirmed()
{
    const QChar nul(0);
    const QByteArray answer = (u"97\t41" + nul + u"03\t0\tA\t77" + nul + u"97\t42" + nul
                               + u"03\t0\tB\t77" + nul)
                                  .toUtf8();
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    m_server->enqueueReply({200, answer});
    m_server->enqueueReply({500, {}}); // the confirmation is lost on the way
    m_server->enqueueReply({200, answer});
    m_server->enqueueReply({200, {}});
    sendAndWait(1);
    // The first request already carries the delivery header, ending in 0 because nothing has been
    // confirmed yet.
    const QByteArray first = m_server->requests().first().header("Pelora_Delivery");
    QVERIFY(first.startsWith('c'));
    QVERIFY(first.endsWith(" 0"));
    QTRY_COMPARE(m_visitors.calls.size(), 2);
    // This numbered answer leaves the body queued, so the next tick sends it again carrying the
    // confirmation.
    QCOMPARE(bodies(*m_client), QStringList{QStringLiteral("utype=user&token=04")});
    // Requests 2 to 4 all carry 42 in place of the first header's final 0. Neither the 500 answer,
    // nor the repeated batch, nor the empty answer changes that number or adds a call.
    for (int request = 2; request <= 4; ++request) {
        m_client->Timer2_Timer();
        QTRY_COMPARE(m_server->requests().size(), request);
        QCOMPARE(m_server->requests().last().header("Pelora_Delivery"), first.chopped(1) + "42");
        // Waits for each answer before the next tick.
        QTRY_VERIFY(!m_client->PendingRequest()
                    || m_client->PendingRequest()->readyState() == WebRequest::Complete);
    }
    QCOMPARE(m_visitors.calls.size(), 2);
    QCOMPARE(m_visitors.calls[1].second, QStringLiteral("03\t0\tB\t77"));
    QTRY_VERIFY(m_client->RequestQueue().isEmpty());
}

void tst_WebApiClient::answerFraming_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("framing");
    QTest::addColumn<QString>("text");

    // Each payload is sent with Content-Length, chunked and close-delimited framing. The 10 MB
    // body is wrapped so that it still reads as a chat for visitor 9.
    const QByteArray chinese = QStringLiteral("03\t0\t客服您好\t9").toUtf8();
    QByteArray huge(10 * 1024 * 1024, 'x');
    huge.prepend("03\t0\t");
    huge.append("\t9");
    // Invalid UTF-8 is expected to decode exactly as QString::fromUtf8 does, length included.
    const QByteArray invalid = QByteArray("03\t0\t") + "\xff\xfe\xc3" + "\t9";
    for (const auto &[name, framing] :
         {std::pair{"length", HttpTestServer::Framing::ContentLength},
          std::pair{"chunked", HttpTestServer::Framing::Chunked},
          std::pair{"close", HttpTestServer::Framing::CloseDelimited}}) {
        QTest::addRow("utf-8, %s", name) << chinese << int(framing) << QString::fromUtf8(chinese);
        QTest::addRow("10 MB, %s", name) << huge << int(framing) << QString::fromUtf8(huge);
    }
    QTest::newRow("not utf-8") << invalid << int(HttpTestServer::Framing::ContentLength)
                               << QString::fromUtf8(invalid);
}

void tst_WebApiClient::answerFraming()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, framing);
    QFETCH(QString, text);
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    m_server->enqueueReply({200, bytes, HttpTestServer::Framing(framing)});
    sendAndWait(1);
    // A 20 s timeout leaves room for the 10 MB rows.
    QTRY_COMPARE_WITH_TIMEOUT(m_visitors.calls.size(), 1, 20000);
    // Sizes are compared first, so a mismatch reports two lengths rather than printing megabytes
    // of text.
    QCOMPARE(m_visitors.calls.first().second.size(), text.size());
    QVERIFY(m_visitors.calls.first().second == text);
    QCOMPARE(m_visitors.numbers, QStringList{QStringLiteral("9")});
    QVERIFY(m_client->RequestQueue().isEmpty());
}

void tst_WebApiClient::loginAnswerGoesToTheHandler_data()
{
    QTest::addColumn<bool>("endedEarly");
    QTest::newRow("done") << false;
    QTest::newRow("ended early") << true;
}

void tst_WebApiClient::loginAnswerGoesToTheHandler()
{
    QFETCH(bool, endedEarly);
    m_answers.outcome = endedEarly ? WebAnswerHandler::LoginOutcome::EndedEarly
                                   : WebAnswerHandler::LoginOutcome::Done;
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=01\t2817"));
    // The 01 answer's TAB-split fields go to loginAnswer unchanged.
    m_server->enqueueReply({200, QStringLiteral("01\t10086\t小王").toUtf8()});
    sendAndWait(1);
    QTRY_COMPARE(m_answers.logins.size(), 1);
    QCOMPARE(m_answers.logins.first(),
             (QStringList{QStringLiteral("01"), QStringLiteral("10086"), QStringLiteral("小王")}));
    QVERIFY(m_client->RequestQueue().isEmpty());
    // Either way the body is removed. Done finishes the request at 100 ms, while EndedEarly keeps
    // it pending at 5000 ms.
    QCOMPARE(m_client->PendingRequest() != nullptr, endedEarly);
    QCOMPARE(m_client->Timer2.interval(), endedEarly ? 5000 : 100);
    QVERIFY(m_visitors.calls.isEmpty());
}

void tst_WebApiClient::logoutAnswerKeepsTheQueue()
{
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=88"));
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    // The 88 answer counts one logout and removes only the body it answered.
    m_server->enqueueReply({200, "88"});
    sendAndWait(1);
    QTRY_COMPARE(m_answers.logouts, 1);
    QCOMPARE(bodies(*m_client), QStringList{QStringLiteral("utype=user&token=04")});
}

void tst_WebApiClient::lateSecondAnswerRemovesOnlyItsOwnBody()
{
    const QString first = QStringLiteral("utype=user&token=msg.1.77\t03\t-1\tfirst");
    const QString second = QStringLiteral("utype=user&token=msg.1.77\t03\t-1\tsecond");
    m_client->EnqueueRequest(first);
    m_client->EnqueueRequest(second);
    sendAndWait(1); // first body, no answer yet
    sendAndWait(2); // 5 s later: the same body again
    // The resend repeats first because first is still unanswered.
    QCOMPARE(m_server->requests().at(1).body, first.toUtf8());

    // Answering request 0 removes first, which leaves second at the head of the queue.
    m_server->answer(0, {200, {}});
    QTRY_COMPARE(bodies(*m_client), QStringList{second});
    sendAndWait(3); // the second body goes out
    QCOMPARE(m_server->requests().at(2).body, second.toUtf8());

    // The late answer to the first body's resend is still handled, and leaves the
    // unanswered second body queued.
    m_server->answer(1, {200, "05\tx\t77"});
    // The resend's answer still delivers its 05 to visitor 77, but second stays queued because
    // that answer belongs to first.
    QTRY_COMPARE(m_visitors.calls.size(), 1);
    QCOMPARE(bodies(*m_client), QStringList{second});

    m_server->answer(2, {200, {}});
    QTRY_VERIFY(m_client->RequestQueue().isEmpty());
}

void tst_WebApiClient::unreachableHostKeepsRetrying()
{
    // Takes a free port and closes it again, so every connect is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    m_client->setWebHost(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=20\tname"));
    // Each tick's request completes with status 0, and the interval stays 5000 ms with the body
    // still queued.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_client->Timer2_Timer();
        const WebRequest *request = m_client->PendingRequest();
        QVERIFY(request);
        QTRY_COMPARE(request->readyState(), int(WebRequest::Complete));
        QCOMPARE(request->status(), 0);
        QCOMPARE(m_client->Timer2.interval(), 5000);
        QCOMPARE(bodies(*m_client), QStringList{QStringLiteral("utype=user&token=20\tname")});
    }
}

void tst_WebApiClient::httpsWebHost()
{
    // The same flow over TLS, with the client given the configuration from testClientTls.
    HttpTestServer secure(testServerTls());
    QVERIFY(secure.listen());
    m_client->setWebHost(secure.baseUrl());
    m_client->setSslConfiguration(testClientTls());
    m_client->EnqueueRequest(QStringLiteral("utype=user&token=04"));
    secure.enqueueReply({200, "03\t0\thi\t42"});
    m_client->Timer2_Timer();
    QTRY_COMPARE(secure.requests().size(), 1);
    QCOMPARE(secure.requests().first().requestLine, QByteArray("POST //api/getdata.php HTTP/1.1"));
    QTRY_COMPARE(m_visitors.calls.size(), 1);
    QCOMPARE(m_visitors.numbers, QStringList{QStringLiteral("42")});
}

void tst_WebApiClient::pollQueuesOnlyWhenIdle()
{
    // With a 10 s interval, one tick queues a single 04 poll, runs one expiry pass and leaves the
    // timer active at that interval.
    m_client->Timer_Update.setInterval(10000);
    m_client->Timer_Update_Timer();
    QCOMPARE(bodies(*m_client), QStringList{QStringLiteral("utype=user&token=04")});
    QCOMPARE(m_visitors.expireRuns, 1);
    QVERIFY(m_client->Timer_Update.isActive());
    QCOMPARE(m_client->Timer_Update.interval(), 10000);

    // The poll is still queued, so a second tick runs expiry again but adds no second poll.
    m_client->Timer_Update_Timer();
    QCOMPARE(m_client->RequestQueue().size(), 1);
    QCOMPARE(m_visitors.expireRuns, 2);
}

QTEST_GUILESS_MAIN(tst_WebApiClient)
#include "tst_webapiclient.moc"
