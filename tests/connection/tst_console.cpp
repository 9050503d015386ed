/*
 * Runs Qt Test cases against a Console wired to a scripted web API (HttpTestServer) and a scripted
 * relay (RelayTestServer) on loopback, with windows replaced by RecordingConsoleUi and dialogs by
 * ScriptedDialogs. Fixture builds one console over temporary home and current folders. Most tests
 * call loadAndHold, which stops the console's timers so the test ticks them itself:
 * Timer_PostRepeat_Timer queues the login body, and Timer2_Timer sends the head of the request
 * queue. wholeRun instead leaves the real timers running and answers through a responder.
 */
#include "connection/console.h"
#include "connection/webrequest.h"
#include "httptestserver.h"
#include "platform/gbk.h"
#include "platform/scripteddialogs.h"
#include "recordingconsoleui.h"
#include "relaytestserver.h"
#include "startup/inis.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Every login body starts with this, as loginBodyOnTheWire checks field by field.
const QString LoginToken = QStringLiteral("utype=user&token=01");

// The probe listens on port 0, reads the port the system gave it and frees it when destroyed, so
// the console can bind that port.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The QFile is closed when it goes out of scope, so the whole file is on disk before the
    // console reads it.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A login answer: fields 0 to 12, and 13 when an upgrade note is given.
QByteArray loginAnswer(const QString &mode,
                       const QString &name = QStringLiteral("小王"),
                       const QString &port = QStringLiteral("2817"),
                       const QString &key = {},
                       const QString &note = {})
{
    // Field order: 0 "01", 1 operator id, 2 name, 3 console address, 4 port, 5 mode, 6 key, 7 to
    // 12 the six profile values, 13 the note. Appending "\t\tsecret" afterwards leaves field 13
    // empty and puts the secret in field 14.
    QStringList fields{QStringLiteral("01"),
                       QStringLiteral("10086"),
                       name,
                       QStringLiteral("203.0.113.9"),
                       port,
                       mode,
                       key,
                       QStringLiteral("男"),
                       QStringLiteral("北京 海淀"),
                       QStringLiteral("010-1234"),
                       QStringLiteral("w@example.test"),
                       QStringLiteral("12345"),
                       QStringLiteral("竭诚服务")};
    if (!note.isEmpty())
        fields.append(note);
    return fields.join(u'\t').toUtf8();
}

// One console over a temporary program folder, a scripted web API and a scripted relay.
struct Fixture
{
    explicit Fixture(bool withServerXml = true)
    {
        web.listen();
        relay.listen();
        settings.Port = freePort();
        if (withServerXml) {
            writeFile(
                cwd.filePath(QStringLiteral("server.xml")),
                "<?xml version=\"1.0\" encoding=\"gb2312\"?><root><server domain=\"127.0.0.1\""
                " port=\""
                    + QByteArray::number(relay.port()) + "\"/></root>");
        }
    }

    void make()
    {
        // Built on each call, so a test can set webHost, relayHost or relayPort after construction
        // and before make().
        ConsoleSetup setup;
        setup.program = {home.path(),
                         QStringLiteral("pelora"),
                         home.filePath(QStringLiteral("pelora")),
                         webHost.isEmpty() ? web.baseUrl() : webHost,
                         {}};
        setup.currentFolder = cwd.path();
        setup.defaultRelayHost = relayHost;
        setup.defaultRelayPort = relayPort == 0 ? relay.port() : relayPort;
        setup.listenAddress = QHostAddress::LocalHost;
        // The first view callback counts into closed and the second into ended; tests compare
        // these to see the program close and end exactly once.
        console = std::make_unique<Console>(setup,
                                            settings,
                                            ConsoleViews{ui,
                                                         dialogs,
                                                         player,
                                                         {[this] { ++closed; },
                                                          [this] { ++ended; }}});
    }

    // Loads and stops the automatic timers, so that the test ticks by itself.
    bool loadAndHold()
    {
        make();
        // load() reports whether the program goes on; portTakenAndCancel shows it returns false
        // when the port dialog is cancelled.
        const bool goOn = console->load();
        console->webApi().Timer2.stop();
        console->connection().Timer_PostRepeat.stop();
        return goOn;
    }

    // One login round: queue the login, send it, let the answer be handled.
    void login(const QByteArray &answer)
    {
        // The tick queues the login; the reply is queued before sending so the server answers at
        // once. An empty request queue afterwards means the answer has been handled.
        console->connection().Timer_PostRepeat_Timer();
        web.enqueueReply({200, answer});
        const qsizetype before = web.requests().size();
        console->webApi().Timer2_Timer();
        QTRY_COMPARE(web.requests().size(), before + 1);
        QTRY_VERIFY(console->webApi().RequestQueue().isEmpty());
    }

    QString webHost;                                 // empty: the scripted web API
    QString relayHost = QStringLiteral("127.0.0.1"); // empty: the console's own default
    quint16 relayPort = 0;                           // 0: the scripted relay
    QString iniPath() const { return home.filePath(QStringLiteral("Setting.ini")); }

    QTemporaryDir home;
    QTemporaryDir cwd;
    HttpTestServer web;
    RelayTestServer relay;
    AppSettings settings;
    RecordingConsoleUi ui;
    ScriptedDialogs dialogs;
    SilentPlayer player;
    int closed = 0;
    int ended = 0;
    std::unique_ptr<Console> console;
};
} // namespace

