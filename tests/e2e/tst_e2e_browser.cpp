// The whole desk with a visitor in a real browser engine: the service as its own program, the
// console in this process, the service's visitor page running its own JavaScript.
#include "connection/frmmain.h"
#include "dialog/dialogregistry.h"
#include "dialog/frmdialog.h"
#include "e2e/browser.h"
#include "e2e/desk.h"
#include "e2e/serviceprocess.h"
#include "platform/gbk.h"
#include "visitors/userlist.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTcpServer>
#include <QTest>

namespace {
// Deadlines are generous: the suite runs two programs and a browser per test, in parallel.
constexpr int Deadline = 60000;

QString script(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

class tst_E2eBrowser : public QObject
{
    Q_OBJECT

private slots:
    void visitorChatsWithTheOperator_data();
    void visitorChatsWithTheOperator();
};

void tst_E2eBrowser::visitorChatsWithTheOperator_data()
{
    QTest::addColumn<bool>("relayReachable");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("status");
    QTest::newRow("SERVER") << true << QStringLiteral("SERVER")
                            << QStringLiteral("连接方式:服务器中转");
    // Nobody listens where the console looks for the relay: it polls the web API.
    QTest::newRow("WEB") << false << QStringLiteral("WEB")
                         << QStringLiteral("连接方式:Web定时更新");
}

void tst_E2eBrowser::visitorChatsWithTheOperator()
{
    QFETCH(bool, relayReachable);
    QFETCH(QString, mode);
    QFETCH(QString, status);

    ServiceProcess service;
    QVERIFY(service.start());
    quint16 relayPort = service.relayPort();
    if (!relayReachable) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        relayPort = probe.serverPort();
    }
    Desk desk(service.webHost(), relayPort);
    QVERIFY(desk.load());
    Console &console = desk.console();
    QTRY_COMPARE_WITH_TIMEOUT(console.session().ConnectMode, mode, Deadline);
    QCOMPARE(desk.windows().mainWindow().La[1]->text(), status);
    const QString operatorId = console.session().OperatorId;
    QVERIFY(!operatorId.isEmpty());

    // The visitor opens the demo page with the operator's snippet.
    Browser browser;
    QVERIFY(browser.load(service.demoPage() + QStringLiteral("?id=") + operatorId));
    QTRY_COMPARE_WITH_TIMEOUT(console.visitorList().count(), 1, Deadline);
    const QString number
        = browser.run(QStringLiteral("localStorage.getItem('pelora_visitor_%1')").arg(operatorId))
              .toString();
    QVERIFY(!number.isEmpty());
    const QString key = u'V' + number;
    QVERIFY(console.visitorList().contains(key));
    QTreeWidgetItem *node = desk.windows().userList().node(key);
    QVERIFY(node);
    QCOMPARE(node->text(0), QStringLiteral("本机访客"));
    const qint16 slot = console.visitors().find(number);
    QVERIFY(slot > 0);
    QCOMPARE(console.visitors().at(slot).PageTitle, QStringLiteral("悦语台演示页面"));
    QCOMPARE(console.visitors().at(slot).IP, QStringLiteral("127.0.0.1"));
    QCOMPARE(desk.windows().tips().size(), 1);
    QVERIFY(desk.windows().tips().first().endsWith(u'\t' + key));

    // The operator double-clicks the visitor: the visitor is on the page and can talk, so the
    // dialog is a conversation, not an offline message, and no invitation is sent.
    QPointer<frmDialog> dialog = desk.openFromList(number);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("与来自本机的访客对话中"));
    browser.run(script("document.querySelector('[data-pelora=icon]').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(
                                 QStringLiteral("访客从代码监控页面主动打开对话框")),
                             Deadline);

    // The visitor writes; the text arrives as text, not as markup.
    browser.run(script("document.querySelector('[data-pelora=input]').value = "
                       "'你好，我想咨询 <b>价格</b>';"
                       "document.querySelector('[data-pelora=send]').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(
                                 QStringLiteral("你好，我想咨询 <b>价格</b>")),
                             Deadline);

    // The operator answers from the dialog.
    Desk::type(*dialog, QStringLiteral("欢迎光临，请问需要什么帮助？"));
    QTRY_VERIFY_WITH_TIMEOUT(browser
                                 .run(script("document.querySelector('[data-pelora=log]')"
                                             ".innerText"))
                                 .toString()
                                 .contains(QStringLiteral("欢迎光临，请问需要什么帮助？")),
                             Deadline);
    QTRY_VERIFY_WITH_TIMEOUT(Desk::transcript(*dialog).contains(
                                 QStringLiteral("欢迎光临，请问需要什么帮助？")),
                             Deadline);
    // An invitation would have come before the answer.
    QVERIFY(
        !browser.run(script("document.querySelector('[data-pelora=accept]').offsetParent !== null"))
             .toBool());

    // Closing the dialog keeps the conversation in the visitor's history file.
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QFile history(desk.programFolder() + QStringLiteral("/History/") + number
                  + QStringLiteral(".xml"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QString saved = Gbk::decode(history.readAll());
    QVERIFY(saved.contains(QStringLiteral("我想咨询")));
    QVERIFY(saved.contains(QStringLiteral("欢迎光临，请问需要什么帮助？")));

    // The visitor leaves the site: once the visit has been silent long enough, the visitor
    // leaves the list. The console's clock jumps instead of the test waiting.
    QVERIFY(browser.load(QStringLiteral("about:blank")));
    const auto expired = [&] {
        console.clock().advance(46);
        console.roster().ExpireVisitors();
        return !console.visitorList().contains(key);
    };
    QTRY_VERIFY_WITH_TIMEOUT(expired(), Deadline);
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_E2eBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_browser.moc"
