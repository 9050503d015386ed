// Strangers on the wire: beside the real service, the real console and a visitor in a real
// browser engine, an attacker speaks the service's own protocols. Each test asserts that the
// attacker is refused and that the operator and the visitor still get everything.
#include "dialog/frmdialog.h"
#include "e2e/browser.h"
#include "e2e/desk.h"
#include "e2e/serviceprocess.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace {
constexpr int Deadline = 60000;
// How long a refused message is given to show up where it must not.
constexpr int Grace = 1500;

QString script(const char *text)
{
    return QString::fromUtf8(text);
}

// An HTTP client that knows an operator's public number and nothing else.
class HttpAttacker
{
public:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };

    Answer send(const QString &address, const QByteArray &body, const QByteArray &userId = {})
    {
        QNetworkRequest request{QUrl(address)};
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        if (!userId.isEmpty())
            request.setRawHeader(QByteArrayLiteral("Pelora_UserID"), userId);
        QNetworkReply *reply = body.isNull() ? m_network.get(request)
                                             : m_network.post(request, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(20000);
        const Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                            reply->readAll()};
        reply->deleteLater();
        return answer;
    }

private:
    QNetworkAccessManager m_network;
};

// A WebSocket peer on the visitors' door, keeping every frame it is sent.
class SocketAttacker
{
public:
    explicit SocketAttacker(quint16 httpPort)
        : m_frames(&m_socket, &QWebSocket::textMessageReceived)
    {
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(httpPort)));
        connected.wait(20000);
    }
    // Sends "hello" and returns the service's answer, split at TABs.
    QStringList hello(const QString &fields)
    {
        m_socket.sendTextMessage(QStringLiteral("hello\t") + fields);
        if (m_frames.isEmpty() && !m_frames.wait(20000))
            return {};
        return m_frames.first().first().toString().split(u'\t');
    }
    void send(const QString &frame) { m_socket.sendTextMessage(frame); }
    QString received() const
    {
        QStringList texts;
        for (const QList<QVariant> &frame : m_frames)
            texts.append(frame.first().toString());
        return texts.join(u'\n');
    }

private:
    QWebSocket m_socket;
    QSignalSpy m_frames;
};

QString visitorNumber(Browser &browser, const QString &operatorId)
{
    return browser.run(QStringLiteral("localStorage.getItem('pelora_visitor_%1')").arg(operatorId))
        .toString();
}

QString pageLog(Browser &browser)
{
    return browser.run(script("document.querySelector('[data-pelora=log]').innerText")).toString();
}

// The visitor types into the page and sends.
void visitorSays(Browser &browser, const QString &text)
{
    browser.run(QStringLiteral("document.querySelector('[data-pelora=input]').value = '%1';"
                               "document.querySelector('[data-pelora=send]').click()")
                    .arg(text));
}

// The real service, the console online over the relay, and one visitor's page in its list.
struct RelayConversation
{
    ServiceProcess service;
    std::unique_ptr<Desk> desk;
    Browser browser;
    QString operatorId;
    QString number;

    // False, with a warning, when a step did not come about.
    bool open()
    {
        if (!service.start())
            return false;
        desk = std::make_unique<Desk>(service.webHost(), service.relayPort());
        Console &console = desk->console();
        if (!desk->load()
            || !QTest::qWaitFor(
                [&] { return console.session().ConnectMode == QStringLiteral("SERVER"); },
                Deadline)) {
            qWarning("the console did not come online over the relay");
            return false;
        }
        operatorId = console.session().OperatorId;
        if (!browser.load(service.demoPage() + QStringLiteral("?id=") + operatorId)
            || !QTest::qWaitFor([&] { return console.visitorList().count() == 1; }, Deadline)) {
            qWarning("the visitor did not show up in the console's list");
            return false;
        }
        number = visitorNumber(browser, operatorId);
        return true;
    }
};
} // namespace

class tst_E2eAccess : public QObject
{
    Q_OBJECT

private slots:
    void webApiNeedsTheOperatorsSession();
    void relayHearsOnlyItsRegisteredConsole();
    void visitorNumberClaimsNothing();
    void operatorMarkupRunsNothing();
    void restartedConsoleKeepsItsAccount();
};