class tst_Console final : public QObject
{
    Q_OBJECT

private slots:
    void loginBodyOnTheWire_data();
    void loginBodyOnTheWire();
    void relayEndpointFromServerXml_data();
    void relayEndpointFromServerXml();
    void relayBesideWebHost();
    void loginRepeat();
    void operatorHeaderOnlyAfterLogin();
    void modes_data();
    void modes();
    void answerFields();
    void incompleteAnswers_data();
    void incompleteAnswers();
    void upgradeOffer_data();
    void upgradeOffer();
    void sessionSecretAndUploadLimitFromTheLoginAnswer_data();
    void sessionSecretAndUploadLimitFromTheLoginAnswer();
    void portTakenAndCancel();
    void visitorConnectionBeforeLogin_data();
    void visitorConnectionBeforeLogin();
    void manualRetry();
    void keyImportLogsInAgain();
    void routingFrames_data();
    void routingFrames();
    void unreachableWebHostRetriesQuietly();
    void twoConsolesSideBySide();
    void logoutAnsweredTwiceEndsOnce();
    void wholeRun_data();
    void wholeRun();
};

// Two rows: server.xml plus a key file, or neither, so a new key is made and the default relay is
// used.
void tst_Console::loginBodyOnTheWire_data()
{
    QTest::addColumn<bool>("serverXml");
    QTest::addColumn<QByteArray>("keyFile");
    QTest::newRow("server.xml, key file") << true << QByteArray("abc\r\ndef\r\n");
    QTest::newRow("default relay, new key") << false << QByteArray();
}

void tst_Console::loginBodyOnTheWire()
{
    QFETCH(bool, serverXml);
    QFETCH(QByteArray, keyFile);
    Fixture f(serverXml);
    if (!keyFile.isEmpty())
        writeFile(f.home.filePath(QStringLiteral("key.plr")), keyFile);
    QVERIFY(f.loadAndHold());
    QCOMPARE(f.ui.statusTexts.first(), QStringLiteral("正在获取账号信息..."));
    QCOMPARE(f.console->webApi().ApiPath(), QStringLiteral("/api/getdata.php"));
    // Waits until the relay is reachable so that RelayEndpoint has been filled before it is
    // compared.
    QTRY_VERIFY(f.console->relay().CanToServer());

    const Identity &identity = f.console->identity();
    if (keyFile.isEmpty())
        QCOMPARE(identity.AccountKey.size(), 255);
    else
        QCOMPARE(identity.AccountKey, QStringLiteral("abc\r\ndef"));
    const QString relayTail = serverXml ? u"\t127.0.0.1\t" + QString::number(f.relay.port())
                                        : QString();
    QCOMPARE(f.console->session().RelayEndpoint, relayTail);

    f.console->connection().Timer_PostRepeat_Timer();
    f.console->webApi().Timer2_Timer();
    QTRY_COMPARE(f.web.requests().size(), 1);
    QVERIFY(!identity.AdapterAddress.isEmpty());
    const QString expected = LoginToken + u'\t' + QString::number(f.settings.Port) + u'\t'
                             + identity.AdapterAddress + u'\t' + identity.VolumeSerial + u'\t'
                             + identity.AccountKey + u"\t1.0.0" + relayTail;
    QCOMPARE(QString::fromUtf8(f.web.requests().first().body), expected);
    // The doubled slash comes from the base URL's trailing '/' followed by the path's leading '/'.
    QCOMPARE(f.web.requests().first().requestLine, QByteArray("POST //api/getdata.php HTTP/1.1"));
}

void tst_Console::relayEndpointFromServerXml_data()
{
    QTest::addColumn<QByteArray>("serverXml"); // %1 stands for the file relay's port
    QTest::addColumn<bool>("taken");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";
    // Only this row names a usable relay; each of the rows after it breaks one requirement: the
    // file, the XML, the root element, the domain attribute, or a numeric port.
    QTest::newRow("root/server")
        << head + "<root><other/><server domain=\"127.0.0.1\" port=\"%1\"/></root>" << true;
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("not XML") << QByteArray("<root><server domain=") << false;
    QTest::newRow("other root") << head + "<top><server domain=\"127.0.0.1\" port=\"%1\"/></top>"
                                << false;
    QTest::newRow("no domain") << head + "<root><server port=\"%1\"/></root>" << false;
    QTest::newRow("port not a number")
        << head + "<root><server domain=\"127.0.0.1\" port=\"17x\"/></root>" << false;
}

// A usable server.xml names the relay and ends the login body; anything else leaves the
// default relay and an empty tail.
void tst_Console::relayEndpointFromServerXml()
{
    QFETCH(QByteArray, serverXml);
    QFETCH(bool, taken);
    Fixture f(false);
    RelayTestServer fileRelay;
    QVERIFY(fileRelay.listen());
    if (!serverXml.isEmpty()) {
        writeFile(f.cwd.filePath(QStringLiteral("server.xml")),
                  serverXml.replace("%1", QByteArray::number(fileRelay.port())));
    }
    QVERIFY(f.loadAndHold());
    QTRY_VERIFY(f.console->relay().CanToServer());
    // Exactly one of the two relays gets the console's connection; which one shows whether
    // server.xml was taken.
    QTRY_COMPARE(fileRelay.connectionCount() + f.relay.connectionCount(), 1);
    QCOMPARE(fileRelay.connectionCount(), taken ? 1 : 0);
    QCOMPARE(f.relay.connectionCount(), taken ? 0 : 1);
    QCOMPARE(f.console->session().RelayEndpoint,
             taken ? u"\t127.0.0.1\t" + QString::number(fileRelay.port()) : QString());
}

