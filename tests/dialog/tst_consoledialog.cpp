/*
 * Tests a DialogSession that runs through ConsoleDialogHost on a real Console. Each test gets a
 * fresh console in a temporary folder, with operator id 10086, one visitor slot for "1001", and a
 * sound player and URL opener that record what they are asked to do. Incoming lines enter through
 * the dispatcher's CheckData into the visitor slot, and the session drains them on Timer1Tick.
 * Outgoing messages from Send reach the relay socket when a relay is connected, or the web API
 * request queue when none was started.
 */
#include "connection/console.h"
#include "connection/recordingconsoleui.h"
#include "connection/relaytestserver.h"
#include "dialog/consoledialoghost.h"
#include "dialog/dialogsession.h"
#include "platform/scripteddialogs.h"
#include "platform/soundplayer.h"
#include "platform/urlopener.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Sound player that records each file or resource path it is asked to play, so a test can check
// which sound a shake request triggered.
class RecordingPlayer final : public SoundPlayer
{
public:
    void playFile(const QString &path) override { played.append(path); }
    void playResource(const QString &resourcePath) override { played.append(resourcePath); }
    QStringList played;
};

// URL opener that records each URL and reports success without opening anything.
class RecordingOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};
} // namespace

// A dialog on a real console: the dispatcher fills the slot, the dialog renders it, and what
// the operator sends goes through the console's own routing.
class TestConsoleDialog final : public QObject
{
    Q_OBJECT

private:
    // Used as both the program folder and the current folder, so anything the console writes lives
    // under one directory that belongs to the test object.
    QTemporaryDir m_folder;
    RecordingConsoleUi m_ui;
    ScriptedDialogs m_dialogs;
    RecordingPlayer m_player;
    RecordingOpener m_opener;
    std::unique_ptr<Console> m_console;
    std::unique_ptr<ConsoleDialogHost> m_host;
    // Slot index returned when visitor "1001" is appended in init; tests pass it to CheckData and
    // SetClient.
    qint16 m_index = 0;

private slots:
    void init()
    {
        ConsoleSetup setup;
        setup.program.folder = m_folder.path();
        // Loopback port 9 as the web host; the expected page URL and the file link below are built
        // from this prefix.
        setup.program.WebHost = QStringLiteral("http://127.0.0.1:9/");
        setup.currentFolder = m_folder.path();
        m_console = std::make_unique<Console>(setup,
                                              AppSettings(),
                                              ConsoleViews{m_ui, m_dialogs, m_player, QuitActions()});
        // The operator id appears in web API tokens, e.g. msg.10086.1001 in the queued request
        // body checked below.
        m_console->session().OperatorId = QStringLiteral("10086");
        m_host = std::make_unique<ConsoleDialogHost>(*m_console, m_opener);
        // append returns an optional index; value_or(0) turns a failed append into 0, which the
        // QVERIFY rejects, so a failed append fails init.
        m_index = m_console->visitors().append(QStringLiteral("1001")).value_or(0);
        QVERIFY(m_index > 0);
    }

    // Resets the host before the console it was built from, the reverse of construction order.
    void cleanup()
    {
        m_host.reset();
        m_console.reset();
    }

