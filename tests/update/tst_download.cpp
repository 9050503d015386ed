/*
 * Tests DownLoad, which fetches an HTTP address into a target file. It emits Progress(received,
 * total) for each packet and one Completed(success, code). When nginx is installed, NginxServer
 * serves real transfers. ScriptedServer hands the test the server-side socket, so the test chooses
 * every packet boundary. Failures remove the partial file; cancel and a replacing download leave
 * it.
 */
#include "platform/gbk.h"
#include "platform/messageboxhand.h"
#include "platform/socketcontrol.h"
#include "platform/widgetdialogs.h"
#include "settings/dialogmessages.h"
#include "update/download.h"
#include "update/tst_download_peers.h"
#include "update/tst_update_doubles.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using Steps = QList<QPair<int, int>>;

namespace {

// The bytes vary with position, and the i / 251 term shifts them so they do not repeat every 256
// bytes. A misplaced or dropped chunk therefore changes the comparison.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + i / 251) & 0xff);
    return bytes;
}

// Empty when the file cannot be opened, the same as for a zero-byte file, so tests check existence
// separately.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray okHeader(const QByteArray &length)
{
    // The length text goes in as given, so tests can send invalid lengths. keep-alive means
    // completion must come from the length, not from the connection closing.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nConnection: keep-alive\r\n\r\n";
}

} // namespace

// One download control with its events recorded.
struct Run
{
    // Declared before down, which is built from it; the spies come after down.
    RecordingMessages messages;
    DownLoad down{messages};
    QSignalSpy progress{&down, &DownLoad::Progress};
    QSignalSpy completed{&down, &DownLoad::Completed};

    Steps steps() const
    {
        Steps result;
        for (const QList<QVariant> &args : progress)
            result.append({args.at(0).toInt(), args.at(1).toInt()});
        return result;
    }
    // Checks the spy first because QSignalSpy::wait only sees signals emitted after it starts.
    bool waitCompleted() { return !completed.isEmpty() || completed.wait(10000); }
    // Only meaningful once Completed has been recorded.
    bool success() const { return completed.first().at(0).toBool(); }
    int code() const { return completed.first().at(1).toInt(); }
    // The control's own socket, to wait for its packets.
    SocketControl *socket() { return down.findChild<SocketControl *>(); }
};

class TestDownload final : public QObject
{
    Q_OBJECT

private:
    // Null when nginx is not installed; needNginx then skips the tests that need it.
    std::unique_ptr<NginxServer> m_nginx;
    QTemporaryDir m_dir;

    QString target(const QString &name = QStringLiteral("target.bin")) const
    {
        return m_dir.filePath(name);
    }

    // Starts `run` on the scripted server; the server's side of the connection, request read.
    QTcpSocket *begin(ScriptedServer &server, Run &run) const
    {
        run.down.download(server.url(QStringLiteral("/file")), target());
        // Returns the server's socket once the request has been read; tests verify it is not null.
        return server.takeRequest();
    }

    void needNginx()
    {
        if (!m_nginx)
            QSKIP("nginx is not installed");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (NginxServer::program().isEmpty())
            return;
        m_nginx = std::make_unique<NginxServer>();
        QVERIFY2(m_nginx->start(), m_nginx->errorLog().constData());
        // Sizes run from empty to 3 MiB. The 20 MiB file is large enough to still be running when
        // a test starts another download.
        for (const qsizetype size : {0, 1, 1600, 100 * 1024, 3 * 1024 * 1024})
            m_nginx->put(QStringLiteral("files/%1.bin").arg(size), pattern(size));
        m_nginx->put(QStringLiteral("files/big.bin"), pattern(20 * 1024 * 1024));
    }

    void init() { QFile::remove(target()); }