// Without server.xml the relay is looked for on the web host's machine, not on a built-in one.
void tst_Console::relayBesideWebHost()
{
    Fixture f(false);
    RelayTestServer other;
    QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    f.webHost = QStringLiteral("http://127.0.0.2:%1/").arg(f.web.port());
    f.relayHost.clear();
    f.relayPort = other.port();
    QVERIFY(f.loadAndHold());
    QTRY_COMPARE(other.connectionCount(), 1);
}

void tst_Console::loginRepeat()
{
    Fixture f;
    f.make();
    QVERIFY(f.console->load());
    QTimer &repeat = f.console->connection().Timer_PostRepeat;
    f.console->webApi().Timer2.stop();
    QVERIFY(repeat.isActive());
    // After load the repeat ticks every second; the first tick below queues a login and slows it
    // to three seconds.
    QCOMPARE(repeat.interval(), 1000);
    repeat.stop();

    f.console->connection().Timer_PostRepeat_Timer();
    QCOMPARE(repeat.interval(), 3000);
    QCOMPARE(f.console->webApi().RequestQueue().size(), 1);
    f.console->webApi().Timer2_Timer(); // sent, no answer: pending
    QTRY_COMPARE(f.web.requests().size(), 1);
    f.console->connection().Timer_PostRepeat_Timer();
    // The sent login stays at the head of the queue until its answer is handled, so a tick while
    // it is pending adds no second login.
    QCOMPARE(f.console->webApi().RequestQueue().size(), 1);

    f.web.answer(0, {500, {}});
    QTRY_COMPARE(f.console->webApi().PendingRequest()->readyState(), int(WebRequest::Complete));
    f.console->connection().Timer_PostRepeat_Timer();
    QCOMPARE(f.console->webApi().RequestQueue().size(), 1); // still pending after a 500
}

void tst_Console::operatorHeaderOnlyAfterLogin()
{
    Fixture f;
    QVERIFY(f.loadAndHold());
    f.login(loginAnswer(QStringLiteral("00")));
    // The login request itself goes out without the operator header.
    QVERIFY(!f.web.requests().first().hasHeader("Pelora_UserID"));
    f.console->webApi().Timer_Update_Timer();
    f.web.enqueueReply({200, {}});
    f.console->webApi().Timer2_Timer();
    QTRY_COMPARE(f.web.requests().size(), 2);
    // The request queued by Timer_Update_Timer carries the operator id 10086 from the login answer
    // in the Pelora_UserID header.
    QCOMPARE(f.web.requests().at(1).body, QByteArray("utype=user&token=04"));
    QCOMPARE(f.web.requests().at(1).header("Pelora_UserID"), QByteArray("10086"));
}

void tst_Console::modes_data()
{
    QTest::addColumn<QString>("field5");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<bool>("relayUp");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("poll"); // 0: polling off
    QTest::addColumn<bool>("check");

    // Each row maps field 5 and the surroundings to the mode, the status text, the Timer_Update
    // interval (0 meaning stopped) and whether Timer_Check runs.
    QTest::newRow("P2P allowed, listener up") << "01" << false << true << "P2P"
                                              << "连接方式:P2P直连" << 10000 << true;
    QTest::newRow("P2P allowed, port was taken") << "01" << true << true << "WEB"
                                                 << "另一个副本正在运行" << 0 << false;
    QTest::newRow("no P2P, relay reached") << "00" << false << true << "SERVER"
                                           << "连接方式:服务器中转" << 10000 << false;
    QTest::newRow("no P2P, no relay") << "00" << false << false << "WEB"
                                      << "连接方式:Web定时更新" << 1000 << false;
}

void tst_Console::modes()
{
    QFETCH(QString, field5);
    QFETCH(bool, portTaken);
    QFETCH(bool, relayUp);
    QFETCH(QString, mode);
    QFETCH(QString, status);
    QFETCH(int, poll);
    QFETCH(bool, check);

    Fixture f;
    QTcpServer taken;
    if (portTaken)
        QVERIFY(taken.listen(QHostAddress::LocalHost, quint16(f.settings.Port)));
    if (!relayUp)
        f.relay.close();
    QVERIFY(f.loadAndHold());
    if (relayUp)
        QTRY_COMPARE(f.relay.connectionCount(), 1);
    else
        QTRY_COMPARE(f.console->relay().Win_Main.State(), qint16(SocketControl::StateClosed));
    QCOMPARE(f.dialogs.messages.size(), portTaken ? 1 : 0);

    f.login(loginAnswer(field5));
    QCOMPARE(f.console->session().ConnectMode, mode);
    QCOMPARE(f.ui.status(), status);
    QCOMPARE(f.console->webApi().Timer_Update.isActive(), poll != 0);
    if (poll)
        QCOMPARE(f.console->webApi().Timer_Update.interval(), poll);
    QCOMPARE(f.console->Timer_Check().isActive(), check);
    QVERIFY(!f.console->connection().Timer_PostRepeat.isActive());
    if (mode == u"SERVER")
        QTRY_COMPARE(f.relay.messages(), QStringList{QStringLiteral("99\t1\t10086")});
    else if (relayUp)
        QCOMPARE(f.relay.messages(), QStringList());

    // Only the second-copy case keeps the request pending, so no login is queued again.
    f.console->connection().Timer_PostRepeat_Timer();
    QCOMPARE(f.console->webApi().RequestQueue().isEmpty(), portTaken);
    if (portTaken) {
        QCOMPARE(f.console->session().OperatorId, QStringLiteral("10086"));
        // In the second-copy case the operator id is read but the profile is not.
        QCOMPARE(f.console->session().AccountProfile.first(), QString()); // not taken
    }
}