// WEB mode: the console polls. The attacker polls, writes, renames and logs out in the
// operator's name with the operator's number; none of it is taken.
void tst_E2eAccess::webApiNeedsTheOperatorsSession()
{
    ServiceProcess service;
    QVERIFY(service.start());
    quint16 nobody = 0;
    {
        QTcpServer probe; // closed again: nobody listens on the relay port the console tries
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        nobody = probe.serverPort();
    }
    Desk desk(service.webHost(), nobody);
    QVERIFY(desk.load());
    Console &console = desk.console();
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, QStringLiteral("WEB"), Deadline);
    const QByteArray operatorId = console.session().OperatorId.toUtf8();
    const QString api = service.webHost() + QStringLiteral("api/getdata.php");

    // The attacker polls far faster than the console while a visitor arrives.
    HttpAttacker attacker;
    QStringList stolen;
    Browser browser;
    browser.page().load(
        QUrl(service.demoPage() + QStringLiteral("?id=") + QString::fromUtf8(operatorId)));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const HttpAttacker::Answer poll = attacker.send(api, "utype=user&token=04", operatorId);
            if (!poll.body.isEmpty())
                stolen.append(QString::fromUtf8(poll.body));
            return console.visitorList().count() == 1;
        },
        Deadline));
    QCOMPARE(stolen, QStringList());
    const QString number = visitorNumber(browser, QString::fromUtf8(operatorId));
    QVERIFY(!number.isEmpty());

    // Writing, renaming and logging out in the operator's name.
    for (const QByteArray &body : {QByteArray("utype=user&token=msg." + operatorId + '.'
                                              + number.toUtf8() + "\t03\t-1\t冒充客服"),
                                   QByteArray("utype=user&token=20\t冒充的名字\t\t\t\t\t\t"),
                                   QByteArray("utype=user&token=88")}) {
        QCOMPARE(attacker.send(api, body, operatorId).body, QByteArray());
    }

    // The operator is still online under the own name, and the conversation is the operator's.
    SocketAttacker onlooker(service.httpPort());
    const QStringList hello = onlooker.hello(QString::fromUtf8(operatorId));
    QCOMPARE(hello.value(2), QStringLiteral("1"));
    QVERIFY(hello.value(3) != QStringLiteral("冒充的名字"));
    QPointer<frmDialog> dialog = desk.openFromList(number);
    QVERIFY(dialog);
    Desk::type(*dialog, QStringLiteral("真正的客服"));
    QTRY_VERIFY_WITH_TIMEOUT(pageLog(browser).contains(QStringLiteral("真正的客服")), Deadline);
    QVERIFY(!pageLog(browser).contains(QStringLiteral("冒充客服")));
    visitorSays(browser, QStringLiteral("访客的问题"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(QStringLiteral("访客的问题")),
                             Deadline);
}

// SERVER mode: a second peer on the relay registers in the operator's name, with no secret and
// with a made-up one, and writes to the visitor without registering at all.
void tst_E2eAccess::relayHearsOnlyItsRegisteredConsole()
{
    RelayConversation talk;
    QVERIFY(talk.open());
    const QString &operatorId = talk.operatorId;
    const QString &number = talk.number;
    Browser &browser = talk.browser;

    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, talk.service.relayPort());
    QVERIFY(stranger.waitForConnected(20000));
    stranger.write("03\t-1\t冒充客服一\t" + number.toUtf8());
    stranger.write(QByteArray("\0", 1));
    stranger.flush();
    QTest::qWait(200);
    stranger.write("99\t1\t" + operatorId.toUtf8());
    stranger.flush();
    QTest::qWait(200);
    stranger.write("99\t1\t" + operatorId.toUtf8() + '\t' + QByteArray(64, '0'));
    stranger.flush();
    QTest::qWait(200);
    stranger.write("03\t-1\t冒充客服二\t" + number.toUtf8());
    stranger.flush();

    // The visitor's words still reach the console, and only the console's words the visitor.
    QPointer<frmDialog> dialog = talk.desk->openFromList(number);
    QVERIFY(dialog);
    visitorSays(browser, QStringLiteral("访客的问题"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(QStringLiteral("访客的问题")),
                             Deadline);
    Desk::type(*dialog, QStringLiteral("真正的客服"));
    QTRY_VERIFY_WITH_TIMEOUT(pageLog(browser).contains(QStringLiteral("真正的客服")), Deadline);
    QVERIFY(!pageLog(browser).contains(QStringLiteral("冒充客服")));
    QTest::qWait(Grace);
    QCOMPARE(stranger.bytesAvailable(), 0);
}

