/*
 * Drives the update controller end to end against a scripted loopback HTTP peer, with recording
 * doubles for its message boxes and host actions. Each test gets a fresh temporary folder, server,
 * doubles and controller from init(). checkVersion() runs load, the first timer tick and the
 * version request. startUpgrade() adds a version answer of three blocks split by blank lines
 * (version, notes, digest), then presses Upgrade and takes the program request. Tests write the
 * HTTP answer in pieces to watch progress texts, the timer's speed and times, digest checks, the
 * restart prompt, the hand-over to the updater and how closing() treats the pending file.
 */
#include "platform/gbk.h"
#include "startup/programversion.h"
#include "update/tst_download_peers.h"
#include "update/tst_update_doubles.h"
#include "update/updatecontroller.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Wraps a body in a minimal 200 answer whose length header tells the client when the body is
// complete; for "abc" it gives the header "Content-Length: 3", the blank line, then "abc".
QByteArray answer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
           + body;
}

// Lower-case hex SHA-256, the form placed in the version answer's third block; one test
// upper-cases it to show that hex case does not matter.
QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// 4000 bytes, so sending 1000 body bytes gives exactly 25%, and the size text reads 4000(3.91KB)
// because 4000/1024 rounds to 3.91.
const QByteArray Program = QByteArray(4000, 'p');

} // namespace

class TestUpdateController final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<RecordingMessages> m_messages;
    std::unique_ptr<RecordingHost> m_host;
    std::unique_ptr<UpdateController> m_update;
    // Counts closeRequested emissions; it must be destroyed before the controller it watches.
    std::unique_ptr<QSignalSpy> m_closeRequests;

    QString file(const QString &name) const { return m_dir->filePath(name); }

    // Runs the version check against `versionAnswer` (a whole HTTP answer).
    void checkVersion(const QByteArray &versionAnswer)
    {
        m_update->load();
        m_update->onTimer1();
        // The first tick starts the version request, so the reading text shows before any answer
        // arrives.
        QCOMPARE(m_update->status(), QStringLiteral("正在读取新版本信息..."));
        QByteArray request;
        QTcpSocket *peer = m_server->takeRequest(&request);
        QVERIFY(peer);
        // The query carries the installed version, and the path is appended to the root URL given
        // in init().
        QVERIFY(request.startsWith("GET /api/patch.php?ver=1.0.0 HTTP/1.1\r\n"));
        peer->write(versionAnswer);
        // The status leaving the reading text is the only sign that the answer has been handled.
        QTRY_VERIFY(m_update->status() != QStringLiteral("正在读取新版本信息..."));
    }

    // A new version whose third block is `digestBlock`, then Upgrade; returns the
    // program download's connection.
    QTcpSocket *startUpgrade(const QByteArray &digestBlock)
    {
        // Blocks split at blank lines: version 1.2.0, then the notes, then the digest.
        checkVersion(answer("1.2.0\r\n\r\nnotes\r\n\r\n" + digestBlock + "\r\n"));
        // An answer not taken as new leaves no Upgrade to press, so there is no download
        // connection to return.
        if (!m_update->upgradeVisible())
            return nullptr;
        m_update->upgrade();
        QByteArray request;
        QTcpSocket *peer = m_server->takeRequest(&request);
        return peer && request.startsWith("GET /peloradata/patch/pelora.exe HTTP/1.1\r\n")
                   ? peer
                   : nullptr;
    }

