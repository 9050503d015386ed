/*
 * Drives the update window end to end against a scripted loopback HTTP server. The window asks the
 * server for the latest version, then shows either its notes or a state line, and on Upgrade it
 * downloads the program into a temporary folder. Recording doubles stand in for messages and the
 * host, so the tests compare the lists of calls the window made rather than real effects. One test
 * uses the real message boxes instead and answers them through MessageBoxHand.
 */
#include "platform/messageboxhand.h"
#include "platform/widgetdialogs.h"
#include "settings/dialogmessages.h"
#include "startup/programversion.h"
#include "update/frmupdate.h"
#include "update/tst_download_peers.h"
#include "update/tst_update_doubles.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Wraps a body in a minimal 200 reply whose Content-Length is the body's byte count, so the window
// knows where the body ends without waiting for the connection to close.
QByteArray answer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
           + body;
}

} // namespace

class TestUpdateWindow final : public QObject
{
    Q_OBJECT

private:
    // Every window uses this folder; realBoxes removes the files it leaves behind so that the next
    // row starts clean.
    QTemporaryDir m_dir;
    RecordingMessages m_messages;
    RecordingHost m_host;

    // The window has no parent and is deleted when it closes, which controlsAtLoad checks, so
    // callers hold it in a QPointer. It is shown so that the visibility checks mean something.
    frmUpdate *open(const ScriptedServer &server)
    {
        auto *window = new frmUpdate(m_dir.path(),
                                     QStringLiteral("pelora"),
                                     server.url(QStringLiteral("/")),
                                     m_messages,
                                     m_host);
        window->show();
        return window;
    }

private slots:
    // Runs before each test function, so each test sees only the messages and host calls it
    // caused.
    void init()
    {
        m_messages.shown.clear();
        m_host.calls.clear();
    }