// A page that names another visitor's number, with no token or a made-up one, becomes a new
// visitor: it neither hears the operator's answers nor speaks in the victim's name.
void tst_E2eAccess::visitorNumberClaimsNothing()
{
    RelayConversation talk;
    QVERIFY(talk.open());
    const QString &operatorId = talk.operatorId;
    const QString &number = talk.number;
    Browser &victim = talk.browser;
    QPointer<frmDialog> dialog = talk.desk->openFromList(number);
    QVERIFY(dialog);

    SocketAttacker bare(talk.service.httpPort());
    SocketAttacker guessing(talk.service.httpPort());
    for (SocketAttacker *attacker : {&bare, &guessing}) {
        const QString claim = operatorId + u'\t' + number
                              + (attacker == &guessing ? u'\t' + QString(64, u'a') : QString());
        const QStringList hello = attacker->hello(claim);
        QVERIFY(!hello.value(1).isEmpty());
        QVERIFY(hello.value(1) != number);
        attacker->send(QStringLiteral("03\t冒充访客"));
    }

    Desk::type(*dialog, QStringLiteral("给访客的回复"));
    QTRY_VERIFY_WITH_TIMEOUT(pageLog(victim).contains(QStringLiteral("给访客的回复")), Deadline);
    visitorSays(victim, QStringLiteral("真正的访客"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(QStringLiteral("真正的访客")),
                             Deadline);
    QVERIFY(!Desk::transcript(*dialog).contains(QStringLiteral("冒充访客")));
    QVERIFY(!bare.received().contains(QStringLiteral("给访客的回复")));
    QVERIFY(!guessing.received().contains(QStringLiteral("给访客的回复")));

    // The victim's own browser comes back to its own conversation.
    QVERIFY(victim.load(talk.service.demoPage() + QStringLiteral("?id=") + operatorId));
    QTRY_VERIFY_WITH_TIMEOUT(victim.run(script("window.Pelora && window.Pelora.state.visitorNo"))
                                     .toString()
                                 == number,
                             Deadline);
}

// What the page shows of the operator's HTML: styled text, line breaks, the service's own
// pictures and links; nothing that runs, nothing from elsewhere.
void tst_E2eAccess::operatorMarkupRunsNothing()
{
    RelayConversation talk;
    QVERIFY(talk.open());
    Console &console = talk.desk->console();
    const QString &number = talk.number;
    Browser &browser = talk.browser;
    const QString host = talk.service.webHost();

    console.router().SendToVisitor(
        number,
        QStringLiteral(
            "03\t-1\t<img src=x onerror=\"window.ran=1\">"
            "<span style=\"color:#FF0000\">红色的字</span><br />"
            "<img src=\"%1images/smiley/1.gif\">"
            "<img src=\"http://elsewhere.example/track.gif\">"
            "<a href=\"javascript:window.ran=2\">坏链接</a>"
            "<a href=\"%1peloradata/upload/file/0123456789abcdef0123456789abcdef.zip\">文件</a>"
            "<script>window.ran=3</script><svg onload=\"window.ran=4\"></svg>")
            .arg(host));
    QTRY_VERIFY_WITH_TIMEOUT(pageLog(browser).contains(QStringLiteral("红色的字")), Deadline);
    QTest::qWait(Grace);
    QCOMPARE(browser.run(script("String(window.ran)")).toString(), QStringLiteral("undefined"));
    const QString shown = browser
                              .run(script(
                                  "(function(){var log=document.querySelector('[data-pelora=log]');"
                                  "var last=log.lastElementChild.lastElementChild;"
                                  "return last.innerHTML;})()"))
                              .toString();
    QVERIFY2(shown.contains(QStringLiteral("<span style=\"color:#FF0000\">红色的字</span><br>")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("<img src=\"%1images/smiley/1.gif\">").arg(host)),
             qPrintable(shown));
    QVERIFY2(shown.contains(host + QStringLiteral("peloradata/upload/file/")), qPrintable(shown));
    for (const char *gone : {"elsewhere.example", "javascript:", "onerror", "<script", "<svg"})
        QVERIFY2(!shown.contains(QLatin1String(gone)), qPrintable(shown));
}

// No key file: each start makes a new key, and the machine brings back the account and its key.
// The snippet on the website, made for the first start's number, reaches every later start,
// and the visitor's browser stays the same visitor.
void tst_E2eAccess::restartedConsoleKeepsItsAccount()
{
    ServiceProcess service;
    QVERIFY(service.start());
    Browser browser;
    QString operatorId;
    QString accountKey;
    QString number;
    for (int start = 0; start < 4; ++start) {
        Desk desk(service.webHost(), service.relayPort());
        Console &console = desk.console();
        console.identity().AdapterAddress = QStringLiteral("02-50-4C-52-41-01");
        console.identity().VolumeSerial = QStringLiteral("1A2B-3C4D");
        QVERIFY(desk.load());
        QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, QStringLiteral("SERVER"), Deadline);
        if (start == 0) {
            operatorId = console.session().OperatorId;
            accountKey = console.identity().AccountKey;
        }
        QCOMPARE(console.session().OperatorId, operatorId);
        QCOMPARE(console.identity().AccountKey, accountKey);

        QVERIFY(browser.load(service.demoPage() + QStringLiteral("?id=") + operatorId));
        QTRY_COMPARE_WITH_TIMEOUT(console.visitorList().count(), 1, Deadline);
        if (start == 0)
            number = visitorNumber(browser, operatorId);
        QCOMPARE(visitorNumber(browser, operatorId), number);
        QVERIFY(console.visitors().find(number) > 0);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_E2eAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_access.moc"