void tst_Console::answerFields()
{
    Fixture f;
    QVERIFY(f.loadAndHold());
    // An empty name, port 3000 and the key "new-key", with relay mode "00" and the scripted relay
    // up.
    f.login(loginAnswer(QStringLiteral("00"),
                        QString(),
                        QStringLiteral("3000"),
                        QStringLiteral("new-key")));
    const Session &session = f.console->session();
    QCOMPARE(session.OperatorId, QStringLiteral("10086"));
    // The empty name field is replaced by this fallback, which is also what the window shows.
    QCOMPARE(session.OperatorName, QStringLiteral("在线客服"));
    QCOMPARE(f.ui.names, QStringList{QStringLiteral("在线客服")});
    QCOMPARE(session.ConsoleIp, QStringLiteral("203.0.113.9"));
    QCOMPARE(f.console->identity().AccountKey, QStringLiteral("new-key"));
    QCOMPARE(session.AccountProfile,
             (QStringList{QStringLiteral("男"),
                          QStringLiteral("北京 海淀"),
                          QStringLiteral("010-1234"),
                          QStringLiteral("w@example.test"),
                          QStringLiteral("12345"),
                          QStringLiteral("竭诚服务")}));
    // The listener keeps its port; the new one is saved for the next start.
    QCOMPARE(f.console->settings().Port, 3000);
    // Index 0 of Win_Server is the listener, still bound to the port it started with.
    QCOMPARE(f.console->Win_Server().at(0)->LocalPort(), f.settings.Port);

    // An empty field 6 keeps the key.
    f.login(loginAnswer(QStringLiteral("00")));
    QCOMPARE(f.console->identity().AccountKey, QStringLiteral("new-key"));
}

void tst_Console::incompleteAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("operatorId");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<QString>("mode");

    // -1 marks rows in which the saved port must stay the fixture's port.
    const qint32 unchanged = -1;
    QTest::newRow("code only") << "01"
                               << "" << QStringList{} << unchanged << "";
    QTest::newRow("operator only") << "01\t7"
                                   << "7" << QStringList{} << unchanged << "";
    // An operator id and name, but a non-numeric port: the port is kept and no mode is chosen,
    // although field 5 is present.
    QTest::newRow("port not a number")
        << "01\t7\t小李\t1.2.3.4\t30x0\t00"
        << "7" << QStringList{QStringLiteral("小李")} << unchanged << "";
    QTest::newRow("no field 5") << "01\t7\t小李\t1.2.3.4\t3001"
                                << "7" << QStringList{QStringLiteral("小李")} << 3001 << "";
    // With the port valid and field 5 present, the mode is chosen even though the profile stops
    // after one value; with the relay closed it is WEB.
    QTest::newRow("profile cut short")
        << "01\t7\t小李\t1.2.3.4\t3001\t00\t\t女"
        << "7" << QStringList{QStringLiteral("小李")} << 3001 << "WEB";
}

void tst_Console::incompleteAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, operatorId);
    QFETCH(QStringList, names);
    QFETCH(qint32, port);
    QFETCH(QString, mode);
    Fixture f;
    // The relay is closed so that any mode chosen can only be WEB.
    f.relay.close();
    QVERIFY(f.loadAndHold());
    f.login(answer.toUtf8());
    QCOMPARE(f.console->session().OperatorId, operatorId);
    QCOMPARE(f.ui.names, names);
    QCOMPARE(f.console->settings().Port, port == -1 ? f.settings.Port : port);
    QCOMPARE(f.console->session().ConnectMode, mode);
    // The failure path: the request is over and the next body may go out at once.
    QVERIFY(!f.console->webApi().PendingRequest());
    // An interval of 100 ms means the next queued body may go out almost at once.
    QCOMPARE(f.console->webApi().Timer2.interval(), 100);
    QVERIFY(f.dialogs.messages.isEmpty());
}

