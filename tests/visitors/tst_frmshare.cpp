#include "dialog/toolbardesk.h"
#include "platform/flashpanel.h"
#include "platform/messageboxhand.h"
#include "platform/panelpage.h"
#include "platform/widgetdialogs.h"
#include "visitors/frmshare.h"

#include <QAbstractButton>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
constexpr int PageDeadlineMs = 30000;

// A share panel of our own on the panel contract: it reports each LoadData argument, and once
// it has the local server's address the operator picks a file in it.
const QByteArray SharePage = panelPage(R"(window.CallFunction = function (request) {
  var text = /<string>([\s\S]*)<\/string>/.exec(request)[1];
  send('loaded', text);
  if (text !== 'resize') send('selfile', 'docs/guide.txt');
  return '<null/>';
};
window.ReadyState = 4;
)");

// Serves the share page at every address and remembers the paths asked for.
class PageServer final : public QObject
{
public:
    QStringList paths;

    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    const QByteArray request = socket->readAll();
                    paths.append(QString::fromLatin1(request.split(' ').value(1)));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(SharePage.size())
                                  + "\r\nConnection: close\r\n\r\n" + SharePage);
                    socket->disconnectFromHost();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) + u'/';
    }

private:
    QTcpServer m_server;
};
} // namespace

class TestFrmShare final : public QObject
{
    Q_OBJECT

private slots:
    // The picker loads the service's panel, makes its two calls once it is ready, and sends
    // the visitor the link of the file chosen in it; then it closes.
    void pickAndSend()
    {
        PageServer server;
        FakeToolbarHost host;
        host.webHost = server.address();
        host.consoleIp = QStringLiteral("127.0.0.1");
        host.appSettings.Port = 2900;
        writeTestFile(QDir(host.folder.path()).filePath(QStringLiteral("share/docs/guide.txt")),
                      "guide");

        FakeChatDialog dialog(QStringLiteral("V1001"));
        QPointer<frmShare> picker = new frmShare(host);
        picker->setMyDlg(&dialog);
        QSignalSpy spy(picker->Flash1, &FlashPanel::FSCommand);
        picker->show();
        picker->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!picker, PageDeadlineMs);

        QCOMPARE(server.paths.first(), QStringLiteral("/api/share.swf"));
        QCOMPARE(spy.size(), 3);
        QCOMPARE(spy.at(0), (QList<QVariant>{QStringLiteral("loaded"), QStringLiteral("resize")}));
        QCOMPARE(spy.at(1),
                 (QList<QVariant>{QStringLiteral("loaded"),
                                  QStringLiteral("http://127.0.0.1:2900/")}));
        QCOMPARE(host.scripted.messages.size(), 1);
        QCOMPARE(host.scripted.messages.first().title, QStringLiteral("确认"));
        QCOMPARE(dialog.printed,
                 QStringList{
                     QStringLiteral("im_info|已将共享文件 “docs/guide.txt” 的链接发送给对方!")});
        QCOMPARE(host.sent,
                 (QList<QPair<QString, QString>>{
                     {QStringLiteral("1001"),
                      QStringLiteral("18\thttp://127.0.0.1:2900/docs/guide.txt\tguide.txt")}}));
    }

    void realQuestion_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("sent");
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
    }

    // The question on the real box opens once the page's event has returned, in no loop of its
    // own; the page goes on talking under it (a second choice meanwhile is not asked), and the
    // answer decides.
    void realQuestion()
    {
        QFETCH(int, button);
        QFETCH(bool, sent);
        PageServer server;
        FakeToolbarHost host;
        WidgetDialogs widgets;
        host.dialogsInUse = &widgets;
        host.webHost = server.address();
        host.appSettings.Port = 2900;
        writeTestFile(QDir(host.folder.path()).filePath(QStringLiteral("share/docs/guide.txt")),
                      "guide");
        FakeChatDialog dialog(QStringLiteral("V1001"));
        QPointer<frmShare> picker = new frmShare(host);
        picker->setMyDlg(&dialog);
        QSignalSpy commands(picker->Flash1, &FlashPanel::FSCommand);
        picker->show();
        picker->activateWindow();

        qsizetype commandsWhenShown = 0;
        MessageBoxHand::Operator hand(
            QStringLiteral("确认"),
            QMessageBox::StandardButton(button),
            [&] {
                commandsWhenShown = commands.size();
                picker->Flash1->LoadData(QStringLiteral("http://127.0.0.1:2900/again/"));
            },
            // The page answers with "loaded" and chooses the file again.
            [&] { return commands.size() >= commandsWhenShown + 2; });
        QTRY_VERIFY_WITH_TIMEOUT(hand.answered(), PageDeadlineMs);
        QCOMPARE(hand.text(),
                 QStringLiteral("您确定要将“docs/guide.txt”的链接发送给编号为“1001”的访客吗？"));
        QCOMPARE(hand.loopsUnderTheBox(), 0);
        QCOMPARE(commands.constLast(),
                 (QList<QVariant>{QStringLiteral("selfile"), QStringLiteral("docs/guide.txt")}));
        QTRY_VERIFY(!MessageBoxHand::open(QStringLiteral("确认")));

        const QList<QPair<QString, QString>> link{
            {QStringLiteral("1001"),
             QStringLiteral("18\thttp://127.0.0.1:2900/docs/guide.txt\tguide.txt")}};
        if (sent) {
            QTRY_VERIFY(!picker);
            QCOMPARE(host.sent, link);
        } else {
            QVERIFY(picker);
            QVERIFY(host.sent.isEmpty());
            delete picker;
        }
        // The choice made while the box was open asked nothing more.
        QCoreApplication::processEvents();
        QVERIFY(!MessageBoxHand::open(QStringLiteral("确认")));
    }

    // Another window taking the focus closes the picker.
    void closesOnFocusLoss()
    {
        PageServer server;
        FakeToolbarHost host;
        host.webHost = server.address();
        QPointer<frmShare> picker = new frmShare(host);
        QCOMPARE(picker->windowTitle(), QStringLiteral("共享资源选择"));
        picker->show();
        picker->activateWindow();
        QTRY_VERIFY(picker->isActiveWindow());
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!picker);
        QVERIFY(host.sent.isEmpty());
    }
};

QTEST_MAIN(TestFrmShare)
#include "tst_frmshare.moc"