    void dispatchedLinesReachTheDialog()
    {
        // A "02" line carries the visitor's details in tab-separated fields, among them the page
        // title and page URL that infoValues and openInfoLink read back later.
        m_console->dispatcher().CheckData(m_index,
                                          QStringLiteral(
                                              "02\t1\t1001\t127.0.0.1\t%B1%B1%BE%A9\t\t\t"
                                              "utf-8\t\t\t\t\thttp://127.0.0.1:9/from\t\t\t\t\t\t"
                                              "首页\thttp://127.0.0.1:9/page"));
        // The session is created and bound after the info line, so its title is built from details
        // already in the slot.
        DialogSession session(*m_host);
        session.SetClient(m_index);
        QCOMPARE(session.title(), QStringLiteral("与来自北京的访客对话中"));
        QSignalSpy printed(&session, &DialogSession::printChat);
        // Two "03" messages, a "05" typing notice and a "07" line all wait in the slot; nothing is
        // rendered until Timer1Tick drains them together. The sound and ShakePending checks below
        // show "07" is a shake request.
        m_console->dispatcher().CheckData(m_index, QStringLiteral("03\t0\tfirst"));
        m_console->dispatcher().CheckData(m_index, QStringLiteral("03\t0\tsecond"));
        m_console->dispatcher().CheckData(m_index, QStringLiteral("05\ta&b"));
        m_console->dispatcher().CheckData(m_index, QStringLiteral("07"));
        session.Timer1Tick();
        // Four emissions, a header and a text line for each of the two messages.
        QCOMPARE(printed.size(), 4);
        // The header starts with the visitor's display name and two spaces; the clock time
        // follows, so only those six characters are compared.
        QCOMPARE(printed.at(0).at(0).toString().left(6), QStringLiteral("北京访客  "));
        QCOMPARE(printed.at(1).at(0).toString(), QStringLiteral("first"));
        QCOMPARE(printed.at(3).at(0).toString(), QStringLiteral("second"));
        // The typing text "a&b" shows with a doubled ampersand, the form Qt mnemonic text needs
        // for a literal ampersand.
        QCOMPARE(session.title(), QStringLiteral("正在输入:a&&b"));
        QCOMPARE(session.infoValues().at(3), QStringLiteral("首页"));
        QVERIFY(m_player.played.last().contains(QStringLiteral("ring")));
        // The inbox is empty and both flags are cleared, so one tick consumed everything the
        // dispatcher set.
        QCOMPARE(m_console->visitors().at(m_index).Inbox, QString());
        QVERIFY(!m_console->visitors().at(m_index).ShakePending);
        QVERIFY(!m_console->visitors().at(m_index).InfoChanged);

        // Info row 5 holds the page URL; opening it passes exactly that URL to the opener.
        session.openInfoLink(5);
        QCOMPARE(m_opener.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/page"))});
    }

    void offeredFileBecomesALink()
    {
        DialogSession session(*m_host);
        session.SetClient(m_index);
        QSignalSpy printed(&session, &DialogSession::printChat);
        // A "14" line carries a file path and a title. The session renders it as a link under the
        // web host: the space is percent-encoded in the href but left raw in the link text.
        m_console->dispatcher().CheckData(m_index, QStringLiteral("14\tupload/a b.zip\t报告"));
        session.Timer1Tick();
        // Two emissions, the header and the file notice.
        QCOMPARE(printed.size(), 2);
        QCOMPARE(printed.at(1).at(0).toString(),
                 QStringLiteral("对方给您发送了文件“报告”<br /><a "
                                "href=\"http://127.0.0.1:9/upload/a%20b.zip\">upload/a b.zip</a>"));
    }

    void sentMessagesTakeTheRelay()
    {
        // Local relay server on loopback that records every byte it receives.
        RelayTestServer relay;
        QVERIFY(relay.listen());
        m_console->relay().start(QStringLiteral("127.0.0.1"), relay.port());
        // Waits until the relay reports it can reach the server and the server counts one
        // connection, so the send below has a live relay.
        QTRY_VERIFY(m_console->relay().CanToServer());
        QTRY_COMPARE(relay.connectionCount(), 1);
        // Bytes the server received before the send are set aside, so only what Send adds is
        // compared.
        const QByteArray before = relay.received();

        DialogSession session(*m_host);
        session.SetClient(m_index);
        // Surrounding spaces are trimmed. The frame is "03", "-1", the text and the visitor
        // number, separated by tabs and ending in a NUL: 2+1+2+1+5+1+4+1 = 17 bytes, which is why
        // the expected QByteArray is given an explicit length.
        QVERIFY(session.Send(QStringLiteral("  hello  "), MessageStyle::base()));
        QTRY_COMPARE(relay.received().mid(before.size()).right(17),
                     QByteArray("03\t-1\thello\t1001\0", 17));
    }

    // No relay is started in this test, so Send puts the message in the web API queue.
    void withoutRelayTheWebApiQueueTakesThem()
    {
        DialogSession session(*m_host);
        session.SetClient(m_index);
        MessageStyle bold = MessageStyle::base();
        bold.bold = true;
        // Bold wraps the text in a span with font-weight:bold. The queued body carries the user
        // type, the msg token built from the operator and visitor numbers, and the same "03\t-1"
        // frame.
        QVERIFY(session.Send(QStringLiteral("hi"), bold));
        QVERIFY(!m_console->webApi().RequestQueue().isEmpty());
        QCOMPARE(m_console->webApi().RequestQueue().last().body,
                 QStringLiteral("utype=user&token=msg.10086.1001\t03\t-1\t<span "
                                "style=\"font-weight:bold\">hi</span>"));
    }
};

QTEST_GUILESS_MAIN(TestConsoleDialog)
#include "tst_consoledialog.moc"