    void servedFiles_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {0, 1, 1600, 100 * 1024, 3 * 1024 * 1024})
            QTest::addRow("%d bytes", size) << size;
    }

    // Every packet reports a growing count against the announced total; the stored bytes are
    // the served file's.
    void servedFiles()
    {
        needNginx();
        QFETCH(int, size);
        Run run;
        run.down.download(m_nginx->url(QStringLiteral("/files/%1.bin").arg(size)), target());
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.completed.size(), 1);
        QVERIFY(run.success());
        QCOMPARE(run.code(), 0);
        const Steps steps = run.steps();
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.last(), qMakePair(size, size));
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // The total is always the served size and received strictly grows. The 0-byte file
            // gives the single step (0, 0).
            QCOMPARE(steps.at(i).second, size);
            if (i > 0)
                QVERIFY(steps.at(i).first > steps.at(i - 1).first);
        }
        QCOMPARE(fileBytes(target()), pattern(size));
        QVERIFY(run.messages.shown.isEmpty());
    }

    void refusedAnswers_data()
    {
        // A 404 gives code 2 and a chunked answer without Content-Length gives code 1. Neither
        // reports progress or leaves a file.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::newRow("404") << QStringLiteral("/files/missing.bin") << 2;
        QTest::newRow("chunked, no length") << QStringLiteral("/chunked/") << 1;
    }

    void refusedAnswers()
    {
        needNginx();
        QFETCH(QString, path);
        QFETCH(int, code);
        Run run;
        run.down.download(m_nginx->url(path), target());
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.completed.size(), 1);
        QVERIFY(!run.success());
        QCOMPARE(run.code(), code);
        QVERIFY(run.steps().isEmpty());
        QVERIFY(!QFile::exists(target()));
    }

    void existingTargetIsReplaced()
    {
        needNginx();
        // The old file holds 5000 bytes and the download 1600, so exactly 1600 must remain: the
        // file is replaced, not partly overwritten.
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
        old.close();
        Run run;
        run.down.download(m_nginx->url(QStringLiteral("/files/1600.bin")), target());
        QVERIFY(run.waitCompleted());
        QVERIFY(run.success());
        QCOMPARE(fileBytes(target()), pattern(1600));
    }

    // A new download, here started from the running one's own Progress event, closes the
    // running one: its partial file stays, only the new one ends.
    void newDownloadCancelsRunning()
    {
        needNginx();
        Run run;
        const QString first = target(QStringLiteral("first.bin"));
        // The handler starts the second download only while the 20 MiB total is being reported.
        // Once the small file runs, its total is 1600 and the handler does nothing.
        connect(&run.down, &DownLoad::Progress, this, [&](qint32 received, qint32 total) {
            if (received > 0 && total == 20 * 1024 * 1024)
                run.down.download(m_nginx->url(QStringLiteral("/files/1600.bin")), target());
        });
        run.down.download(m_nginx->url(QStringLiteral("/files/big.bin")), first);
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.completed.size(), 1);
        QVERIFY(run.success());
        QCOMPARE(run.steps().last(), qMakePair(1600, 1600));
        QCOMPARE(fileBytes(target()), pattern(1600));
        const qint64 partial = QFileInfo(first).size();
        // The first file keeps some, but not all, of its bytes.
        QVERIFY(partial > 0 && partial < 20 * 1024 * 1024);
        QVERIFY(!run.completed.wait(200)); // nothing more from the first transfer
    }

    void sameTargetStartsOver()
    {
        needNginx();
        Run run;
        // Starting again on the same target while the big file is still arriving must leave only
        // the new file's single byte.
        run.down.download(m_nginx->url(QStringLiteral("/files/big.bin")), target());
        QVERIFY(run.progress.wait());
        run.down.download(m_nginx->url(QStringLiteral("/files/1.bin")), target());
        QVERIFY(run.waitCompleted());
        QVERIFY(run.success());
        QCOMPARE(fileBytes(target()), pattern(1));
    }

    // The request goes out exactly, with the address's own port in the Host line and a
    // non-ASCII path in GBK.
    void requestLines()
    {
        ScriptedServer server;
        Run run;
        run.down.download(server.url(QStringLiteral("/补丁/a.exe?v=1")), target());
        QByteArray request;
        QVERIFY(server.takeRequest(&request));
        // The request line, header order and CR LF endings are compared byte for byte.
        const QByteArray expected = "GET " + Gbk::encode(QStringLiteral("/补丁/a.exe?v=1"))
                                    + " HTTP/1.1\r\n"
                                      "Accept: */*\r\n"
                                      "Accept-Language: zh-cn\r\n"
                                      "Host: 127.0.0.1:"
                                    + QByteArray::number(server.port())
                                    + "\r\n"
                                      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT "
                                      "5.0; .NET CLR 1.1.4322)\r\n"
                                      "Connection: Keep-Alive\r\n"
                                      "Cache-Control: no-cache\r\n\r\n";
        QCOMPARE(request, expected);
    }

    // 1600 bytes: a 250-byte header with 1210 body bytes, then 390 more that hold CR LF CR LF.
    void progressInTwoPackets()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        QByteArray header = okHeader("1600");
        // okHeader("1600") is 65 bytes. The added line is "X-Pad: " (7 bytes), 176 pads and CR LF,
        // 185 bytes in all, placed before the blank line to make 250.
        header.insert(header.size() - 2,
                      "X-Pad: " + QByteArray(250 - header.size() - 9, 'p') + "\r\n");
        QCOMPARE(header.size(), 250);
        QByteArray body = pattern(1600);
        // A CR LF CR LF at body offset 1300, in the second packet, must be stored as data and not
        // read as another header end.
        body.replace(1300, 4, "\r\n\r\n");
        peer->write(header + body.left(1210));
        QVERIFY(run.progress.wait());
        peer->write(body.mid(1210));
        QVERIFY(run.waitCompleted());
        // One step per packet: 1210 after the first and 1600 after the second, both against 1600.
        QCOMPARE(run.steps(), Steps({{1210, 1600}, {1600, 1600}}));
        QVERIFY(run.success());
        QCOMPARE(run.code(), 0);
        QCOMPARE(fileBytes(target()), body);

        // The connection stays open; what the server does afterwards is not this transfer's.
        peer->write("extra");
        peer->disconnectFromHost();
        QVERIFY(!run.completed.wait(200));
        QCOMPARE(fileBytes(target()), body);
    }

    void wholeAnswerInOnePacket()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        peer->write(okHeader("300") + pattern(300));
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.steps(), Steps({{300, 300}}));
        QVERIFY(run.success());
        QCOMPARE(fileBytes(target()), pattern(300));
    }

    // A header that comes in pieces is gathered until its end.
    void splitHeader()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        // Spying on the control's socket lets the test wait for each piece before sending the
        // next.
        QSignalSpy packets(run.socket(), &SocketControl::DataArrival);
        const QByteArray answer = okHeader("10") + "0123456789";
        peer->write(answer.left(10));
        QVERIFY(packets.wait());
        peer->write(answer.mid(10, 30)); // ends inside "Content-Length"
        QVERIFY(packets.wait());
        // The answer is 73 bytes, 63 of them header. The pieces cover bytes 0–9, 10–39 and 40–60,
        // and the last 12 bytes start with the header's closing CR LF.
        peer->write(answer.mid(40, answer.size() - 52)); // ends right before CR LF CR LF
        QVERIFY(packets.wait());
        // No progress or completion until the header is complete.
        QVERIFY(run.progress.isEmpty());
        QVERIFY(run.completed.isEmpty());
        peer->write(answer.right(12)); // the header's end and the body
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.steps(), Steps({{10, 10}}));
        QVERIFY(run.success());
        QCOMPARE(fileBytes(target()), QByteArray("0123456789"));
    }

    // The server ends the connection before the body is complete: a failure of our own code,
    // and the partial file goes.
    void earlyClose()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        peer->write(okHeader("1000") + pattern(400));
        QVERIFY(run.progress.wait());
        QVERIFY(QFile::exists(target()));
        peer->disconnectFromHost();
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.steps(), Steps({{400, 1000}}));
        QVERIFY(!run.success());
        // CodeIncomplete, and the file that existed after the first packet is removed.
        QCOMPARE(run.code(), int(DownLoad::CodeIncomplete));
        QVERIFY(!QFile::exists(target()));
    }

    // A close in the middle of the header also gives CodeIncomplete, with no progress at all.
    void closeBeforeHeaderEnds()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        peer->write("HTTP/1.1 200 OK\r\nContent-Len");
        peer->disconnectFromHost();
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.code(), int(DownLoad::CodeIncomplete));
        QVERIFY(run.progress.isEmpty());
        QVERIFY(!QFile::exists(target()));
    }

    void oversizedBody_data()
    {
        QTest::addColumn<bool>("split");
        QTest::newRow("in the first packet") << false;
        QTest::newRow("in a later packet") << true;
    }

    // The body is longer than Content-Length. The last step still counts every byte received (150
    // of 100 in one packet, 60 + 60 = 120 of 100 in two). Completed then fails with code 1 and the
    // file is removed.
    void oversizedBody()
    {
        QFETCH(bool, split);
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        if (split) {
            peer->write(okHeader("100") + pattern(60));
            QVERIFY(run.progress.wait());
            peer->write(pattern(60));
        } else {
            peer->write(okHeader("100") + pattern(150));
        }
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.completed.size(), 1);
        QVERIFY(!run.success());
        QCOMPARE(run.code(), 1);
        QCOMPARE(run.steps().last(), qMakePair(split ? 120 : 150, 100));
        QVERIFY(!QFile::exists(target()));
    }

    void unusableLength_data()
    {
        // A length that is negative, not purely digits, empty or beyond 32 bits gives code 4. No
        // length gives 1, and a status other than 200 gives 2 even with a valid length.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("code");
        QTest::newRow("negative") << okHeader("-5") << 4;
        QTest::newRow("not a number") << okHeader("12abc") << 4;
        QTest::newRow("empty") << okHeader("") << 4;
        QTest::newRow("beyond 32 bits") << okHeader("4294967396") << 4;
        QTest::newRow("huge") << okHeader("999999999999999999999999") << 4;
        QTest::newRow("missing") << QByteArray("HTTP/1.1 200 OK\r\nServer: x\r\n\r\n") << 1;
        QTest::newRow("status elsewhere")
            << QByteArray("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n") << 2;
    }

    // No success is ever reported first, and nothing is stored.
    void unusableLength()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, code);
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        peer->write(header);
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.completed.size(), 1);
        QVERIFY(!run.success());
        QCOMPARE(run.code(), code);
        QVERIFY(run.progress.isEmpty());
        QVERIFY(!QFile::exists(target()));
        // After failing, the control closes the connection itself; QTRY waits until the server
        // side sees it.
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState); // closed by us
    }

    // Content-Length 0 still creates an empty file and reports the one step (0, 0).
    void emptyBodyIsAFile()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        peer->write(okHeader("0"));
        QVERIFY(run.waitCompleted());
        QCOMPARE(run.steps(), Steps({{0, 0}}));
        QVERIFY(run.success());
        QVERIFY(QFile::exists(target()));
        QCOMPARE(QFileInfo(target()).size(), 0);
    }

    void unreachable_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("code");
        // The probe's port is closed once the probe stops listening, so connecting to it is
        // refused. A port that is not a number, or above 65535, gives a different code.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closedPort = QStringLiteral("http://127.0.0.1:%1/f").arg(probe.serverPort());
        probe.close();
        QTest::newRow("refused") << closedPort << 10061;
        QTest::newRow("port not a number") << QStringLiteral("http://127.0.0.1:http/f") << 10049;
        QTest::newRow("port out of range") << QStringLiteral("http://127.0.0.1:70000/f") << 10049;
    }

    void unreachable()
    {
        QFETCH(QString, address);
        QFETCH(int, code);
        Run run;
        run.down.download(address, target());
        QVERIFY(run.waitCompleted());
        QVERIFY(!run.success());
        QCOMPARE(run.code(), code);
        QVERIFY(!QFile::exists(target()));
    }

    // A target that cannot be deleted: the message, and no event at all.
    void undeletableTarget()
    {
        QVERIFY(QDir(target()).mkpath(QStringLiteral("inside")));
        Run run;
        // The test expects only the message, recorded as title and text joined by '|', and never a
        // Completed event.
        run.down.download(QStringLiteral("http://127.0.0.1:1/f"), target());
        QTRY_COMPARE(run.messages.shown,
                     QStringList{QStringLiteral("错误|目标文件已存在且无删除权限")});
        QVERIFY(!run.completed.wait(200));
        QVERIFY(QDir(target()).removeRecursively());
    }

    // The same on the real box: it opens once download() has returned, in no loop of its own.
    void undeletableTargetOnTheRealBox()
    {
        QVERIFY(QDir(target()).mkpath(QStringLiteral("inside")));
        WidgetDialogs widgets;
        DialogMessages messages(widgets);
        DownLoad down(messages);
        QSignalSpy completed(&down, &DownLoad::Completed);
        MessageBoxHand::Operator hand(QStringLiteral("错误"), QMessageBox::Ok);
        down.download(QStringLiteral("http://127.0.0.1:1/f"), target());
        // No box is open yet right after download() returns.
        QVERIFY(!MessageBoxHand::open(QStringLiteral("错误")));
        QTRY_VERIFY(hand.answered());
        QCOMPARE(hand.text(), QStringLiteral("目标文件已存在且无删除权限"));
        // Zero event loops ran under the box while it was open.
        QCOMPARE(hand.loopsUnderTheBox(), 0);
        QTRY_VERIFY(!MessageBoxHand::open(QStringLiteral("错误")));
        QVERIFY(completed.isEmpty());
        QVERIFY(QDir(target()).removeRecursively());
    }

    // cancel closes the connection without any Completed event and keeps the 10 bytes already
    // written.
    void cancelStopsQuietly()
    {
        ScriptedServer server;
        Run run;
        QTcpSocket *peer = begin(server, run);
        QVERIFY(peer);
        peer->write(okHeader("1000") + pattern(10));
        QVERIFY(run.progress.wait());
        run.down.cancel();
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(run.completed.isEmpty());
        QCOMPARE(fileBytes(target()), pattern(10));
    }
};

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