private slots:
    void init()
    {
        // Everything is rebuilt per test so files, pending connections and recorded calls never
        // carry over between tests.
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<ScriptedServer>();
        m_messages = std::make_unique<RecordingMessages>();
        m_host = std::make_unique<RecordingHost>();
        // The controller works in the temporary folder under the program name pelora and fetches
        // everything relative to the scripted server's root URL.
        m_update = std::make_unique<UpdateController>(m_dir->path(),
                                                      QStringLiteral("pelora"),
                                                      m_server->url(QStringLiteral("/")),
                                                      *m_messages,
                                                      *m_host);
        m_closeRequests = std::make_unique<QSignalSpy>(m_update.get(),
                                                       &UpdateController::closeRequested);
    }

    void cleanup()
    {
        // Torn down in dependency order: the spy before the controller it watches, the controller
        // before the server and the folder it uses.
        m_closeRequests.reset();
        m_update.reset();
        m_server.reset();
        m_dir.reset();
    }

    void loading()
    {
        m_update->load();
        QCOMPARE(m_update->status(), QStringLiteral("正在初始化..."));
        // All six detail texts start as the placeholder.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(m_update->txt(i), QStringLiteral("---"));
        QCOMPARE(m_update->progress1(), 0);
        QCOMPARE(m_update->progress2(), 0);
        QVERIFY(!m_update->upgradeVisible());
        QVERIFY(!m_update->detailsVisible());
        QVERIFY(m_update->verInfoVisible());
        // load() arms Timer1 at 100 ms; the test calls its handler directly, and the handler stops
        // the timer so the check runs only once.
        QVERIFY(m_update->Timer1.isActive());
        QCOMPARE(m_update->Timer1.interval(), 100);
        QVERIFY(!m_update->Timer2.isActive());
        m_update->onTimer1();
        QVERIFY(!m_update->Timer1.isActive()); // once
    }

    void oldVersionFileIsReplaced()
    {
        // A version.txt left from an earlier run must be gone after the check, even when the
        // server answers 404.
        QFile old(file(QStringLiteral("version.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("9.9.9\r\n\r\nstale");
        old.close();
        checkVersion(QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
        QVERIFY(!QFile::exists(file(QStringLiteral("version.txt"))));
        QVERIFY(!m_update->upgradeVisible());
    }

    void versionAnswers_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("status");
        // Every expected status starts with the installed version text; up to date, an offer and a
        // failure differ only in their tail.
        const QString installed = u"当前版本 "_s + programVersion();
        const QString upToDate = installed + u"，已是最新版本"_s;
        const auto offer = [&installed](const QString &latest) -> QString {
            return installed + u"，最新版本 "_s + latest + u"，点击“升级”开始自动升级。"_s;
        };
        // Blanks around the version are ignored, so 1.0.0 matches the installed version and
        // nothing is offered.
        QTest::newRow("same version with blanks")
            << answer(" 1.0.0 \r\n\r\nnotes") << false << QString() << upToDate;
        // The answer is GBK-encoded; the notes keep their inner single line break and end at the
        // next blank line, and abc is the digest block.
        QTest::newRow("newer") << answer(
            Gbk::encode(QStringLiteral("1.2.0\r\n\r\n新功能\r\n第二行\r\n\r\nabc")))
                               << true << QStringLiteral("新功能\r\n第二行") << offer(u"1.2.0"_s);
        // Any different version is offered, even a lower one.
        QTest::newRow("older counts as new")
            << answer("0.9.0\r\n\r\nold") << true << QStringLiteral("old") << offer(u"0.9.0"_s);
        // A version with no blank line after it still counts, with empty notes.
        QTest::newRow("one block only")
            << answer("2.0.0") << true << QString() << offer(u"2.0.0"_s);
        // An empty or blank version is treated as up to date, not as a failure.
        QTest::newRow("empty answer") << answer("") << false << QString() << upToDate;
        QTest::newRow("blank first block")
            << answer("  \r\n\r\nnotes") << false << QString() << upToDate;
        // Only a failed request gives the could-not-read status.
        QTest::newRow("request failed")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")
            << false << QString() << installed + u"，无法读取最新版本信息，请稍后再试"_s;
    }

    void versionAnswers()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, newVersion);
        QFETCH(QString, notes);
        QFETCH(QString, status);
        checkVersion(response);
        QCOMPARE(m_update->upgradeVisible(), newVersion);
        // One state in one place: no box repeats it, the window stays, the bars are done.
        QCOMPARE(m_update->status(), status);
        QVERIFY(!m_update->versionBarVisible());
        QVERIFY(!m_update->detailsVisible());
        QCOMPARE(m_update->verInfoVisible(), newVersion);
        if (newVersion)
            QCOMPARE(m_update->verInfo(), notes);
        // Recorded boxes open from queued calls, so this wait lets any pending one run before
        // checking that none was raised.
        QTest::qWait(100);
        QVERIFY(m_messages->shown.isEmpty());
        QVERIFY(m_closeRequests->isEmpty());
    }

    // The download's progress texts, the timer's speed and times, then OK: the updater is
    // written, the console quits and the updater starts with the program's name.
    void upgradeAndHandOver_data()
    {
        QTest::addColumn<bool>("updaterPresent");
        QTest::newRow("updater missing") << false;
        QTest::newRow("updater present") << true;
    }

    void upgradeAndHandOver()
    {
        QFETCH(bool, updaterPresent);
        // The updater is written into the temporary folder as update.
        const QString updater = m_update->updaterFile();
        QCOMPARE(updater, file(QStringLiteral("update")));
        // An existing updater file, even an empty one, is not extracted again.
        if (updaterPresent) {
            QFile existing(updater);
            QVERIFY(existing.open(QIODevice::WriteOnly));
        }
        // The digest is upper-cased here and still matches.
        QTcpSocket *peer = startUpgrade(digest(Program).toUpper());
        QVERIFY(peer);
        QCOMPARE(m_update->status(), QStringLiteral("开始下载文件"));
        QVERIFY(!m_update->verInfoVisible());
        QVERIFY(m_update->detailsVisible());
        QCOMPARE(m_update->txt(0), QStringLiteral("pelora"));
        QVERIFY(m_update->Timer2.isActive());
        QCOMPARE(m_update->Timer2.interval(), 1000);
        // An hour-long interval keeps the real timer from ticking between the test's manual calls
        // to onTimer2.
        m_update->Timer2.setInterval(3600 * 1000); // the test ticks it by hand

        // Sends the header and the first 1000 of the 4000 body bytes.
        peer->write(answer(Program).left(answer(Program).size() - 3000));
        QTRY_COMPARE(m_update->txt(2), QStringLiteral("25%"));
        QCOMPARE(m_update->txt(1), QStringLiteral("4000(3.91KB)"));
        QCOMPARE(m_update->progress2(), 25);
        // First tick: 1000 bytes in 1 s gives 1000B/秒, the remaining 3000 bytes need 3 s, and 1 s
        // has passed.
        m_update->onTimer2();
        QCOMPARE(m_update->txt(3), QStringLiteral("1000B/秒"));
        QCOMPARE(m_update->txt(4), QStringLiteral("00:00:03"));
        QCOMPARE(m_update->txt(5), QStringLiteral("00:00:01"));
        // Second tick with no new data: 1000 bytes over 2 s is 500B/秒, so the 3000 bytes left need
        // 6 s, and 2 s have passed.
        m_update->onTimer2();
        QCOMPARE(m_update->txt(3), QStringLiteral("500B/秒"));
        QCOMPARE(m_update->txt(4), QStringLiteral("00:00:06"));
        QCOMPARE(m_update->txt(5), QStringLiteral("00:00:02"));

        // The last 3000 body bytes complete the download.
        peer->write(Program.right(3000));
        QTRY_COMPARE(m_closeRequests->size(), 1);
        QCOMPARE(m_update->status(), QStringLiteral("下载完成"));
        QCOMPARE(m_update->progress2(), 100);
        QCOMPARE(m_update->txt(1), QStringLiteral("4000(3.91KB)")); // set once
        QVERIFY(!m_update->Timer2.isActive());
        // Only the restart prompt is shown; answering OK leads to the host calls checked below.
        QCOMPARE(m_messages->shown,
                 QStringList{
                     QStringLiteral("升级提示|下载完成，但需要重新启动才能生效，是否现在退出？")});
        // The updater is extracted only when missing; then the console quits and the updater
        // starts.
        QStringList expected;
        if (!updaterPresent)
            expected << QStringLiteral("extract ") + updater;
        expected << QStringLiteral("quit") << QStringLiteral("start ") + updater;
        QCOMPARE(m_host->calls, expected);
        QCOMPARE(m_update->txt(0), QStringLiteral("---"));

        // After an accepted hand-over, closing() leaves pelora.newver in place with all 4000
        // bytes.
        m_update->closing();
        QCOMPARE(QFile(m_update->pendingFile()).size(), Program.size());
        QCOMPARE(m_update->pendingFile(), file(QStringLiteral("pelora.newver")));
    }

    void cancelDiscardsTheDownload()
    {
        // Cancel at the restart prompt: the window still closes, but nothing is handed over and
        // closing() removes the pending file.
        m_messages->answerOk = false;
        QTcpSocket *peer = startUpgrade(digest(Program));
        QVERIFY(peer);
        peer->write(answer(Program));
        QTRY_COMPARE(m_closeRequests->size(), 1);
        QVERIFY(m_host->calls.isEmpty());
        QVERIFY(QFile::exists(m_update->pendingFile()));
        m_update->closing();
        QVERIFY(!QFile::exists(m_update->pendingFile()));
    }

    // A file that is not the announced one is never handed over.
    void digestMismatch_data()
    {
        QTest::addColumn<QByteArray>("digestBlock");
        // A well-formed but different digest, an empty third block and text that is not hex all
        // reject the file.
        QTest::newRow("other digest") << digest("something else");
        QTest::newRow("no digest") << QByteArray();
        QTest::newRow("not hex") << QByteArray("zz");
    }

    void digestMismatch()
    {
        QFETCH(QByteArray, digestBlock);
        QTcpSocket *peer = startUpgrade(digestBlock);
        QVERIFY(peer);
        peer->write(answer(Program));
        // Rejection removes the pending file and raises only the download-failed box.
        QTRY_COMPARE(m_messages->shown, QStringList{QStringLiteral("提示|下载升级文件失败")});
        QVERIFY(!QFile::exists(m_update->pendingFile()));
        QVERIFY(m_host->calls.isEmpty());
        QVERIFY(m_closeRequests->isEmpty()); // the window stays
        QVERIFY(m_update->status() != QStringLiteral("下载完成"));
    }

    void failedDownload()
    {
        QTcpSocket *peer = startUpgrade(digest(Program));
        QVERIFY(peer);
        // An error status for the program itself ends the same way as a digest mismatch.
        peer->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        QTRY_COMPARE(m_messages->shown, QStringList{QStringLiteral("提示|下载升级文件失败")});
        QVERIFY(m_closeRequests->isEmpty());
        QVERIFY(m_host->calls.isEmpty());
    }

    // Closing mid-download deletes what was written, and nothing writes it again.
    void closingDuringDownload()
    {
        QTcpSocket *peer = startUpgrade(digest(Program));
        QVERIFY(peer);
        // Part of the answer, enough for the pending file to appear on disk while data is still
        // arriving.
        peer->write(answer(Program).left(2000));
        QTRY_VERIFY(QFile::exists(m_update->pendingFile()));
        m_update->closing();
        QVERIFY(!QFile::exists(m_update->pendingFile()));
        QVERIFY(!m_update->Timer2.isActive());
        // Data sent after closing must not recreate the file; the peer instead sees its connection
        // end.
        peer->write(Program.right(3000));
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!QFile::exists(m_update->pendingFile()));
        QVERIFY(m_messages->shown.isEmpty());
    }

    void upgradeRemovesOldPendingFile()
    {
        // A pelora.newver from an earlier run is deleted as soon as the upgrade starts, before any
        // new data arrives.
        QFile stale(file(QStringLiteral("pelora.newver")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        QVERIFY(startUpgrade(digest(Program)));
        QVERIFY(!QFile::exists(m_update->pendingFile()));
    }

    void fullPackageLink()
    {
        // The full package address is the root URL plus pelora.rar, opened through the host.
        m_update->openFullPackage();
        QCOMPARE(m_host->calls,
                 QStringList{QStringLiteral("open ")
                             + m_server->url(QStringLiteral("/pelora.rar"))});
    }
};

QTEST_GUILESS_MAIN(TestUpdateController)
#include "tst_updatecontroller.moc"