void tst_Console::sessionSecretAndUploadLimitFromTheLoginAnswer_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<qint64>("limit");
    QTest::newRow("service without sessions") << QByteArray() << QString() << qint64(0);
    // "\t\tc0ffee42" ends field 12, leaves field 13 (the note) empty and puts the secret in field
    // 14.
    QTest::newRow("secret after an empty note")
        << QByteArray("\t\tc0ffee42") << "c0ffee42" << qint64(0);
    QTest::newRow("secret after a note")
        << QByteArray("\tnote\tc0ffee42") << "c0ffee42" << qint64(0);
    // A value with spaces and a colon is not taken as a secret.
    QTest::newRow("not a secret") << QByteArray("\t\ta b:c") << QString() << qint64(0);
    QTest::newRow("limit after the secret")
        << QByteArray("\t\tc0ffee42\t20971520") << "c0ffee42" << qint64(20971520);
    // The limit is field 15; surrounding spaces are accepted, while a unit, a minus sign or a
    // value too large for the number type gives 0.
    QTest::newRow("limit without a secret")
        << QByteArray("\t\t\t 1048576 ") << QString() << qint64(1048576);
    QTest::newRow("limit with a unit")
        << QByteArray("\t\tc0ffee42\t20MB") << "c0ffee42" << qint64(0);
    QTest::newRow("negative limit") << QByteArray("\t\tc0ffee42\t-5") << "c0ffee42" << qint64(0);
    QTest::newRow("limit too long to be one")
        << QByteArray("\t\tc0ffee42\t99999999999999999999") << "c0ffee42" << qint64(0);
}

void tst_Console::sessionSecretAndUploadLimitFromTheLoginAnswer()
{
    QFETCH(QByteArray, extra);
    QFETCH(QString, secret);
    QFETCH(qint64, limit);
    Fixture f;
    // With AutoUpdate 0, a note in field 13 brings up no upgrade dialog, so the dialog queue stays
    // untouched.
    f.settings.AutoUpdate = 0;
    QVERIFY(f.loadAndHold());
    f.login(loginAnswer(QStringLiteral("00")) + extra);
    QCOMPARE(f.console->session().SessionSecret, secret);
    QCOMPARE(f.console->session().UploadLimit, limit);
}

void tst_Console::upgradeOffer_data()
{
    QTest::addColumn<qint16>("autoUpdate");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("windows");
    // Columns: AutoUpdate, note, the scripted answer, whether the offer is shown, and how many
    // update windows open.
    QTest::newRow("accepted") << qint16(1) << "1.2.0 已发布" << true << true << 1;
    QTest::newRow("declined") << qint16(1) << "1.2.0 已发布" << false << true << 0;
    QTest::newRow("AutoUpdate 0") << qint16(0) << "1.2.0 已发布" << true << false << 0;
    QTest::newRow("no note") << qint16(1) << "" << true << false << 0;
}

void tst_Console::upgradeOffer()
{
    QFETCH(qint16, autoUpdate);
    QFETCH(QString, note);
    QFETCH(bool, accept);
    QFETCH(bool, asked);
    QFETCH(int, windows);
    Fixture f;
    f.settings.AutoUpdate = autoUpdate;
    QVERIFY(f.loadAndHold());
    // The answer is queued before login so that the offer, if shown, takes it.
    f.dialogs.answers.enqueue(accept ? Dialog::Answer::Ok : Dialog::Answer::Cancel);
    f.login(loginAnswer(QStringLiteral("00"), {}, QStringLiteral("2817"), {}, note));
    // Asked once the answer's handler has returned.
    QCoreApplication::processEvents();
    QCOMPARE(f.dialogs.messages.size(), asked ? 1 : 0);
    if (asked) {
        const Dialog::Message &offer = f.dialogs.messages.first();
        // The shown text is the note, a blank line and the question.
        QCOMPARE(offer.text, note + u"\r\n\r\n是否立即升级？");
        QCOMPARE(offer.title, QStringLiteral("发现最新版本"));
        QCOMPARE(offer.buttons, Dialog::Buttons::OkCancel);
    }
    QCOMPARE(f.ui.updateWindows, windows);
}

void tst_Console::portTakenAndCancel()
{
    Fixture f;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, quint16(f.settings.Port)));
    // Cancel at the port-taken dialog makes load() return false.
    f.dialogs.answers.enqueue(Dialog::Answer::Cancel);
    f.make();
    QVERIFY(!f.console->load());
    QCOMPARE(f.dialogs.messages.size(), 1);
    const Dialog::Message &message = f.dialogs.messages.first();
    QCOMPARE(message.text,
             u"本地TCP端口(" + QString::number(f.settings.Port)
                 + u")已被占用，请检查本软件是否已在运行中。\r\n单击“确定”继续运行，“取消”退出！");
    QCOMPARE(message.title, QStringLiteral("错误"));
    QCOMPARE(message.buttons, Dialog::Buttons::OkCancel);
    QVERIFY(!f.console->connection().Timer_PostRepeat.isActive());
    QVERIFY(!f.console->webApi().Timer2.isActive());
    // After the cancel, no timer runs, no Setting.ini is written and the relay is never contacted.
    QVERIFY(!QFile::exists(f.iniPath()));
    QCOMPARE(f.relay.connectionCount(), 0);
}

void tst_Console::visitorConnectionBeforeLogin_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("switches");
    QTest::newRow("visitor") << "198.51.100.7" << true;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    // An empty peer stands for the console address, read from the session at run time.
    QTest::newRow("console's own address") << "" << false;
}

