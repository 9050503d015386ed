#include "localserverdesk.h"

#include "platform/gbk.h"
#include "visitors/sharefiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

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

    // A hostile peer in a process of its own: `count` connections from `addresses` in turn,
    // each sending `bytes` without an end. Ready once every connection got its answer.
    std::unique_ptr<QProcess> flood(int count, qint64 bytes, const QStringList &addresses) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(P2PFLOOD),
                       QStringList{QString::number(m_desk->port()),
                                   QString::number(count),
                                   QString::number(bytes)}
                           + addresses);
        return process;
    }

    // A fresh server with other limits, listening like the first.
    void restart(const LocalServerLimits &limits)
    {
        m_desk = std::make_unique<LocalServerDesk>(limits);
        QVERIFY(m_desk->listening);
    }

    int closedCount(const std::vector<std::unique_ptr<Peer>> &peers) const
    {
        return int(std::count_if(peers.cbegin(), peers.cend(), [](const auto &peer) {
            return peer->closed;
        }));
    }

    static bool waitReady(QProcess &process)
    {
        return QTest::qWaitFor([&process] { return process.canReadLine(); }, 120000)
               && process.readLine() == "ready\n";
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
        writeFile(QStringLiteral("share/.git/config"), "[core]");
        writeFile(QStringLiteral("share/sub/.svn/entries"), "entries");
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
        QTest::newRow("hidden folder") << "/.git/config" << notFound;
        QTest::newRow("hidden folder escaped") << "/%2egit/config" << notFound;
        QTest::newRow("hidden folder deeper") << "/sub/.svn/entries" << notFound;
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

    void fileRequestClosesAfterAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("ended by CR LF") << QByteArray("GET /plain.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        QTest::newRow("ended by NUL") << QByteArray("GET /plain.txt HTTP/1.1\0", 24);
        QTest::newRow("path ended by NUL") << QByteArray("GET /plain.txt\0", 15);
    }

    // The raw request, byte for byte, and the server closing after the answer.
    void fileRequestClosesAfterAnswer()
    {
        QFETCH(QByteArray, request);
        Peer browser(m_desk->port());
        browser.send(request);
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

    void takeoverFromAnotherAddressRefused_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::newRow("new connection") << QByteArray("1");
        QTest::newRow("page change") << QByteArray("-3");
    }

    // A number claimed from another address leaves the visitor's connection, slot, unread
    // message and list entry alone: the claimant gets "88" and is closed, and the operator's
    // replies still go to the visitor.
    void takeoverFromAnotherAddressRefused()
    {
        QFETCH(QByteArray, tag);
        m_desk->clock.set(QDateTime(QDate(2026, 12, 13), QTime(7, 30)));
        Peer visitor(m_desk->port(), QStringLiteral("127.0.0.2"));
        visitor.send(visitorInfo("1", "7") + "03\t0\thello" + '\0');
        const QString unread = QChar(0) + QStringLiteral("03\t0\thello\t");
        QTRY_COMPARE(m_desk->visitors.at(1).Inbox, unread);

        Peer impostor(m_desk->port(), QStringLiteral("127.0.0.3"));
        impostor.send(visitorInfo(tag, "7"));
        QTRY_VERIFY(impostor.closed);
        QCOMPARE(impostor.received, QByteArray("88\0", 3));
        QCOMPARE(m_desk->visitors.slotsOf(QStringLiteral("7")), QList<qint16>{1});
        QCOMPARE(m_desk->visitors.at(1).Inbox, unread);
        QCOMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("1"));
        QVERIFY(m_desk->list.contains(QStringLiteral("V7")));
        QCOMPARE(
            m_desk->server.refusedTakeovers(),
            QStringList{QStringLiteral(
                "2026-12-13 7:30:00 来自127.0.0.3的连接冒用访客7(其连接来自127.0.0.2)，已拒绝")});

        m_desk->transport.sendOnSlotSocket(1, QStringLiteral("03\t-1\treply") + QChar(0));
        QTRY_COMPARE(visitor.received, QByteArray("03\t-1\treply\0", 12));
        QVERIFY(!visitor.closed);
    }

    // A message not yet read moves with the visitor to the newer connection, and the tray
    // keeps flashing for it.
    void supersedeCarriesUnread()
    {
        m_desk->settings.AutoDialogMsg = 0;
        Peer first(m_desk->port(), QStringLiteral("127.0.0.2"));
        first.send(visitorInfo("1", "7") + "03\t0\tunread" + '\0' + "07" + '\0');
        const QString unread = QChar(0) + QStringLiteral("03\t0\tunread\t");
        QTRY_COMPARE(m_desk->visitors.at(1).Inbox, unread);
        QVERIFY(m_desk->flasher.Timer_MsgCount.isActive());

        Peer second(m_desk->port(), QStringLiteral("127.0.0.2"));
        second.send(visitorInfo("1", "7"));
        QTRY_VERIFY(first.closed);
        QTRY_COMPARE(m_desk->visitors.find(QStringLiteral("7")), qint16(2));
        QCOMPARE(m_desk->visitors.at(2).Inbox, unread);
        QVERIFY(m_desk->visitors.at(2).ShakePending);
        m_desk->flasher.tickMsgCount();
        QVERIFY(m_desk->flasher.Timer_Flash.isActive());
        m_desk->ui.dialogs.clear();
        QVERIFY(m_desk->flasher.trayClicked());
        QCOMPARE(m_desk->ui.dialogs, QStringList{QStringLiteral("V7@2")});
    }

    // One connection that names a new visitor before every shake opens a few dialogs, not
    // one each; the rest wait in the tray. A visitor's own dialog comes forward as often as
    // it asks, and another address has its own allowance.
    void unaskedDialogsLimitedPerPeer()
    {
        m_desk->settings.AutoDialogMsg = 0;
        Peer hostile(m_desk->port(), QStringLiteral("127.0.0.2"));
        QByteArray pairs;
        for (int n = 1; n <= 100; ++n)
            pairs += visitorInfo("1", QByteArray::number(1000 + n)) + "07" + '\0';
        hostile.send(pairs);
        QTRY_COMPARE(m_desk->visitors.at(1).VisitorNo, QStringLiteral("1100"));
        QTRY_VERIFY(m_desk->visitors.at(1).ShakePending);
        const qsizetype opened = m_desk->ui.dialogs.size();
        QVERIFY2(opened >= 1 && opened <= 3, qPrintable(m_desk->ui.dialogs.join(u' ')));
        QVERIFY(m_desk->flasher.Timer_MsgCount.isActive());
        // Listed once, under the number it gave last.
        QCOMPARE(m_desk->list.count(), 1);
        QVERIFY(m_desk->list.contains(QStringLiteral("V1100")));

        Peer visitor(m_desk->port(), QStringLiteral("127.0.0.3"));
        QByteArray shakes = visitorInfo("1", "42");
        for (int n = 0; n < 10; ++n)
            shakes += QByteArray("07\0", 3);
        visitor.send(shakes);
        QTRY_COMPARE(m_desk->ui.dialogs.count(QStringLiteral("V42@2")), 10);
        QCOMPARE(m_desk->ui.dialogs.size(), opened + 10);
    }

    // Connections beyond an address's share are closed at once; other addresses come in, and
    // a closed connection frees its place.
    void connectionsPerAddress()
    {
        restart({.perAddress = 3});
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 5; ++i)
            peers.push_back(std::make_unique<Peer>(m_desk->port(), QStringLiteral("127.0.0.2")));
        QTRY_COMPARE(closedCount(peers), 2);
        QCOMPARE(m_desk->server.openConnections(), 3);

        Peer other(m_desk->port(), QStringLiteral("127.0.0.3"));
        other.send(visitorInfo("1", "9"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V9")));

        const auto open = std::find_if(peers.begin(), peers.end(), [](const auto &peer) {
            return !peer->closed;
        });
        (*open)->close();
        QTRY_COMPARE(m_desk->server.openConnections(), 3);
        Peer again(m_desk->port(), QStringLiteral("127.0.0.2"));
        again.send(visitorInfo("1", "10"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V10")));
        QVERIFY(!again.closed);
    }

    // A connection that neither names its visitor nor asks for a file within the idle time is
    // closed; visitors and downloads in progress stay.
    void idleConnectionsClosed()
    {
        restart({.idleMs = 300});
        writeFile(QStringLiteral("share/big.bin"), QByteArray(8 * 1024 * 1024, 'b'));
        Peer silent(m_desk->port(), QStringLiteral("127.0.0.2"));
        Peer policy(m_desk->port(), QStringLiteral("127.0.0.3"));
        policy.send(QByteArray("<policy-file-request/>") + '\0');
        Peer visitor(m_desk->port(), QStringLiteral("127.0.0.4"));
        visitor.send(visitorInfo("1", "8"));
        Peer download(m_desk->port(), QStringLiteral("127.0.0.5"));
        download.holdBack(true);
        download.send("GET /big.bin HTTP/1.1\r\n\r\n");

        QTRY_VERIFY(silent.closed);
        QTRY_VERIFY(policy.closed);
        QVERIFY(policy.received.endsWith(QByteArray("</cross-domain-policy>\0", 23)));
        QVERIFY(!visitor.closed && !download.closed);
        QVERIFY(m_desk->list.contains(QStringLiteral("V8")));
        download.holdBack(false);
        QTRY_VERIFY(download.closed);
        QCOMPARE(download.received.size(), qsizetype(8 * 1024 * 1024));
        QVERIFY(!visitor.closed);
    }

    // A full server makes room by closing the oldest connection that never said who it is;
    // when every connection is a visitor, a newcomer is refused.
    void fullServerMakesRoomFromIdle()
    {
        restart({.total = 4});
        // One after the other, so that the server sees them in this order.
        Peer older(m_desk->port(), QStringLiteral("127.0.0.2"));
        QTRY_COMPARE(m_desk->server.openConnections(), 1);
        Peer newer(m_desk->port(), QStringLiteral("127.0.0.3"));
        QTRY_COMPARE(m_desk->server.openConnections(), 2);
        Peer one(m_desk->port(), QStringLiteral("127.0.0.4"));
        one.send(visitorInfo("1", "1"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V1")));
        Peer two(m_desk->port(), QStringLiteral("127.0.0.5"));
        two.send(visitorInfo("1", "2"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V2")));

        Peer three(m_desk->port(), QStringLiteral("127.0.0.6"));
        three.send(visitorInfo("1", "3"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V3")));
        QTRY_VERIFY(older.closed);
        Peer four(m_desk->port(), QStringLiteral("127.0.0.7"));
        four.send(visitorInfo("1", "4"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V4")));
        QTRY_VERIFY(newer.closed);

        Peer refused(m_desk->port(), QStringLiteral("127.0.0.8"));
        QTRY_VERIFY(refused.closed);
        QVERIFY(!one.closed && !two.closed && !three.closed && !four.closed);
        QCOMPARE(m_desk->list.count(), 4);
    }

    // Unfinished messages of all connections share one budget: the connections holding the
    // most are closed, and a visitor's short messages still come through.
    void pendingBytesShareABudget()
    {
        constexpr qsizetype Budget = 4 * 1024 * 1024;
        restart({.pendingBytes = Budget});
        Peer visitor(m_desk->port(), QStringLiteral("127.0.0.2"));
        visitor.send(visitorInfo("1", "5"));
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V5")));

        std::vector<std::unique_ptr<Peer>> hogs;
        for (int i = 0; i < 8; ++i) {
            hogs.push_back(
                std::make_unique<Peer>(m_desk->port(), QStringLiteral("127.0.1.%1").arg(i + 1)));
            hogs.back()->send(QByteArray(P2pFraming::MaxPending - 16, 'x'));
        }
        QTRY_VERIFY(closedCount(hogs) >= 4);
        QVERIFY(m_desk->server.pendingBytes() <= Budget);
        visitor.send(QByteArray("03\t0\tstill here\0", 16));
        QTRY_COMPARE(m_desk->visitors.at(1).Inbox, QChar(0) + QStringLiteral("03\t0\tstill here\t"));
        QVERIFY(!visitor.closed);
    }

    // 3,000 idle connections from one address, at the usual limit of 1,024 open files, leave a
    // visitor from elsewhere served.
    void floodFromOneAddress()
    {
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit usual = saved;
        usual.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &usual), 0);
        const auto restore = qScopeGuard([&saved] { setrlimit(RLIMIT_NOFILE, &saved); });

        const std::unique_ptr<QProcess> hostile = flood(3000, 0, {QStringLiteral("127.0.0.2")});
        QVERIFY(waitReady(*hostile));
        QVERIFY(m_desk->server.openConnections() <= LocalServerLimits{}.perAddress);

        Peer visitor(m_desk->port(), QStringLiteral("127.0.0.3"));
        visitor.send(visitorInfo("1", "77") + "03\t0\thello" + '\0');
        QTRY_VERIFY(m_desk->list.contains(QStringLiteral("V77")));
        QTRY_COMPARE(m_desk->visitors.at(m_desk->visitors.find(QStringLiteral("77"))).Inbox,
                     QChar(0) + QStringLiteral("03\t0\thello\t"));
        hostile->closeWriteChannel();
        QVERIFY(hostile->waitForFinished(30000));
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

    // "-5" turns into "-6" after one completed send, "-6" closes after the next. Keep-alive
    // ticks send nothing on such a connection: only the operator's messages count.
    void closingTags()
    {
        Peer visitor(m_desk->port());
        visitor.send(visitorInfo("-5", "55"));
        QTRY_COMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("-5"));
        m_desk->server.Timer_Check_Timer();
        m_desk->transport.sendOnSlotSocket(1, QStringLiteral("03\t-1\tone") + QChar(0));
        QTRY_COMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("-6"));
        QVERIFY(!visitor.closed);
        m_desk->server.Timer_Check_Timer();
        m_desk->transport.sendOnSlotSocket(1, QStringLiteral("03\t-1\ttwo") + QChar(0));
        QTRY_VERIFY(visitor.closed);
        QCOMPARE(visitor.received,
                 QByteArray("03\t-1\tone\0"
                            "03\t-1\ttwo\0",
                            20));
    }

    // Keep-alive ticks while a large shared file is still on its way to a slow reader add
    // nothing to it.
    void slowDownloadArrivesWhole()
    {
        QByteArray content(20 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 % 251);
        writeFile(QStringLiteral("share/big.bin"), content);
        Peer slow(m_desk->port());
        slow.holdBack(true);
        slow.send("GET /big.bin HTTP/1.1\r\n\r\n");
        QTRY_COMPARE(m_desk->visitors.at(1).LinkTag, QStringLiteral("-6"));
        for (int tick = 0; tick < 3; ++tick) {
            m_desk->server.Timer_Check_Timer();
            QTest::qWait(20);
        }
        QVERIFY(!slow.closed);
        slow.holdBack(false);
        QTRY_VERIFY_WITH_TIMEOUT(slow.closed, 60000);
        QCOMPARE(slow.received.size(), content.size());
        QVERIFY(slow.received == content);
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
