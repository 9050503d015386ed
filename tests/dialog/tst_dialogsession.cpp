/*
 * Tests DialogSession against FakeDialogHost, whose clock is fixed at 9:04:07 and which holds
 * visitor "1001". Timer1Tick drains the slot's Inbox of NUL-led entries, emitting a header and a
 * content line through printChat for each chat entry and recording it in a ChatHistory grouped by
 * day. The same tick also picks up typing text, shake requests and info changes. Send works the
 * other way: it hands the host a wire line and echoes the message into the transcript and history.
 * close writes the history to a per-visitor file under History, and a later session appends to
 * that file.
 */
#include "dialog/chathistory.h"
#include "dialog/dialogsession.h"
#include "fakedialoghost.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
// Fixed time for the fake clock; headers show 9:04:07, and history day labels come from this date.
const QDateTime Now(QDate(2009, 3, 5), QTime(9, 4, 7));
// Every Inbox entry starts with this NUL character.
const QString Nul(QChar(0));

// Builds one "03" chat entry from kind, HTML body and an optional time, separated by tabs. Kind
// "0" renders as im_from, "1" as im_info, and "-2" is a file offer.
QString chatLine(const QString &kind, const QString &html, const QString &time = {})
{
    return Nul + QStringLiteral("03\t") + kind + QLatin1Char('\t') + html + QLatin1Char('\t')
           + time;
}

// Flattens the history to "day label|class|usr|thetime|text", one string per message under each
// day element.
QStringList messagesOf(const ChatHistory &history)
{
    QStringList out;
    const QDomElement root = history.document().documentElement();
    for (QDomElement day = root.firstChildElement(); !day.isNull(); day = day.nextSiblingElement())
        for (QDomElement m = day.firstChildElement(); !m.isNull(); m = m.nextSiblingElement())
            out << day.attribute(QStringLiteral("label")) + QLatin1Char('|')
                       + m.attribute(QStringLiteral("class")) + QLatin1Char('|')
                       + m.attribute(QStringLiteral("usr")) + QLatin1Char('|')
                       + m.attribute(QStringLiteral("thetime")) + QLatin1Char('|') + m.text();
    return out;
}

// Transcript lines as "class|html".
QStringList lines(const QSignalSpy &spy)
{
    // Signal argument 1 is the CSS class and argument 0 the HTML, so each string reads class
    // first.
    QStringList out;
    for (const QList<QVariant> &call : spy)
        out << call.at(1).toString() + QLatin1Char('|') + call.at(0).toString();
    return out;
}
} // namespace

class TestDialogSession final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogHost> m_host;
    std::unique_ptr<DialogSession> m_session;
    int m_index = 0;

    // Mutable visitor record. Tests play the dispatcher's part by editing the fields the session
    // polls.
    VisitorRecord &slot() { return m_host->visitors.edit(qint16(m_index)); }