void tst_Console::visitorConnectionBeforeLogin()
{
    QFETCH(QString, peer);
    QFETCH(bool, switches);
    Fixture f;
    f.relay.close();
    QVERIFY(f.loadAndHold());
    if (peer.isEmpty())
        peer = f.console->session().ConsoleIp;
    f.console->connection().visitorConnected(peer);
    // Only an outside address switches to P2P before login; loopback and the console's own address
    // leave the mode unset.
    QCOMPARE(f.console->session().ConnectMode, switches ? QStringLiteral("P2P") : QString());
    QCOMPARE(f.console->Timer_Check().isActive(), switches);
    QVERIFY(!f.console->webApi().Timer_Update.isActive());
    if (!switches)
        return;
    QCOMPARE(f.ui.status(), QStringLiteral("连接方式:P2P直连"));
    // Once a mode is chosen, another visitor changes nothing; the answer decides again.
    f.console->connection().visitorConnected(QStringLiteral("198.51.100.8"));
    QCOMPARE(f.ui.statusTexts.count(QStringLiteral("连接方式:P2P直连")), 1);
    f.login(loginAnswer(QStringLiteral("00")));
    QCOMPARE(f.console->session().ConnectMode, QStringLiteral("WEB"));
    // The login answer "00" with the relay closed sets WEB and polls every 1000 ms, overriding the
    // P2P chosen before.
    QCOMPARE(f.console->webApi().Timer_Update.interval(), 1000);
}

void tst_Console::manualRetry()
{
    Fixture f;
    f.relay.close();
    QVERIFY(f.loadAndHold());
    // Before any login answer there is no mode, so a retry queues nothing.
    f.console->connection().manualRetry(); // no mode yet: nothing
    QVERIFY(f.console->webApi().RequestQueue().isEmpty());

    f.login(loginAnswer(QStringLiteral("00")));
    QCOMPARE(f.console->session().ConnectMode, QStringLiteral("WEB"));
    f.console->connection().manualRetry();
    QCOMPARE(f.ui.status(), QStringLiteral("正在尝试P2P连接方式..."));
    QCOMPARE(f.console->webApi().RequestQueue().size(), 1);
    // In WEB mode a retry queues a fresh login body.
    QVERIFY(f.console->webApi().RequestQueue().first().body.startsWith(LoginToken));

    // In SERVER mode with the relay down, the retry reconnects the relay.
    QVERIFY(f.relay.listen());
    // The relay listens again on a new port, so the console's relay socket is pointed at it before
    // the retry.
    f.console->relay().Win_Main.setRemotePort(f.relay.port());
    f.console->session().ConnectMode = QStringLiteral("SERVER");
    f.console->connection().manualRetry();
    QCOMPARE(f.ui.status(), QStringLiteral("正在连接服务器..."));
    QTRY_VERIFY(f.console->relay().isConnected());
    QTRY_COMPARE(f.relay.messages(), QStringList{QStringLiteral("99\t1\t10086")});
}

void tst_Console::keyImportLogsInAgain()
{
    Fixture f;
    QVERIFY(f.loadAndHold());
    f.login(loginAnswer(QStringLiteral("00")));
    const QString keyPath = f.home.filePath(QStringLiteral("other.plr"));
    writeFile(keyPath, "imported-key\r\n");
    // The file dialog is scripted to return the written key file.
    f.dialogs.chosenFiles.enqueue(keyPath);
    f.console->OpenKeyFile();
    // The trailing CRLF of the file is dropped from the key.
    QCOMPARE(f.console->identity().AccountKey, QStringLiteral("imported-key"));
    QCOMPARE(f.ui.status(), QStringLiteral("正在解析特征文件..."));
    QTimer &repeat = f.console->connection().Timer_PostRepeat;
    QVERIFY(repeat.isActive());
    repeat.stop();
    f.console->connection().Timer_PostRepeat_Timer();
    // The next login carries the imported key just before the version field.
    QVERIFY(f.console->webApi().RequestQueue().last().body.contains(u"\timported-key\t1.0.0"));
}

void tst_Console::routingFrames_data()
{
    QTest::addColumn<QString>("route");
    // Routes: a visitor with its own socket, a visitor reached over the relay, a visitor reached
    // through the web API, and a number without a slot under both of the last two. Names ending in
    // "relay" keep the relay open.
    QTest::newRow("visitor's own socket") << "socket";
    QTest::newRow("relay link") << "relay";
    QTest::newRow("web API") << "web";
    QTest::newRow("no slot, relay") << "unknown relay";
    QTest::newRow("no slot, web API") << "unknown web";
}

