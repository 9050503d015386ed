#include "localserverdesk.h"

#include "platform/gbk.h"
#include "visitors/sharefiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestLocalServer final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LocalServerDesk> m_desk;

    QString homePath(const QString &relative) const { return m_desk->home.filePath(relative); }

    void writeFile(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = homePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray accessLog() const
    {
        QFile log(homePath(QStringLiteral("share.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // Runs curl against the local server; the event loop keeps running meanwhile.
    struct CurlResult
    {
        QByteArray headers;
        QByteArray body;
        int exitCode = -1;
    };
    CurlResult curl(const QString &path) const
    {
        const QString headers = homePath(QStringLiteral("curl-headers"));
        const QString body = homePath(QStringLiteral("curl-body"));
        QFile::remove(headers);
        QFile::remove(body);
        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral("curl"),
                      {QStringLiteral("-s"),
                       QStringLiteral("--http0.9"),
                       QStringLiteral("--path-as-is"),
                       QStringLiteral("--max-time"),
                       QStringLiteral("20"),
                       QStringLiteral("-D"),
                       headers,
                       QStringLiteral("-o"),
                       body,
                       QStringLiteral("http://127.0.0.1:%1%2").arg(m_desk->port()).arg(path)});
        CurlResult result;
        if (!finished.wait(30000))
            return result;
        result.exitCode = process.exitCode();
        QFile headerFile(headers);
        if (headerFile.open(QIODevice::ReadOnly))
            result.headers = headerFile.readAll();
        QFile bodyFile(body);
        if (bodyFile.open(QIODevice::ReadOnly))
            result.body = bodyFile.readAll();
        return result;
    }

private slots:
    void init()
    {
        m_desk = std::make_unique<LocalServerDesk>();
        QVERIFY(m_desk->listening);
        writeFile(QStringLiteral("share/plain.txt"), "plain bytes\r\n\x01\x02");
        writeFile(QStringLiteral("share/with space.txt"), "spaced");
        writeFile(QStringLiteral("share/中文.txt"), Gbk::encode(QStringLiteral("中文内容")));
        writeFile(QStringLiteral("share/empty.txt"), "");
        writeFile(QStringLiteral("share/sub/deep.txt"), "deep");
        writeFile(QStringLiteral("share/star*.txt"), "star");
        writeFile(QStringLiteral("share/ask?.txt"), "ask");
        writeFile(QStringLiteral("share/.hidden"), "hidden");
        writeFile(QStringLiteral("secret.txt"), "secret");
        writeFile(QStringLiteral("Plugins/share.xml"), "<?xml version=\"1.0\"?><node/>");
    }

    void cleanup() { m_desk.reset(); }

    void policyRequest()
    {
        Peer flash(m_desk->port());
        flash.send(QByteArray("<policy-file-request/>") + '\0');
        const QByteArray expected = ShareFiles::policyAnswer(m_desk->port()) + '\0';
        QTRY_COMPARE(flash.received, expected);
        QVERIFY(expected.contains(
            QByteArray("to-ports=\"" + QByteArray::number(m_desk->port()) + '"')));
        // Answered, not dispatched: the slot was not even stamped.
        QVERIFY(m_desk->visitors.at(1).LastActive.isNull());
        QVERIFY(flash.isConnected());
    }

    void crossDomainFile()
    {
        const CurlResult result = curl(QStringLiteral("/crossdomain.xml"));
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.headers.startsWith("HTTP/1.1 200 OK\r\nContent-Length: 96\r\n"));
        QCOMPARE(result.body,
                 QByteArray("<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from "
                            "domain=\"*\" /></cross-domain-policy>"));
        QVERIFY(accessLog().isEmpty());
    }

    // The share list at "/": raw bytes, no log line, and the request reaches the dispatcher,
    // which only stamps the slot.
    void shareList()
    {
        m_desk->clock.set(QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3)));
        const CurlResult result = curl(QStringLiteral("/"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.body, QByteArray("<?xml version=\"1.0\"?><node/>"));
        QVERIFY(result.headers.isEmpty());
        QVERIFY(accessLog().isEmpty());
        QCOMPARE(m_desk->visitors.at(1).LastActive, m_desk->clock.now());
        QVERIFY(m_desk->list.count() == 0);
    }

    void sharedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("file");

        QTest::newRow("plain") << "/plain.txt" << QByteArray("plain bytes\r\n\x01\x02")
                               << "share/plain.txt";
        QTest::newRow("space as %20")
            << "/with%20space.txt" << QByteArray("spaced") << "share/with space.txt";
        QTest::newRow("Chinese name in GBK escapes")
            << "/%D6%D0%CE%C4.txt" << Gbk::encode(QStringLiteral("中文内容"))
            << QStringLiteral("share/中文.txt");
        QTest::newRow("star as a plain character")
            << "/star*.txt" << QByteArray("star") << "share/star*.txt";
        QTest::newRow("escaped question mark as a plain character")
            << "/ask%3F.txt" << QByteArray("ask") << "share/ask?.txt";
        QTest::newRow("subfolder, query ignored")
            << "/sub/deep.txt?x=1" << QByteArray("deep") << "share/sub/deep.txt";
    }

    void sharedFiles()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, file);
        m_desk->clock.set(QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3)));
        const CurlResult result = curl(path);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.headers.isEmpty());
        QCOMPARE(result.body, body);
        QCOMPARE(accessLog(),
                 "[127.0.0.1][2026-12-13 1:02:03]:\t" + Gbk::encode(homePath(file)) + "\r\n");
    }

    void headedAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray notFound = ShareFiles::notFoundAnswer();
        QTest::newRow("missing") << "/missing.txt" << notFound;
        QTest::newRow("empty file") << "/empty.txt" << ShareFiles::emptyFileAnswer();
        QTest::newRow("folder") << "/sub" << notFound;
        QTest::newRow("hidden file") << "/.hidden" << notFound;
        QTest::newRow("climbing out") << "/../secret.txt" << notFound;
        QTest::newRow("climbing out escaped") << "/%2e%2e/secret.txt" << notFound;
        QTest::newRow("climbing out with escaped slashes")
            << "/sub%2f..%2f..%2fsecret.txt" << notFound;
        QTest::newRow("climbing out with backslashes") << "/..%5csecret.txt" << notFound;
        QTest::newRow("star is no wildcard") << "/*.txt" << notFound;
    }

    // Answers with a header end the handling: nothing logged, nothing dispatched.
    void headedAnswers()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        const CurlResult result = curl(path);
        QCOMPARE(result.exitCode, 0);
        const qsizetype headerEnd = answer.indexOf("\r\n\r\n") + 4;
        QCOMPARE(result.headers, answer.left(headerEnd));
        QCOMPARE(result.body, answer.mid(headerEnd));
        QVERIFY(accessLog().isEmpty());
        QVERIFY(m_desk->visitors.at(1).LastActive.isNull());
    }

    // The raw request, byte for byte, and the server closing after the answer.
    void fileRequestClosesAfterAnswer()
    {
        Peer browser(m_desk->port());
        browser.send("GET /plain.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        QTRY_VERIFY(browser.closed);
        QCOMPARE(browser.received, QByteArray("plain bytes\r\n\x01\x02"));
        QCOMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("-6"));
        // Closed by the server: no close event, the element stays.
        QCOMPARE(m_desk->Win_Server.ubound(), 1);
        QCOMPARE(m_desk->Win_Server.at(1)->State(), qint16(SocketControl::StateClosed));
    }

    // Downloads of one file at the same time share what was read; a file changed meanwhile is
    // read afresh.
    void downloadsDuringAChange()
    {
        const QByteArray before(32 * 1024 * 1024, 'a');
        const QByteArray after(3 * 1024 * 1024, 'b');
        writeFile(QStringLiteral("share/big.bin"), before);
        Peer slow(m_desk->port());
        slow.holdBack(true);
        slow.send("GET /big.bin HTTP/1.1\r\n\r\n");
        Peer same(m_desk->port());
        same.send("GET /big.bin HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(same.closed);
        QCOMPARE(same.received.size(), before.size());
        QVERIFY(same.received == before);

        writeFile(QStringLiteral("share/big.bin"), after);
        Peer changed(m_desk->port());
        changed.send("GET /big.bin HTTP/1.1\r\n\r\n");
        QTRY_VERIFY(changed.closed);
        QVERIFY(changed.received == after);
        QVERIFY(!slow.closed);

        slow.holdBack(false);
        QTRY_VERIFY(slow.closed);
        QVERIFY(slow.received == before);
    }

    void chatClient()
    {
        Peer visitor(m_desk->port(), QStringLiteral("127.0.0.2"));
        visitor.send(visitorInfo("1", "1001") + "03\t0\t" + Gbk::encode(QStringLiteral("你好")));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V1001")));
        QCOMPARE(m_desk->list.text(QStringLiteral("V1001")), QStringLiteral("北京访客"));
        // The "03" waits for its NUL, then comes whole; a second one in the same read follows.
        QVERIFY(m_desk->visitors.at(1).Inbox.isEmpty());
        visitor.send(QByteArray(1, '\0') + "03\t0\tagain" + '\0');
        const QString expected = QStringLiteral("\u000003\t0\t你好\t\u000003\t0\tagain\t");
        QTRY_COMPARE(m_desk->visitors.at(1).Inbox, expected);
        QCOMPARE(m_desk->visitors.at(1).VisitorNo, QStringLiteral("1001"));
    }

    // A newer connection of the same visitor: the old one gets "88" and NUL, then is closed.
    void secondConnectionSupersedes()
    {
        Peer first(m_desk->port());
        first.send(visitorInfo("1", "7"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V7")));
        Peer second(m_desk->port());
        second.send(visitorInfo("1", "7"));
        QTRY_VERIFY(first.closed);
        QCOMPARE(first.received, QByteArray("88") + '\0');
        QTRY_COMPARE(m_desk->visitors.at(2).VisitorNo, QStringLiteral("7"));
        QVERIFY(m_desk->visitors.at(1).VisitorNo.isEmpty());
        QVERIFY(second.isConnected());
        QVERIFY(second.received.isEmpty());
        QVERIFY(m_desk->list.contains(QStringLiteral("V7")));
    }

    void keepAlive()
    {
        Peer one(m_desk->port());
        Peer two(m_desk->port());
        QTRY_COMPARE(m_desk->Win_Server.ubound(), 2);
        QTRY_COMPARE(m_desk->Win_Server.at(2)->State(), qint16(SocketControl::StateConnected));
        m_desk->server.Timer_Check_Timer();
        QTRY_COMPARE(one.received, QByteArray(1, '\0'));
        QTRY_COMPARE(two.received, QByteArray(1, '\0'));
        m_desk->server.Timer_Check_Timer();
        QTRY_COMPARE(one.received, QByteArray(2, '\0'));
    }

    // A peer's close leaves its element in state 8 for reuse; the tick closes it.
    void keepAliveClosesClosingElements()
    {
        Peer one(m_desk->port());
        Peer two(m_desk->port());
        QTRY_COMPARE(m_desk->Win_Server.ubound(), 2);
        one.close();
        QTRY_COMPARE(m_desk->Win_Server.at(1)->State(), qint16(SocketControl::StatePeerClosing));
        m_desk->server.Timer_Check_Timer();
        QCOMPARE(m_desk->Win_Server.at(1)->State(), qint16(SocketControl::StateClosed));
        QTRY_COMPARE(two.received, QByteArray(1, '\0'));
    }

    // "-5" turns into "-6" after one completed send, "-6" closes after the next.
    void closingTags()
    {
        Peer visitor(m_desk->port());
        visitor.send(visitorInfo("-5", "55"));
        QTRY_COMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("-5"));
        m_desk->server.Timer_Check_Timer();
        QTRY_COMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("-6"));
        QVERIFY(!visitor.closed);
        m_desk->server.Timer_Check_Timer();
        QTRY_VERIFY(visitor.closed);
        QCOMPARE(visitor.received, QByteArray(2, '\0'));
    }

    // Elements and slots grow together; the highest closing shrinks both, a lower one
    // leaves a free element that the next connection takes.
    void elementsFollowVisitors()
    {
        auto one = std::make_unique<Peer>(m_desk->port());
        auto two = std::make_unique<Peer>(m_desk->port());
        auto three = std::make_unique<Peer>(m_desk->port());
        QTRY_COMPARE(m_desk->Win_Server.ubound(), 3);
        QCOMPARE(m_desk->visitors.upperBound(), qint16(3));
        two->send(visitorInfo("1", "22"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V22")));

        two->close();
        QTRY_VERIFY(!m_desk->list.contains(QStringLiteral("V22")));
        QVERIFY(m_desk->visitors.at(2).VisitorNo.isEmpty());
        QCOMPARE(m_desk->Win_Server.ubound(), 3);
        QCOMPARE(m_desk->visitors.upperBound(), qint16(3));

        Peer four(m_desk->port());
        four.send(visitorInfo("1", "44"));
        QTRY_COMPARE(m_desk->visitors.at(2).VisitorNo, QStringLiteral("44"));
        QCOMPARE(m_desk->Win_Server.ubound(), 3);

        three->close();
        QTRY_COMPARE(m_desk->Win_Server.ubound(), 2);
        QCOMPARE(m_desk->visitors.upperBound(), qint16(2));
    }

    // Slots that the relay or the web API appended keep their place when P2P grows and shrinks.
    void otherTransportsSlotsKept()
    {
        const auto relaySlot = m_desk->visitors.append(QStringLiteral("900"));
        QVERIFY(relaySlot && *relaySlot == 1);
        auto peer = std::make_unique<Peer>(m_desk->port());
        QTRY_COMPARE(m_desk->Win_Server.ubound(), 2);
        QCOMPARE(m_desk->visitors.upperBound(), qint16(2));
        QVERIFY(!m_desk->Win_Server.at(1));
        QCOMPARE(m_desk->visitors.at(1).VisitorNo, QStringLiteral("900"));
        peer->close();
        QTRY_COMPARE(m_desk->visitors.upperBound(), qint16(1));
        QCOMPARE(m_desk->visitors.at(1).VisitorNo, QStringLiteral("900"));
    }

    // Beyond the 16-bit visitor index a connection is refused.
    void elementLimit()
    {
        QVERIFY(m_desk->visitors.resize(Visitors::MaxSlots - 1));
        Peer last(m_desk->port());
        QTRY_COMPARE(m_desk->Win_Server.ubound(), Visitors::MaxSlots);
        Peer refused(m_desk->port());
        QTRY_VERIFY(refused.closed);
        QCOMPARE(m_desk->Win_Server.ubound(), Visitors::MaxSlots);
        QVERIFY(last.isConnected());
    }

    void overlongMessageCloses()
    {
        Peer visitor(m_desk->port());
        visitor.send(visitorInfo("1", "31"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V31")));
        visitor.send("03\t0\t" + QByteArray(P2pFraming::MaxPending, 'x'));
        QTRY_VERIFY(visitor.closed);
        QVERIFY(!m_desk->list.contains(QStringLiteral("V31")));
        QCOMPARE(m_desk->Win_Server.at(1)->State(), qint16(SocketControl::StateClosed));
        QVERIFY(m_desk->visitors.at(1).Inbox.isEmpty());
    }

    // Each accepted connection is reported with the peer's address, for the connection
    // manager's switch to P2P.
    void connectionAccepted()
    {
        QSignalSpy accepted(&m_desk->server, &LocalServer::connectionAccepted);
        Peer outside(m_desk->port(), QStringLiteral("127.0.0.2"));
        QTRY_COMPARE(accepted.size(), 1);
        QCOMPARE(accepted.at(0).at(0).toString(), QStringLiteral("127.0.0.2"));
        Peer local(m_desk->port());
        QTRY_COMPARE(accepted.size(), 2);
        QCOMPARE(accepted.at(1).at(0).toString(), QStringLiteral("127.0.0.1"));
    }
};

QTEST_GUILESS_MAIN(TestLocalServer)
#include "tst_localserver.moc"
