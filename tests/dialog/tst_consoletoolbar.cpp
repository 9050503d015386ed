/*
 * Checks that ConsoleToolbarHost gives tool bar code the real Console's routing, session and
 * settings. Each test builds a console whose web host is a local UploadServer, with operator 10086
 * and visitor 1001. One test uploads a file through UploadFile and expects the stored name to be
 * queued as a "14" file message. The other sets session and settings values on the console, checks
 * that the host reads them, then writes a setting through the host and checks that the console
 * sees the change.
 */
#include "connection/console.h"
#include "connection/recordingconsoleui.h"
#include "dialog/consoletoolbarhost.h"
#include "dialog/toolbaractions.h"
#include "dialog/uploadfile.h"
#include "toolbardesk.h"
#include "visitors/sharedresources.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

// The tool bar's seam on a real console: what it sends goes through the console's own
// routing, and the session and settings it reads are the console's.
class TestConsoleToolbar final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    RecordingConsoleUi m_ui;
    ScriptedDialogs m_dialogs;
    SilentPlayer m_player;
    // Local HTTP server that records requests and answers them from its queued replies; init makes
    // its address the console's web host.
    std::unique_ptr<UploadServer> m_server;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<ConsoleToolbarHost> m_host;

private slots:
    void init()
    {
        m_server = std::make_unique<UploadServer>();
        ConsoleSetup setup;
        setup.program.folder = m_folder.path();
        setup.program.WebHost = m_server->address();
        setup.currentFolder = m_folder.path();
        m_console = std::make_unique<Console>(setup,
                                              AppSettings(),
                                              ConsoleViews{m_ui, m_dialogs, m_player, QuitActions()});
        m_console->session().OperatorId = QStringLiteral("10086");
        m_host = std::make_unique<ConsoleToolbarHost>(*m_console, m_dialogs);
        QVERIFY(m_console->visitors().append(QStringLiteral("1001")).value_or(0) > 0);
    }

    void cleanup()
    {
        m_host.reset();
        m_console.reset();
        // The server goes last, after the host and console that were configured with its address.
        m_server.reset();
    }

    void fileMessageTakesTheWebApi()
    {
        // Fake dialog keyed "V1001", the key that a session bound to visitor 1001 carries.
        FakeChatDialog dialog(QStringLiteral("V1001"));
        writeTestFile(m_folder.filePath(QStringLiteral("a.zip")), "zip");
        // Queued reply: status 200 with a body of "OK" followed by the stored file's URL. The
        // message below carries that URL's last segment, stored.zip.
        m_server->answers.append({200, "OKhttp://x/y/stored.zip"});
        QPointer<UploadContext> context = UploadFile(*m_host,
                                                     m_folder.filePath(QStringLiteral("a.zip")),
                                                     QStringLiteral("file"),
                                                     dialog);
        // The QPointer becomes null once the upload context is destroyed when it finishes, so QTRY
        // waits for the whole upload.
        QTRY_VERIFY(!context);
        // The token passed to UploadFile and the file's extension appear as query parameters of
        // the upload request.
        QCOMPARE(m_server->requests.first().requestLine,
                 QByteArray("POST //api/getfile.php?token=file&filetype=zip HTTP/1.1"));
        QVERIFY(!m_console->webApi().RequestQueue().isEmpty());
        // The "14" message carries the stored name and then the original file name, and goes to
        // visitor 1001 through the web API queue.
        QCOMPARE(m_console->webApi().RequestQueue().last().body,
                 QStringLiteral("utype=user&token=msg.10086.1001\t14\tstored.zip\ta.zip"));
    }

    void sessionAndSettingsAreTheConsoles()
    {
        m_console->session().ConnectMode = QStringLiteral("P2P");
        m_console->session().ConsoleIp = QStringLiteral("127.0.0.1");
        m_console->settings().Port = 2999;
        // In P2P mode, entry 6 of the tool bar list is "Share".
        QCOMPARE(ToolbarActions::entries(m_host->ConnectMode()).at(6).key, QStringLiteral("Share"));

        writeTestFile(m_folder.filePath(QStringLiteral("share/a.txt")), "a");
        FakeChatDialog dialog(QStringLiteral("V1001"));
        bool sent = false;
        QVERIFY(SharedResources::selectFile(*m_host,
                                            &dialog,
                                            QStringLiteral("selfile"),
                                            QStringLiteral("a.txt"),
                                            this,
                                            [&sent](bool ok) { sent = ok; }));
        // The completion callback runs later, so QTRY waits for it to report success.
        QTRY_VERIFY(sent);
        QCOMPARE(m_console->webApi().RequestQueue().last().body,
                 QStringLiteral(
                     "utype=user&token=msg.10086.1001\t18\thttp://127.0.0.1:2999/a.txt\ta.txt"));

        // A value written through the host's settings shows up in the console's settings, so host
        // and console work on the same settings object.
        m_host->settings().DialogCss = QStringLiteral("Arial\t10.5\t1\t1\t0\t0\t16711680");
        QCOMPARE(m_console->settings().DialogCss,
                 QStringLiteral("Arial\t10.5\t1\t1\t0\t0\t16711680"));
    }
};

QTEST_MAIN(TestConsoleToolbar)
#include "tst_consoletoolbar.moc"