void tst_Console::routingFrames()
{
    QFETCH(QString, route);
    Fixture f;
    const bool relayUp = route.endsWith(u"relay");
    if (!relayUp)
        f.relay.close();
    QVERIFY(f.loadAndHold());
    if (relayUp)
        QTRY_VERIFY(f.console->relay().isConnected());
    f.login(loginAnswer(QStringLiteral("00")));
    if (relayUp)
        QTRY_COMPARE(f.relay.messages(), QStringList{QStringLiteral("99\t1\t10086")});
    const qsizetype relayMessages = f.relay.messages().size();

    // Visitor 77 in slot 1; in the socket case its browser client is connected there.
    Console &console = *f.console;
    QTcpSocket client;
    if (route == u"socket") {
        // A real TCP client on the listener takes slot 1; its socket is Win_Server index 1, since
        // index 0 is the listener.
        client.connectToHost(QHostAddress::LocalHost, quint16(f.settings.Port));
        QTRY_COMPARE(console.visitors().upperBound(), qint16(1));
        QTRY_COMPARE(console.Win_Server().at(1)->State(), qint16(SocketControl::StateConnected));
        console.visitors().setVisitorNo(1, QStringLiteral("77"));
    } else if (!route.startsWith(u"unknown")) {
        // The other known routes put visitor 77 in slot 1 without a socket; the "unknown" routes
        // leave it out.
        QCOMPARE(console.visitors().append(QStringLiteral("77")), std::optional<qint16>(1));
    }

    const QString message = QStringLiteral("03\t-1\t<b>您好</b>");
    console.SendToVisitor(QStringLiteral("77"), message);
    if (route == u"socket") {
        // The client gets the message's GBK bytes and one NUL, and nothing of it goes to the relay
        // or the web queue.
        QTRY_COMPARE(client.bytesAvailable(), Gbk::encode(message).size() + 1);
        QCOMPARE(client.readAll(), Gbk::encode(message) + '\0');
        QCOMPARE(f.relay.messages().size(), relayMessages);
        QVERIFY(console.webApi().RequestQueue().isEmpty());
    } else if (relayUp) {
        // Over the relay the visitor number is appended as a last tab-separated field.
        QTRY_COMPARE(f.relay.messages().mid(relayMessages), QStringList{message + u"\t77"});
        QVERIFY(console.webApi().RequestQueue().isEmpty());
    } else {
        QCOMPARE(console.webApi().RequestQueue().size(), 1);
        // Through the web API the message goes in a body naming operator 10086 and visitor 77.
        QCOMPARE(console.webApi().RequestQueue().first().body,
                 u"utype=user&token=msg.10086.77\t" + message);
    }
    // Sending to an unknown number does not create a slot for it.
    QCOMPARE(console.visitors().upperBound(), qint16(route.startsWith(u"unknown") ? 0 : 1));
}

void tst_Console::unreachableWebHostRetriesQuietly()
{
    Fixture f;
    f.relay.close();
    QTcpServer closed;
    // Binding and then closing gives a port on which nobody listens, so every send fails to
    // connect.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    f.webHost = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    QVERIFY(f.loadAndHold());
    WebApiClient &webApi = f.console->webApi();
    // A queued body goes first, so the login queued by the next tick sits behind it.
    webApi.EnqueueRequest(QStringLiteral("utype=user&token=23"));
    f.console->connection().Timer_PostRepeat_Timer();
    for (int attempt = 0; attempt < 3; ++attempt) {
        webApi.Timer2_Timer();
        // Each failed send completes the request but leaves it at the head of the queue, so the
        // same body is retried and no second login is queued.
        QTRY_COMPARE(webApi.PendingRequest()->readyState(), int(WebRequest::Complete));
        f.console->connection().Timer_PostRepeat_Timer(); // pending: no second login
    }
    QCOMPARE(webApi.RequestQueue().size(), 2);
    QCOMPARE(webApi.RequestQueue().first().body, QStringLiteral("utype=user&token=23"));
    QVERIFY(webApi.RequestQueue().last().body.startsWith(LoginToken));
    // Failures change neither the status text nor the dialogs.
    QCOMPARE(f.ui.statusTexts, QStringList{QStringLiteral("正在获取账号信息...")});
    QVERIFY(f.dialogs.messages.isEmpty());
}

// Nothing is global: two consoles in one process keep their own state and peers.
void tst_Console::twoConsolesSideBySide()
{
    Fixture first;
    Fixture second;
    // The first console keeps its relay and gets SERVER from "00"; the second has none and gets
    // P2P from "01".
    second.relay.close();
    QVERIFY(first.loadAndHold());
    QVERIFY(second.loadAndHold());
    QTRY_VERIFY(first.console->relay().CanToServer());
    first.login(loginAnswer(QStringLiteral("00"), QStringLiteral("甲")));
    second.login(loginAnswer(QStringLiteral("01"), QStringLiteral("乙")));
    QCOMPARE(first.console->session().ConnectMode, QStringLiteral("SERVER"));
    QCOMPARE(second.console->session().ConnectMode, QStringLiteral("P2P"));
    QCOMPARE(first.ui.names, QStringList{QStringLiteral("甲")});
    QCOMPARE(second.ui.names, QStringList{QStringLiteral("乙")});
    QCOMPARE(first.web.requests().size(), 1);
    QCOMPARE(second.web.requests().size(), 1);
    // Neither home folder holds a key file, so each console makes its own key.
    QVERIFY(first.console->identity().AccountKey != second.console->identity().AccountKey);
}

void tst_Console::wholeRun_data()
{
    QTest::addColumn<QString>("field5");
    QTest::addColumn<bool>("relayUp");
    QTest::addColumn<QString>("mode");
    // Each row gives field 5, whether the relay is up, and the mode that should result.
    QTest::newRow("SERVER") << "00" << true << "SERVER";
    QTest::newRow("WEB") << "00" << false << "WEB";
    QTest::newRow("P2P") << "01" << false << "P2P";
}