    void controlsAtLoad()
    {
        ScriptedServer server;
        QPointer<frmUpdate> window = open(server);
        QCOMPARE(window->windowTitle(), QStringLiteral("软件升级"));
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window->La[0]->text(), QStringLiteral("正在初始化..."));
        const QStringList captions{QStringLiteral("文件名称:"),
                                   QStringLiteral("文件大小:"),
                                   QStringLiteral("进度:"),
                                   QStringLiteral("速度:"),
                                   QStringLiteral("剩余时间:"),
                                   QStringLiteral("用时:")};
        // La[0] is the status line, and La[1] to La[6] caption the six read-only fields Txt[0] to
        // Txt[5]; that is why La is indexed one ahead of Txt.
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(window->La[size_t(i) + 1]->text(), captions.at(i));
            QVERIFY(window->La[size_t(i) + 1]->isHidden());
            QCOMPARE(window->Txt[size_t(i)]->text(), QStringLiteral("---"));
            QVERIFY(window->Txt[size_t(i)]->isHidden());
            QVERIFY(window->Txt[size_t(i)]->isReadOnly());
        }
        QVERIFY(window->VerInfo->isVisible());
        QVERIFY(window->VerInfo->isReadOnly());
        QCOMPARE(window->Command1->text(), QStringLiteral("升级"));
        QVERIFY(window->Command1->isHidden());
        QCOMPARE(window->Command2->text(), QStringLiteral("关闭"));
        QVERIFY(window->myDown->text().contains(QStringLiteral("点击这里下载最新完整版")));
        QCOMPARE(window->myDown->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(window->ProgressBar1->value(), 0);
        QCOMPARE(window->ProgressBar2->value(), 0);

        // Activating the link asks the host to open the full package, whose URL is the server root
        // plus the program name and .rar.
        emit window->myDown->linkActivated(QStringLiteral("#"));
        QCOMPARE(m_host.calls,
                 QStringList{QStringLiteral("open ") + server.url(QStringLiteral("/pelora.rar"))});

        window->Command2->click();
        // Deletion is deferred to the event loop, so the check has to retry.
        QTRY_VERIFY(window.isNull()); // discarded when closed
    }

    // A new version shows its notes and the Upgrade button; Upgrade shows the details.
    void newVersionThenUpgrade()
    {
        ScriptedServer server;
        QPointer<frmUpdate> window = open(server);
        // Starts the version check at once rather than waiting for the timer.
        window->controller().onTimer1();
        QTcpSocket *peer = server.takeRequest();
        QVERIFY(peer);
        // The reply is the version, an empty line, then the notes; the notes' CRLF breaks are
        // expected back as plain newlines.
        peer->write(answer("1.5.0\r\n\r\nline one\r\nline two"));
        QTRY_VERIFY(window->Command1->isVisible());
        QCOMPARE(window->VerInfo->toPlainText(), QStringLiteral("line one\nline two"));
        QVERIFY(window->La[0]->text().contains(QStringLiteral("，最新版本 1.5.0，")));
        QVERIFY(window->ProgressBar1->isHidden());
        QVERIFY(window->ProgressBar2->isHidden());

        window->Command1->click();
        QVERIFY(window->VerInfo->isHidden());
        QVERIFY(window->Txt[0]->isVisible());
        QVERIFY(window->La[6]->isVisible());
        QCOMPARE(window->Txt[0]->text(), QStringLiteral("pelora"));
        QCOMPARE(window->La[0]->text(), QStringLiteral("开始下载文件"));
        QTcpSocket *download = server.takeRequest();
        QVERIFY(download);
        // Only 500 of the announced 1000 bytes are sent, so the download stays unfinished at 50%
        // while its pending file exists.
        download->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(500, 'x'));
        QVERIFY(window->ProgressBar2->isVisible());
        QTRY_COMPARE(window->ProgressBar2->value(), 50);
        QCOMPARE(window->Txt[2]->text(), QStringLiteral("50%"));
        QTRY_VERIFY(QFile::exists(window->controller().pendingFile()));
        const QString pending = window->controller().pendingFile();

        // Closing mid-download must also delete the pending file, as the last check shows.
        window->close(); // discards the download
        QTRY_VERIFY(window.isNull());
        QVERIFY(!QFile::exists(pending));
    }

    // A digest mismatch shows only a failure notice with OK. A matching download asks the restart
    // question, and only OK on that question hands over.
    void realBoxes_data()
    {
        QTest::addColumn<bool>("matching");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("handedOver");
        const QString restart = QStringLiteral("下载完成，但需要重新启动才能生效，是否现在退出？");
        QTest::newRow("digest mismatch")
            << false << QStringLiteral("提示") << QStringLiteral("下载升级文件失败")
            << int(QMessageBox::Ok) << false;
        QTest::newRow("downloaded, OK")
            << true << QStringLiteral("升级提示") << restart << int(QMessageBox::Ok) << true;
        QTest::newRow("downloaded, Cancel")
            << true << QStringLiteral("升级提示") << restart << int(QMessageBox::Cancel) << false;
    }

    // The window's questions on the real boxes: opened once the download's last handler has
    // returned, in no loop of their own; a connection is made under the box; the answer hands
    // over or not, and the window closes after the restart question.
    void realBoxes()
    {
        QFETCH(bool, matching);
        QFETCH(QString, title);
        QFETCH(QString, question);
        QFETCH(int, button);
        QFETCH(bool, handedOver);
        WidgetDialogs widgets;
        DialogMessages messages(widgets);
        ScriptedServer server;
        QPointer<frmUpdate> window = new frmUpdate(m_dir.path(),
                                                   QStringLiteral("pelora"),
                                                   server.url(QStringLiteral("/")),
                                                   messages,
                                                   m_host);
        window->show();
        const QByteArray program("the new program");
        QTcpSocket *peer = server.takeRequest();
        QVERIFY(peer);
        // A fourth part, after another empty line, carries the SHA-256 hex digest that the
        // downloaded program must hash to.
        peer->write(answer("1.5.0\r\n\r\nnotes\r\n\r\n"
                           + QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex()));
        QTRY_VERIFY(window->Command1->isVisible());
        window->Command1->click();
        QTcpSocket *download = server.takeRequest();
        QVERIFY(download);
        // Appending a single byte is enough to make the digest differ in the mismatch row.
        download->write(answer(matching ? program : program + "!"));

        QTcpSocket underTheBox;
        // The two callbacks open a loopback connection and then test it while the box is up, which
        // shows that events keep flowing beneath the box.
        MessageBoxHand::Operator hand(
            title,
            QMessageBox::StandardButton(button),
            [&] { underTheBox.connectToHost(QHostAddress::LocalHost, server.port()); },
            [&] { return underTheBox.state() == QAbstractSocket::ConnectedState; });
        QTRY_VERIFY(hand.answered());
        QCOMPARE(hand.text(), question);
        // No loop under the box means the window opened it only after its download handler had
        // returned.
        QCOMPARE(hand.loopsUnderTheBox(), 0);
        QTRY_VERIFY(!MessageBoxHand::open(title));

        if (matching)
            QTRY_VERIFY(!window); // closed after the restart question, whatever the answer
        // After a digest mismatch the window stays open.
        QCOMPARE(bool(window), !matching);
        const QString updater = QDir(m_dir.path()).filePath(QStringLiteral("update"));
        // Handing over means extracting the updater into the folder, quitting, then starting the
        // updater; the new program is left behind as pelora.newver.
        const QStringList handOver{QStringLiteral("extract ") + updater,
                                   QStringLiteral("quit"),
                                   QStringLiteral("start ") + updater};
        QCOMPARE(m_host.calls, handedOver ? handOver : QStringList());
        QCOMPARE(QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral("pelora.newver"))),
                 handedOver);
        // The QPointer may already be null here, and deleting a null pointer does nothing.
        delete window;
        QFile::remove(updater);
        QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("pelora.newver")));
    }

    // Up to date: the versions and the state in the red line, nothing else; no box over it.
    void upToDateSaysSoOnce()
    {
        ScriptedServer server;
        QPointer<frmUpdate> window = open(server);
        QVERIFY(window->ProgressBar1->isVisible());
        QVERIFY(window->ProgressBar2->isHidden());
        QTcpSocket *peer = server.takeRequest(); // Timer1 starts the check by itself
        QVERIFY(peer);
        // A reply holding only the running version, with no notes, counts as up to date.
        peer->write(answer(programVersion().toLatin1()));
        QTRY_VERIFY(window->ProgressBar1->isHidden());
        QCOMPARE(window->La[0]->text(),
                 QStringLiteral("当前版本 ") + programVersion() + QStringLiteral("，已是最新版本"));
        QVERIFY(window->ProgressBar2->isHidden());
        QVERIFY(window->VerInfo->isHidden());
        QVERIFY(window->Command1->isHidden());
        // Gives any late message box time to be recorded before the check for none.
        QTest::qWait(200);
        QVERIFY(m_messages.shown.isEmpty());
        QVERIFY(!window.isNull() && window->isVisible());
        window->close();
    }
};

// The widgets need a QApplication, which QTEST_MAIN creates, unlike the GUI-less main of the text
// test.
QTEST_MAIN(TestUpdateWindow)
#include "tst_updatewindow.moc"