private slots:
    void init()
    {
        m_host = std::make_unique<FakeDialogHost>();
        m_host->clock.set(Now);
        m_index = m_host->addVisitor(QStringLiteral("1001"));
        m_session = std::make_unique<DialogSession>(*m_host);
    }

    void cleanup()
    {
        m_session.reset();
        m_host.reset();
    }

    void setClientBindsAndInitialisesOnce()
    {
        // SendKey and OpenRight are read when the session binds. With OpenRight 0 the panel state
        // becomes 2, while panelToggle, which leaves the default, starts at 1.
        m_host->appSettings.SendKey = 2;
        m_host->appSettings.OpenRight = 0;
        m_host->addVisitor(QStringLiteral("other"));
        QSignalSpy initialising(m_session.get(), &DialogSession::initialising);
        QSignalSpy cleared(m_session.get(), &DialogSession::infoCleared);
        QSignalSpy balloon(m_session.get(), &DialogSession::balloonTip);
        slot().PageTitle = QStringLiteral("首页");
        slot().PageUrl = QStringLiteral("http://site/");
        slot().Referrer = QStringLiteral("http://ref/");

        // Binding sets Key to "V" plus the visitor number, builds the title from the location,
        // clears the info panel, and shows a balloon with the page title, page URL and referrer
        // joined by CRLF.
        m_session->SetClient(m_index);
        QCOMPARE(m_session->Key, QStringLiteral("V1001"));
        QCOMPARE(m_session->title(), QStringLiteral("与来自北京的访客对话中"));
        QCOMPARE(m_session->sendKeyMode(), qint16(2));
        QCOMPARE(m_session->panelState(), qint16(2));
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(balloon.size(), 1);
        QCOMPARE(balloon.at(0).at(0).toString(), QStringLiteral("相关信息提示"));
        QCOMPARE(balloon.at(0).at(1).toString(),
                 QStringLiteral(
                     "当前页面标题:首页\r\n当前页面链接:http://site/\r\n来源页面链接:http://ref/"));

        // Binding the same slot again clears the info panel again but does not emit initialising a
        // second time.
        m_session->SetClient(m_index);
        QCOMPARE(initialising.size(), 1);
        QCOMPARE(cleared.size(), 2);
        // Slot 99 does not exist, so the call is ignored and the key keeps its value.
        m_session->SetClient(99); // no such slot: nothing changes
        QCOMPARE(m_session->Key, QStringLiteral("V1001"));
    }

    void offlineTitleUntilInfoRefresh()
    {
        // With LinkTag empty the title is the offline one, and ticking alone does not change it.
        slot().LinkTag.clear();
        m_session->SetClient(m_index);
        QCOMPARE(m_session->title(), QStringLiteral("离线消息"));
        m_session->Timer1Tick();
        QCOMPARE(m_session->title(), QStringLiteral("离线消息"));

        QSignalSpy refreshed(m_session.get(), &DialogSession::infoRefreshed);
        // InfoChanged makes the next tick refresh: it emits infoRefreshed, clears the flag and
        // rebuilds the title from Location.
        slot().InfoChanged = true;
        slot().Location = QStringLiteral("上海");
        slot().FirstVisit = QDateTime(QDate(2009, 3, 5), QTime(8, 0, 1));
        m_session->Timer1Tick();
        QCOMPARE(refreshed.size(), 1);
        QVERIFY(!slot().InfoChanged);
        QCOMPARE(m_session->title(), QStringLiteral("与来自上海的访客对话中"));
        const QStringList values = m_session->infoValues();
        // Seventeen values match seventeen labels. Row 0 is the visitor number and row 2 the
        // location; row 5 shows the first visit with month, day and hour unpadded; row 6 is empty
        // because that date was never set.
        QCOMPARE(values.size(), 17);
        QCOMPARE(DialogSession::infoLabels().size(), 17);
        QCOMPARE(DialogSession::infoLabels().at(4), QStringLiteral("页面URL:"));
        QCOMPARE(values.at(0), QStringLiteral("1001"));
        QCOMPARE(values.at(2), QStringLiteral("上海"));
        QCOMPARE(values.at(5), QStringLiteral("2009-3-5 8:00:01"));
        QCOMPARE(values.at(6), QString()); // a date never set
        // The flag is already cleared, so a second tick does not refresh.
        m_session->Timer1Tick();
        QCOMPARE(refreshed.size(), 1);
    }

    void twoQueuedLinesInOrder()
    {
        m_session->SetClient(m_index);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        // Two entries in one Inbox string; one tick renders both, in order.
        slot().Inbox = chatLine(QStringLiteral("0"), QStringLiteral("first"))
                       + chatLine(QStringLiteral("0"), QStringLiteral("<b>second</b>"));
        m_session->Timer1Tick();
        QCOMPARE(slot().Inbox, QString());
        // An entry without its own time gets a header of the display name, two spaces and the
        // clock time.
        QCOMPARE(lines(printed),
                 (QStringList{QStringLiteral("im_from|北京访客  9:04:07"),
                              QStringLiteral("im_content|first"),
                              QStringLiteral("im_from|北京访客  9:04:07"),
                              QStringLiteral("im_content|<b>second</b>")}));
        QCOMPARE(messagesOf(m_session->history()),
                 (QStringList{QStringLiteral("2009年3月5日|im_from|北京访客|9:04:07|first"),
                              QStringLiteral(
                                  "2009年3月5日|im_from|北京访客|9:04:07|<b>second</b>")}));
        // The Inbox was emptied, so a second tick prints nothing new.
        m_session->Timer1Tick();
        QCOMPARE(printed.size(), 4);
    }

    void entryKinds()
    {
        m_session->SetClient(m_index);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        // Mixed entries: an info line, a message with its own time, an empty message, a bare "03"
        // with no fields, and a file offer embedded in an object element.
        slot().Inbox
            = chatLine(QStringLiteral("1"), QStringLiteral("访客已接受对话邀请"))
              + chatLine(QStringLiteral("0"), QStringLiteral("hi"), QStringLiteral("8:00:00"))
              + chatLine(QStringLiteral("0"), QString()) + Nul
              + QStringLiteral("03") // truncated entry
              + chatLine(
                  QStringLiteral("-2"),
                  QStringLiteral(
                      "对方给您发送了文件“a”<br /><object type='application/x-shockwave-flash' "
                      "width='220' height='30'><param name='FlashVars' "
                      "value='&fileurl=up/a.zip&filetitle=a'></object>"));
        m_session->Timer1Tick();
        // The info line is a single im_info line. The bare "03" renders like an empty message, and
        // the file offer becomes a link under the fake host's web address.
        QCOMPARE(lines(printed),
                 (QStringList{QStringLiteral("im_info|访客已接受对话邀请"),
                              QStringLiteral("im_from|北京访客  8:00:00"),
                              QStringLiteral("im_content|hi"),
                              QStringLiteral("im_from|北京访客  9:04:07"),
                              QStringLiteral("im_content|"),
                              QStringLiteral("im_from|北京访客  9:04:07"),
                              QStringLiteral("im_content|"),
                              QStringLiteral("im_from|北京访客  9:04:07"),
                              QStringLiteral(
                                  "im_content|对方给您发送了文件“a”<br /><a "
                                  "href=\"http://127.0.0.1:8080/up/a.zip\">up/a.zip</a>")}));
        // Information lines are not recorded; an entry's own time has no date, so no day label.
        const QStringList history = messagesOf(m_session->history());
        // Four records: info lines are not recorded, and the entry with its own time has no day
        // label because that time carries no date.
        QCOMPARE(history.size(), 4);
        QCOMPARE(history.at(0), QStringLiteral("|im_from|北京访客|8:00:00|hi"));
        QCOMPARE(history.at(1), QStringLiteral("2009年3月5日|im_from|北京访客|9:04:07|"));
        QVERIFY(history.at(3).endsWith(
            QStringLiteral("<a href=\"http://127.0.0.1:8080/up/a.zip\">up/a.zip</a>")));
    }

    void inboxTakenBeforeRendering()
    {
        m_session->SetClient(m_index);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        // The dispatcher runs while a line is being rendered.
        bool appended = false;
        // During the first print the handler appends one more entry, as the dispatcher could while
        // a line is being rendered.
        connect(m_session.get(), &DialogSession::printChat, this, [&] {
            if (!std::exchange(appended, true))
                slot().Inbox += chatLine(QStringLiteral("0"), QStringLiteral("meanwhile"));
        });
        slot().Inbox = chatLine(QStringLiteral("0"), QStringLiteral("first"));
        m_session->Timer1Tick();
        QCOMPARE(printed.size(), 2);
        // The session took the Inbox before rendering, so the entry added meanwhile is neither
        // lost nor printed in the same tick; it waits for the next one.
        QCOMPARE(slot().Inbox, chatLine(QStringLiteral("0"), QStringLiteral("meanwhile")));
        m_session->Timer1Tick();
        QCOMPARE(printed.size(), 4);
        QCOMPARE(printed.at(3).at(0).toString(), QStringLiteral("meanwhile"));
        QCOMPARE(slot().Inbox, QString());
    }

    void refreshEntryRebinds()
    {
        m_session->SetClient(m_index);
        QSignalSpy cleared(m_session.get(), &DialogSession::infoCleared);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        slot().LinkTag.clear();
        slot().DisplayName = QStringLiteral("新访客");
        // A "10" entry makes the session re-read the slot: the info panel is cleared, the title
        // turns offline because LinkTag is empty, Key stays, and later entries use the new
        // DisplayName.
        slot().Inbox = Nul + QStringLiteral("10")
                       + chatLine(QStringLiteral("0"), QStringLiteral("after"));
        m_session->Timer1Tick();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(m_session->title(), QStringLiteral("离线消息"));
        QCOMPARE(m_session->Key, QStringLiteral("V1001"));
        QCOMPARE(lines(printed).first(), QStringLiteral("im_from|新访客  9:04:07"));
    }

    void typingTitle()
    {
        m_session->SetClient(m_index);
        QSignalSpy titles(m_session.get(), &DialogSession::titleChanged);
        slot().TypingText = QStringLiteral("a&b");
        m_session->Timer1Tick();
        // A second tick with the same text emits no titleChanged; clearing the text brings back
        // the location title.
        QCOMPARE(m_session->title(), QStringLiteral("正在输入:a&&b"));
        m_session->Timer1Tick();
        QCOMPARE(titles.size(), 1);
        slot().TypingText.clear();
        m_session->Timer1Tick();
        QCOMPARE(m_session->title(), QStringLiteral("与来自北京的访客对话中"));
        QCOMPARE(titles.size(), 2);
    }

    void shakeRequest()
    {
        m_session->SetClient(m_index);
        QSignalSpy shakes(m_session.get(), &DialogSession::shakeRequested);
        slot().ShakePending = true;
        // One shake request emits shakeRequested once, plays "ring", and clears the flag in the
        // slot and in the session's snapshot.
        m_session->Timer1Tick();
        QCOMPARE(shakes.size(), 1);
        QCOMPARE(m_host->sounds, QStringList{QStringLiteral("ring")});
        QVERIFY(!slot().ShakePending);
        QVERIFY(!m_session->snapshot().ShakePending);
        m_session->Timer1Tick();
        QCOMPARE(shakes.size(), 1);
    }

    void visitorGoneLeavesLastSnapshot()
    {
        m_session->SetClient(m_index);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        // Once the slot is cleared, Inbox and typing text set afterwards are ignored; the title
        // and snapshot keep their last values.
        m_host->visitors.clear(qint16(m_index));
        slot().Inbox = chatLine(QStringLiteral("0"), QStringLiteral("x"));
        slot().TypingText = QStringLiteral("t");
        m_session->Timer1Tick();
        QCOMPARE(printed.size(), 0);
        QCOMPARE(m_session->title(), QStringLiteral("与来自北京的访客对话中"));
        QCOMPARE(m_session->snapshot().VisitorNo, QStringLiteral("1001"));
    }

    void pollTimerStartsWithThePage()
    {
        m_session->SetClient(m_index);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        slot().Inbox = chatLine(QStringLiteral("0"), QStringLiteral("x"));
        // Timer1 does not run until pageReady and polls every 800 ms; close stops it.
        QVERIFY(!m_session->Timer1.isActive());
        QCOMPARE(m_session->Timer1.interval(), 800);
        m_session->pageReady();
        // QTRY because the printing waits for the timer to fire.
        QTRY_COMPARE(printed.size(), 2);
        m_session->close();
        QVERIFY(!m_session->Timer1.isActive());
    }

    void sendReachesTranscriptHistoryAndVisitor()
    {
        m_session->SetClient(m_index);
        QSignalSpy printed(m_session.get(), &DialogSession::printChat);
        MessageStyle style = MessageStyle::base();
        // Send trims the text and returns false for input that is only whitespace. The host gets
        // the visitor number and a "03\t-1\t" line. In the second message [:smile] becomes an
        // image under the web host, CRLF becomes <br /> and bold adds a span.
        QVERIFY(m_session->Send(QStringLiteral("  hello  "), style));
        style.bold = true;
        QVERIFY(m_session->Send(QStringLiteral("a[:smile]\r\nb"), style));
        QVERIFY(!m_session->Send(QStringLiteral("   "), style));
        const QString second = QStringLiteral(
            "<span style=\"font-weight:bold\">a<img "
            "src=http://127.0.0.1:8080/images/smiley/smile.gif><br />b</span>");
        QCOMPARE(m_host->sent,
                 (QList<QPair<QString, QString>>{{QStringLiteral("1001"),
                                                  QStringLiteral("03\t-1\thello")},
                                                 {QStringLiteral("1001"),
                                                  QStringLiteral("03\t-1\t") + second}}));
        QCOMPARE(lines(printed),
                 (QStringList{QStringLiteral("im_to|您  9:04:07"),
                              QStringLiteral("im_content|hello"),
                              QStringLiteral("im_to|您  9:04:07"),
                              QStringLiteral("im_content|") + second}));
        QCOMPARE(messagesOf(m_session->history()).first(),
                 QStringLiteral("2009年3月5日|im_to|您|9:04:07|hello"));
    }

    void closeWritesAndReopenAppends()
    {
        m_session->SetClient(m_index);
        // close writes the history file.
        m_session->Send(QStringLiteral("one"), MessageStyle::base());
        m_session->close();
        const QString path = m_host->folder.filePath(QStringLiteral("History/1001.xml"));
        QVERIFY(QFile::exists(path));

        // One day later, a fresh session on the same visitor appends "two" under a new day label.
        m_host->clock.set(Now.addDays(1));
        DialogSession reopened(*m_host);
        reopened.SetClient(m_index);
        QSignalSpy printed(&reopened, &DialogSession::printChat);
        reopened.Send(QStringLiteral("two"), MessageStyle::base());
        reopened.close();
        ChatHistory onDisk;
        onDisk.load(path);
        QCOMPARE(messagesOf(onDisk),
                 (QStringList{QStringLiteral("2009年3月5日|im_to|您|9:04:07|one"),
                              QStringLiteral("2009年3月6日|im_to|您|9:04:07|two")}));
        // Only the new message's header and body are printed.
        QCOMPARE(printed.size(), 2); // the old conversation is not shown again
        // The file keeps whose history it is and where the visitor was last.
        QCOMPARE(onDisk.visitorNo(), QStringLiteral("1001"));
        QCOMPARE(onDisk.location(), QStringLiteral("北京"));
    }

    // The history follows a visitor who moves on; offline messages keep the last place known.
    void historyKeepsTheLocation()
    {
        m_session->SetClient(m_index);
        // A location change followed by an info refresh updates the history. A later "10" refresh
        // with an empty Location keeps the last location known.
        slot().Location = QStringLiteral("上海");
        slot().InfoChanged = true;
        m_session->Timer1Tick();
        QCOMPARE(m_session->history().location(), QStringLiteral("上海"));
        slot().Location.clear();
        slot().Inbox = Nul + QStringLiteral("10");
        m_session->Timer1Tick();
        QCOMPARE(m_session->history().location(), QStringLiteral("上海"));
    }

    void closeBeforeBindingWritesNothing()
    {
        m_session->close();
        // Closing before SetClient creates no History folder.
        QVERIFY(!QFile::exists(m_host->folder.filePath(QStringLiteral("History"))));
    }

    void infoLinks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("pageUrl");
        QTest::addColumn<QString>("referrer");
        QTest::addColumn<QStringList>("opened");
        // Row 5 holds the page URL and row 13 the referrer. Only http and https addresses are
        // opened; empty values, other rows, file URLs and local paths open nothing.
        QTest::newRow("page address") << 5 << "http://site/a"
                                      << "" << QStringList{QStringLiteral("http://site/a")};
        QTest::newRow("referrer") << 13 << ""
                                  << "https://ref/" << QStringList{QStringLiteral("https://ref/")};
        QTest::newRow("empty value") << 5 << ""
                                     << "http://ref/" << QStringList{};
        QTest::newRow("other row") << 4 << "http://site/a"
                                   << "" << QStringList{};
        QTest::newRow("not a web address") << 5 << "file:///etc/passwd"
                                           << "" << QStringList{};
        QTest::newRow("local program") << 13 << ""
                                       << "/usr/bin/xterm" << QStringList{};
    }

    void infoLinks()
    {
        QFETCH(int, row);
        QFETCH(QString, pageUrl);
        QFETCH(QString, referrer);
        slot().PageUrl = pageUrl;
        slot().Referrer = referrer;
        m_session->SetClient(m_index);
        m_session->openInfoLink(row);
        // QTEST compares the opened list with the row's "opened" column.
        QTEST(m_host->opened, "opened");
    }

    void panelToggle()
    {
        m_session->SetClient(m_index);
        QCOMPARE(m_session->panelState(), qint16(1));
        m_session->togglePanel();
        QCOMPARE(m_session->panelState(), qint16(2));
        m_session->togglePanel();
        QCOMPARE(m_session->panelState(), qint16(1));
        // applyPanelState(5) leaves panel state 2 and writes OpenRight 1 to the host's settings.
        m_session->applyPanelState(5);
        QCOMPARE(m_session->panelState(), qint16(2));
        QCOMPARE(m_host->appSettings.OpenRight, qint16(1));
    }
};

QTEST_GUILESS_MAIN(TestDialogSession)
#include "tst_dialogsession.moc"