// A slow service answers the resent logout as well: the program still ends once.
void tst_Console::logoutAnsweredTwiceEndsOnce()
{
    Fixture f;
    QVERIFY(f.loadAndHold());
    f.login(loginAnswer(QStringLiteral("00")));
    // Quit queues the logout; the two ticks below send it and then resend it before the first
    // answer arrives.
    f.console->Quit();
    f.web.enqueueReply({200, "88"});
    f.web.enqueueReply({200, "88"});
    const qsizetype before = f.web.requests().size();
    f.console->webApi().Timer2_Timer(); // the logout
    f.console->webApi().Timer2_Timer(); // its resend before the answer came
    QTRY_COMPARE(f.web.requests().size(), before + 2);
    QTRY_COMPARE(f.ended, 1);
    QTRY_VERIFY(f.console->webApi().RequestQueue().isEmpty());
    // A later tick of Timer3 after the end must not end or close the program a second time.
    f.console->SaveAndQuit(); // Timer3's tick
    QCOMPARE(f.ended, 1);
    QCOMPARE(f.closed, 1);
}

// Started against the scripted service with its real timers, the console logs in, takes
// the mode the answer gives, exchanges messages with visitor 77 and quits through "88".
void tst_Console::wholeRun()
{
    QFETCH(QString, field5);
    QFETCH(bool, relayUp);
    QFETCH(QString, mode);
    Fixture f;
    if (!relayUp)
        f.relay.close();
    const QString hello = QStringLiteral("03\t0\t你好，在吗？\t77");
    bool pollAnswered = false;
    // Login bodies get the answer for the row, the logout gets "88", and in WEB mode only the
    // first request from Timer_Update carries the visitor's hello. Any other request gets an empty
    // 200.
    f.web.setResponder([&](const QByteArray &body) -> std::optional<HttpTestServer::Reply> {
        if (body.startsWith("utype=user&token=01"))
            return HttpTestServer::Reply{200, loginAnswer(field5)};
        if (body == "utype=user&token=88")
            return HttpTestServer::Reply{200, "88"};
        if (body == "utype=user&token=04" && mode == u"WEB" && !pollAnswered) {
            pollAnswered = true;
            return HttpTestServer::Reply{200, hello.toUtf8()};
        }
        return HttpTestServer::Reply{200, {}};
    });
    f.make();
    Console &console = *f.console;
    QTcpSocket client;
    QVERIFY(console.load());
    // Real timers drive the login here, hence the longer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, mode, 10000);

    if (mode == u"SERVER") {
        QTRY_COMPARE(f.relay.messages(), QStringList{QStringLiteral("99\t1\t10086")});
        // In SERVER mode the hello arrives on the relay link.
        f.relay.write(Gbk::encode(hello));
    } else if (mode == u"P2P") {
        client.connectToHost(QHostAddress::LocalHost, quint16(f.settings.Port));
        QTRY_VERIFY(console.visitors().upperBound() == 1);
        // In P2P the client first sends a frame carrying visitor 77's number and address, then the
        // hello; each frame ends in NUL.
        client.write(Gbk::encode(u"02\t-1\t77\t198.51.100.7" + QChar(0) + hello + QChar(0)));
    }
    const auto inboxOf77 = [&console] {
        const qint16 slot = console.visitors().find(QStringLiteral("77"));
        // find gives 0 when 77 has no slot, and the inbox then reads empty.
        return slot ? console.visitors().at(slot).Inbox : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(inboxOf77().contains(u"你好，在吗？"), 10000);

    const QString reply = QStringLiteral("03\t-1\t您好，请讲");
    console.SendToVisitor(QStringLiteral("77"), reply);
    if (mode == u"SERVER") {
        QTRY_VERIFY(f.relay.messages().endsWith(reply + u"\t77"));
    } else if (mode == u"P2P") {
        // Keep-alive NULs may come before or after the message and its NUL.
        const QByteArray frame = Gbk::encode(reply) + '\0';
        QByteArray received;
        QTRY_VERIFY((received += client.readAll()).contains(frame));
        // Taking the frame out must leave nothing but NULs: the count of NULs equals the length of
        // what is left.
        QVERIFY(QByteArray(received).replace(frame, {}).count('\0')
                == received.size() - frame.size());
    } else {
        const QByteArray body = (u"utype=user&token=msg.10086.77\t" + reply).toUtf8();
        // In WEB mode the reply shows up as a request body naming operator 10086 and visitor 77.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(f.web.requests().cbegin(),
                                             f.web.requests().cend(),
                                             [&body](const HttpTestServer::Request &r) {
                                                 return r.body == body;
                                             }),
                                 10000);
    }

    console.settings().AutoTip = 0; // a change the quit must save
    console.Quit();
    // Quit starts Timer3; after the end the close callback has run once and the timer has stopped.
    QVERIFY(console.Timer3().isActive());
    QTRY_COMPARE_WITH_TIMEOUT(f.ended, 1, 10000);
    QCOMPARE(f.closed, 1);
    QVERIFY(!console.Timer3().isActive());
    // The changed AutoTip must have been written to Setting.ini during the quit.
    QCOMPARE(ReadIniValue(QStringLiteral("Config"), QStringLiteral("AutoTip"), f.iniPath()),
             QStringLiteral("0"));
}

// A QCoreApplication is enough: the recording UI and scripted dialogs stand in for every window.
QTEST_GUILESS_MAIN(tst_Console)
#include "tst_console.moc"
