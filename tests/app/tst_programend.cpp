#include "connection/httptestserver.h"
#include "startup/inis.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// The real program, without a system tray (offscreen), showing its main window: however the
// end is asked for, the process ends and writes its settings.
class tst_ProgramEnd final : public QObject
{
    Q_OBJECT

private slots:
    void endsWithItsMainWindowShown_data();
    void endsWithItsMainWindowShown();
};

void tst_ProgramEnd::endsWithItsMainWindowShown_data()
{
    QTest::addColumn<bool>("terminate");
    QTest::newRow("unsolicited 88") << false;
    QTest::newRow("SIGTERM") << true;
}

void tst_ProgramEnd::endsWithItsMainWindowShown()
{
    QFETCH(bool, terminate);
    QTemporaryDir home;
    QTemporaryDir cwd;
    // The relay named here listens nowhere: web mode, a poll every second.
    QFile serverXml(cwd.filePath(u"server.xml"_s));
    QVERIFY(serverXml.open(QIODevice::WriteOnly));
    serverXml.write("<?xml version=\"1.0\"?><root><server domain=\"127.0.0.1\" port=\""
                    + QByteArray::number(freePort()) + "\"/></root>");
    serverXml.close();
    WriteIniValue(u"Config"_s,
                  u"Port"_s,
                  QString::number(freePort()),
                  home.filePath(u"Setting.ini"_s));

    HttpTestServer web;
    QVERIFY(web.listen());
    int polls = 0;
    web.setResponder([&](const QByteArray &body) -> std::optional<HttpTestServer::Reply> {
        if (body.startsWith("utype=user&token=01")) {
            QStringList fields{u"01"_s, u"10086"_s, u"小王"_s, u"127.0.0.1"_s, u"2817"_s, u"00"_s};
            fields.resize(13);
            return HttpTestServer::Reply{200, fields.join(u'\t').toUtf8()};
        }
        if (body == "utype=user&token=88")
            return HttpTestServer::Reply{200, "88"};
        // The service ends the session on its own at the third poll.
        if (body == "utype=user&token=04" && ++polls == 3 && !terminate)
            return HttpTestServer::Reply{200, "88"};
        return HttpTestServer::Reply{200, {}};
    });

    QProcess console;
    console.setWorkingDirectory(cwd.path());
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    console.start(QStringLiteral(PELORA_PROGRAM),
                  {u"--home"_s, home.path(), u"--web-host"_s, web.baseUrl()});
    QVERIFY(console.waitForStarted());
    const auto ended = [&console] { return console.state() == QProcess::NotRunning; };
    QTRY_VERIFY_WITH_TIMEOUT(polls >= 1 || ended(), 30000);
    QVERIFY(!ended());
    if (terminate)
        ::kill(pid_t(console.processId()), SIGTERM);

    QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 0);
    // Every key was written at the end (the file held only the port before).
    QCOMPARE(ReadIniValue(u"Config"_s, u"AutoTip"_s, home.filePath(u"Setting.ini"_s)), u"0"_s);
}

QTEST_MAIN(tst_ProgramEnd)
#include "tst_programend.moc"
