/*
 * Drives the visitor chat window end to end against a FakeDialogHost: opening it through
 * DialogRegistry, polling the visitor's inbox into the transcript web view, sending with the
 * configured keys, the side panel, shaking and layout. init gives each test a new host with a
 * fixed clock and one visitor "1001", plus a registry built on that host, and cleanup tears both
 * down. Tests push data in by editing the visitor's record through slot() and calling
 * session().Timer1Tick() by hand, then read the rendered page back with JavaScript run through
 * evaluateInPage. Results are checked against the host's recorded lists of sent messages, opened
 * links and played sounds.
 */
#include "dialog/dialogregistry.h"
#include "dialog/frmdialog.h"
#include "dialog/transcriptview.h"
#include "fakedialoghost.h"
#include "pagescript.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QWebEngineScript>

namespace {
// The fixed time the fake clock returns, so the time stamp on each sender line can be compared
// exactly.
const QDateTime Now(QDate(2009, 3, 5), QTime(9, 4, 7));
// A one-character string holding NUL, which starts each record in an inbox string.
const QString Nul(QChar(0));

// Wraps HTML as one inbox record: the NUL, the fixed "03\t0\t" fields, the HTML and a closing tab.
// Records are concatenated to queue several lines for one tick.
QString chatLine(const QString &html)
{
    return Nul + QStringLiteral("03\t0\t") + html + QLatin1Char('\t');
}

// Runs a script in the transcript page and returns its result, passing 10000 on as the wait limit.
QVariant evaluate(TranscriptView *view, const QString &script)
{
    return evaluateInPage(view->page(), script, 10000);
}

// The transcript lines, in order, as HTML.
QString linesHtml(TranscriptView *view)
{
    // Each line is a pair of divs inside a group div under body, so this flattens every group, in
    // order, into one string.
    return evaluate(view,
                    QStringLiteral("Array.from(document.querySelectorAll('body > div > div'))"
                                   ".map(e => e.outerHTML).join('')"))
        .toString();
}
} // namespace

class TestFrmDialog final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogHost> m_host;
    std::unique_ptr<DialogRegistry> m_registry;
    int m_index = 0;

    // The writable record of the current visitor in the host's list; the index is narrowed to
    // qint16 for the lookup.
    VisitorRecord &slot() { return m_host->visitors.edit(qint16(m_index)); }

    // Opens the dialog and waits up to 20 s for its poll timer to run, which the tests take as the
    // page being ready; it returns nullptr on a timeout so that the caller's QVERIFY fails.
    frmDialog *openReady()
    {
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        if (!QTest::qWaitFor([dialog] { return dialog->session().Timer1.isActive(); }, 20000))
            return nullptr;
        return dialog;
    }

private slots:
    void init()
    {
        // Everything is built fresh for each test, so settings changes, sent lists and visitor
        // records never carry over from one test to the next.
        m_host = std::make_unique<FakeDialogHost>();
        m_host->clock.set(Now);
        m_index = m_host->addVisitor(QStringLiteral("1001"));
        m_registry = std::make_unique<DialogRegistry>(*m_host);
    }

    void cleanup()
    {
        // Torn down in the reverse of creation order, because the registry was built from a
        // reference to the host.
        m_registry.reset();
        m_host.reset();
    }

    void oneWindowPerKey()
    {
        // One window per key: reopening returns the same dialog and restores it from minimized,
        // lookup by key is case-sensitive, and a different key opens a second window. The side
        // panel has 17 rows, with blank values before any refresh.
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        QCOMPARE(dialog->Key(), QStringLiteral("V1001"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("与来自北京的访客对话中"));
        QCOMPARE(dialog->RightInfo->topLevelItemCount(), 17);
        QCOMPARE(dialog->RightInfo->topLevelItem(16)->text(1), QStringLiteral("操作系统:"));
        QCOMPARE(dialog->RightInfo->topLevelItem(0)->text(2), QString());
        dialog->showMinimized();
        QCOMPARE(m_registry->open(QStringLiteral("V1001"), m_index), dialog);
        QVERIFY(!dialog->isMinimized());
        QCOMPARE(m_registry->dialogs().size(), 1);
        QCOMPARE(m_registry->find(QStringLiteral("v1001")), nullptr);

        const int other = m_host->addVisitor(QStringLiteral("1002"));
        QVERIFY(m_registry->open(QStringLiteral("V1002"), other) != dialog);
        QCOMPARE(m_registry->dialogs().size(), 2);
    }

    void closingWritesHistoryAndLeavesRegistry_data()
    {
        QTest::addColumn<bool>("quitting");
        QTest::newRow("registry closes all") << false;
        QTest::newRow("program quits: every window closes") << true;
    }

    void closingWritesHistoryAndLeavesRegistry()
    {
        // Whichever way the windows close, each visitor must get a History/<id>.xml file and the
        // registry must end up empty.
        QFETCH(bool, quitting);
        m_registry->open(QStringLiteral("V1001"), m_index);
        m_registry->open(QStringLiteral("V1002"), m_host->addVisitor(QStringLiteral("1002")));
        if (quitting)
            QApplication::closeAllWindows();
        else
            m_registry->closeAll();
        QVERIFY(m_registry->dialogs().isEmpty());
        QVERIFY(QFile::exists(m_host->folder.filePath(QStringLiteral("History/1001.xml"))));
        QVERIFY(QFile::exists(m_host->folder.filePath(QStringLiteral("History/1002.xml"))));
        QVERIFY(m_registry->find(QStringLiteral("V1001")) == nullptr);
    }

    void pollTickRendersIntoThePage()
    {
        frmDialog *dialog = openReady();
        QVERIFY(dialog);
        // Two records in one inbox string give two lines; each is a sender div stamped with the
        // fixed clock's time and a content div holding the HTML as it was sent.
        slot().Inbox = chatLine(QStringLiteral("first"))
                       + chatLine(QStringLiteral("<b>second</b>"));
        dialog->session().Timer1Tick();
        QTRY_COMPARE(linesHtml(dialog->Web1),
                     QStringLiteral("<div class=\"im_from\">北京访客  9:04:07</div><div "
                                    "class=\"im_content\">first</div>"
                                    "<div class=\"im_from\">北京访客  9:04:07</div><div "
                                    "class=\"im_content\"><b>second</b></div>"));
        // A line with text and no class renders as a plain div; QTRY is used because page changes
        // arrive asynchronously.
        dialog->PrintChat(QString(), QStringLiteral("im_info"));
        dialog->PrintChat(QStringLiteral("note"), QString());
        QTRY_VERIFY(linesHtml(dialog->Web1).endsWith(QStringLiteral("<div>note</div>")));
    }

    void transcriptScrollsToTheBottom()
    {
        frmDialog *dialog = openReady();
        QVERIFY(dialog);
        // 250 lines are enough to overflow the view. The page must keep them in order across its
        // groups and stay scrolled to the bottom, where scrollTop equals scrollHeight -
        // clientHeight.
        for (int i = 0; i < 250; ++i)
            dialog->PrintChat(QString::number(i), QStringLiteral("im_content"));
        const QString count = QStringLiteral("document.querySelectorAll('.im_content').length");
        QTRY_COMPARE(evaluate(dialog->Web1, count).toInt(), 250);
        // In order, across the groups the lines are kept in.
        QCOMPARE(evaluate(dialog->Web1,
                          QStringLiteral(
                              "document.querySelectorAll('.im_content')[249].textContent")),
                 QVariant(QStringLiteral("249")));
        QCOMPARE(evaluate(dialog->Web1,
                          QStringLiteral(
                              "document.body.lastElementChild.lastElementChild.textContent")),
                 QVariant(QStringLiteral("249")));
        const QVariantList scroll = evaluate(dialog->Web1,
                                             QStringLiteral(
                                                 "var s = document.scrollingElement;"
                                                 "[s.scrollTop, s.scrollHeight - s.clientHeight]"))
                                        .toList();
        QCOMPARE(scroll.size(), 2);
        QVERIFY(scroll.at(1).toInt() > 0);
        QCOMPARE(scroll.at(0).toInt(), scroll.at(1).toInt());
    }

    void visitorScriptDoesNotRun()
    {
        frmDialog *dialog = openReady();
        QVERIFY(dialog);
        // Four common ways to run script from markup are queued as visitor lines: an image error
        // handler, a script element, an svg onload and a javascript: frame. All four lines must
        // render, and none of them may set data-ran on body.
        slot().Inbox = chatLine(QStringLiteral(
                           "<img id=\"probe\" src=\"data:,\" "
                           "onerror=\"document.body.setAttribute('data-ran','img')\">"))
                       + chatLine(QStringLiteral(
                           "<script>document.body.setAttribute('data-ran','script')</script>"))
                       + chatLine(QStringLiteral(
                           "<svg onload=\"document.body.setAttribute('data-ran','svg')\"></svg>"))
                       + chatLine(QStringLiteral("<iframe "
                                                 "src=\"javascript:parent.document.body."
                                                 "setAttribute('data-ran','frame')\"></iframe>"));
        dialog->session().Timer1Tick();
        // Once the broken picture has failed, its error handler would have run.
        QTRY_COMPARE(evaluate(dialog->Web1,
                              QStringLiteral(
                                  "var p = document.getElementById('probe'); !!p && p.complete")),
                     QVariant(true));
        QTRY_COMPARE(evaluate(dialog->Web1,
                              QStringLiteral("document.querySelectorAll('.im_content').length"))
                         .toInt(),
                     4);
        QCOMPARE(evaluate(dialog->Web1, QStringLiteral("document.body.getAttribute('data-ran')")),
                 QVariant());
        // Our own isolated world still works.
        QCOMPARE(evaluate(dialog->Web1,
                          QStringLiteral("document.body.setAttribute('data-ours','1'); "
                                         "document.body.getAttribute('data-ours')")),
                 QVariant(QStringLiteral("1")));
    }

    void linksOpenOnlyWebAddressesOutside()
    {
        frmDialog *dialog = openReady();
        QVERIFY(dialog);
        const QUrl start = dialog->Web1->url();
        // Only http and https links reach host->opened. The javascript: and file: clicks do
        // nothing, and the page never navigates away from its start URL.
        dialog->PrintChat(
            QStringLiteral(
                "<a id=\"web\" href=\"http://127.0.0.1:9/page?q=1\">web</a>"
                "<a id=\"js\" href=\"javascript:document.body.setAttribute('data-ran','1')\">js</a>"
                "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"
                "<a id=\"blank\" target=\"_blank\" href=\"http://127.0.0.1:9/b\">blank</a>"),
            QStringLiteral("im_content"));
        QTRY_COMPARE(evaluate(dialog->Web1, QStringLiteral("document.querySelectorAll('a').length"))
                         .toInt(),
                     4);
        evaluate(dialog->Web1,
                 QStringLiteral("document.getElementById('js').click();"
                                "document.getElementById('file').click();"
                                "document.getElementById('web').click();"));
        QTRY_COMPARE(m_host->opened, QStringList{QStringLiteral("http://127.0.0.1:9/page?q=1")});
        QCOMPARE(evaluate(dialog->Web1, QStringLiteral("document.body.getAttribute('data-ran')")),
                 QVariant());
        QCOMPARE(dialog->Web1->url(), start);

        // The console itself is never navigated either.
        TranscriptPage *page = dialog->Web1->transcriptPage();
        // acceptNavigationRequest refuses every request. A typed navigation is not passed on,
        // while a clicked https link is handed to the host, so opened grows from one entry to two.
        QVERIFY(!page->acceptNavigationRequest(QUrl(QStringLiteral("http://127.0.0.1:9/")),
                                               QWebEnginePage::NavigationTypeTyped,
                                               true));
        QVERIFY(!page->acceptNavigationRequest(QUrl(QStringLiteral("https://127.0.0.1:9/x")),
                                               QWebEnginePage::NavigationTypeLinkClicked,
                                               false));
        QCOMPARE(m_host->opened.size(), 2);
        QCOMPARE(m_host->opened.last(), QStringLiteral("https://127.0.0.1:9/x"));
    }

    // SendKey 1 sends on Enter, and Ctrl+Enter adds a line break; 2 is the reverse; 0 sends on
    // neither, so both keys add breaks. Sent text carries line breaks as "<br />" after the
    // "03\t-1\t" prefix, and mode 0 shows the same hint as mode 2.
    void sendKeys_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("left");
        QTest::newRow("Enter sends")
            << 1 << "按Enter发送" << QStringList{QStringLiteral("03\t-1\tone")} << "two\n";
        QTest::newRow("Ctrl+Enter sends")
            << 2 << "按Ctrl+Enter发送" << QStringList{QStringLiteral("03\t-1\tone<br />two")} << "";
        QTest::newRow("only the button")
            << 0 << "按Ctrl+Enter发送" << QStringList{} << "one\ntwo\n";
    }

    // Types "one", Enter, "two", Ctrl+Enter, then checks which key sent and what was left in the
    // box; every message must go to the visitor's id "1001".
    void sendKeys()
    {
        QFETCH(int, mode);
        m_host->appSettings.SendKey = qint16(mode);
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        QTEST(dialog->tmpInput->text(), "hint");
        QCOMPARE(dialog->KeyA->text().endsWith(QStringLiteral("√")), mode == 1);
        QCOMPARE(dialog->KeyB->text().endsWith(QStringLiteral("√")), mode != 1);
        QTest::keyClicks(dialog->InputBox, QStringLiteral("one"));
        QTest::keyClick(dialog->InputBox, Qt::Key_Return);
        QTest::keyClicks(dialog->InputBox, QStringLiteral("two"));
        QTest::keyClick(dialog->InputBox, Qt::Key_Return, Qt::ControlModifier);
        QStringList sent;
        for (const auto &[uId, message] : std::as_const(m_host->sent)) {
            QCOMPARE(uId, QStringLiteral("1001"));
            sent << message;
        }
        QTEST(sent, "sent");
        QTEST(dialog->InputBox->toPlainText(), "left");
    }

    void sendButtonAndMenu()
    {
        // Choosing KeyB changes the hint and the check marks for this window only. Text made only
        // of spaces is cleared without being sent, and HTML typed in the box is sent as it is.
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        dialog->KeyB->trigger();
        QCOMPARE(dialog->tmpInput->text(), QStringLiteral("按Ctrl+Enter发送"));
        QCOMPARE(dialog->KeyA->text(), QStringLiteral("按Enter发送 　"));
        QCOMPARE(m_host->appSettings.SendKey, qint16(1)); // the setting is not written
        dialog->InputBox->setPlainText(QStringLiteral("    "));
        dialog->SendBtn->trigger();
        QVERIFY(m_host->sent.isEmpty());
        QVERIFY(dialog->InputBox->toPlainText().isEmpty());
        dialog->InputBox->setPlainText(QStringLiteral("<b>x</b>"));
        dialog->SendBtn->trigger();
        QCOMPARE(m_host->sent.size(), 1);
        QCOMPARE(m_host->sent.first().second, QStringLiteral("03\t-1\t<b>x</b>"));
    }

    void dialogCssStylesTheInputBox()
    {
        // The stored colour's low byte comes out as red, so 255 becomes #FF0000; 12 pt becomes
        // font-size:16px with line-height:18px, and the bold flag adds font-weight:bold.
        m_host->appSettings.DialogCss = QStringLiteral("Arial\t12\t1\t0\t0\t0\t255");
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        const MessageStyle style = dialog->inputStyle();
        QCOMPARE(style.fontName, QStringLiteral("Arial"));
        QCOMPARE(style.pointSize, 12.0);
        QVERIFY(style.bold);
        QCOMPARE(style.color, 255u);
        dialog->InputBox->setPlainText(QStringLiteral("hi"));
        dialog->Send();
        QCOMPARE(m_host->sent.first().second,
                 QStringLiteral(
                     "03\t-1\t<span style=\"font-family:'Arial';line-height:18px;font-size:16px;"
                     "font-weight:bold;color:#FF0000\">hi</span>"));
    }

    void sidePanelRefresh()
    {
        // InfoChanged asks the next tick to refresh the panel from these fields.
        slot().PageUrl = QStringLiteral("http://127.0.0.1:9/page");
        slot().PageTitle = QStringLiteral("<b>标题</b>");
        slot().InfoChanged = true;
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        dialog->session().Timer1Tick();
        // After the refresh, row 0 holds the id in bold red and row 4 the page URL in blue; the
        // title's HTML is escaped in row 3's tooltip, and the panel's own tooltip lists the page
        // URL.
        QTreeWidgetItem *number = dialog->RightInfo->topLevelItem(0);
        QCOMPARE(number->text(2), QStringLiteral("1001"));
        QCOMPARE(number->foreground(2).color(), QColor(Qt::red));
        QVERIFY(number->font(2).bold());
        QTreeWidgetItem *url = dialog->RightInfo->topLevelItem(4);
        QCOMPARE(url->foreground(2).color(), QColor(Qt::blue));
        QVERIFY(dialog->RightInfo->topLevelItem(3)->toolTip(2).contains(
            QStringLiteral("&lt;b&gt;标题")));
        QVERIFY(dialog->RightInfo->viewport()->toolTip().contains(
            QStringLiteral("当前页面链接:http://127.0.0.1:9/page")));
        // Double-clicking the URL row opens it through the host, while row 2 opens nothing.
        emit dialog->RightInfo->itemDoubleClicked(url, 2);
        emit dialog->RightInfo->itemDoubleClicked(dialog->RightInfo->topLevelItem(2), 2);
        QCOMPARE(m_host->opened, QStringList{QStringLiteral("http://127.0.0.1:9/page")});
    }

    void shakeReturnsToItsPlace()
    {
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        dialog->move(300, 200);
        const QPoint home = dialog->pos();
        // ShakePending makes the tick start Timer2 and play the "ring" sound.
        slot().ShakePending = true;
        dialog->session().Timer1Tick();
        QVERIFY(dialog->Timer2.isActive());
        QCOMPARE(m_host->sounds, QStringList{QStringLiteral("ring")});
        // Ticks by hand: the timer only tells whether the shake is still running.
        dialog->Timer2.stop();
        QSet<QPoint> visited;
        int ticks = 0;
        // Runs ticks until the shake stops itself, capped at 200 so that a shake which never ends
        // fails instead of hanging; the shake takes 80 ticks and ends at its starting position.
        do {
            dialog->Timer2.start();
            dialog->Timer2Tick();
            visited.insert(dialog->pos());
            ++ticks;
        } while (dialog->Timer2.isActive() && ticks < 200);
        QCOMPARE(ticks, 80);
        QCOMPARE(dialog->pos(), home);

        // A click on the window stops a shake where it is.
        slot().ShakePending = true;
        dialog->session().Timer1Tick();
        QVERIFY(dialog->Timer2.isActive());
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!dialog->Timer2.isActive());
        QVERIFY(visited.contains(home + QPoint(-7, 7))); // 100 twips
    }

    void layoutAndMinimumSize()
    {
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        // Sizes are in twips at 15 per pixel, and the window will not shrink below 8000 x 6000
        // twips, about 534 x 400 px. Hiding the panel (panel state 2) widens the transcript by
        // more than 190 px, and showing the panel again restores the width.
        dialog->resize(5000 / 15, 4000 / 15);
        QVERIFY(dialog->width() * 15 >= 8000);
        QVERIFY(dialog->height() * 15 >= 6000);
        dialog->resize(900, 600);
        QCOMPARE(dialog->RightInfo->isVisibleTo(dialog), true);
        const int withPanel = dialog->Web1->width();
        dialog->ToggleBtn->trigger();
        QCOMPARE(dialog->session().panelState(), qint16(2));
        QCOMPARE(dialog->RightInfo->isVisibleTo(dialog), false);
        QVERIFY(dialog->Web1->width() > withPanel + 190);
        // Input box directly above the send bar, tool bar above it, transcript on top.
        QVERIFY(dialog->InputBox->geometry().bottom() < dialog->Toolbar3->geometry().top());
        QCOMPARE(dialog->Toolbar2->geometry().bottom() + 1, dialog->InputBox->geometry().top());
        QCOMPARE(dialog->Web1->geometry().bottom() + 1, dialog->Toolbar2->geometry().top());
        dialog->ToggleBtn->trigger();
        QCOMPARE(dialog->Web1->width(), withPanel);
    }

    // The upload bar is a thin line along the transcript's foot, there only while asked for,
    // and it follows the transcript when the window changes.
    void uploadBarAlongTheTranscriptFoot()
    {
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        // showUploadProgress shows the bar with the given value, and -1 hides it. alongFoot checks
        // that the bar lies on the transcript's bottom edge across its full width and is under 10
        // px tall, and it must still hold after the panel toggle resizes the transcript.
        dialog->resize(900, 600);
        QVERIFY(!dialog->UploadBar->isVisible());
        dialog->showUploadProgress(40);
        QVERIFY(dialog->UploadBar->isVisible());
        QCOMPARE(dialog->UploadBar->value(), 40);
        const auto alongFoot = [dialog] {
            const QRect bar = dialog->UploadBar->geometry();
            const QRect transcript = dialog->Web1->geometry();
            return bar.bottom() == transcript.bottom() && bar.width() == transcript.width()
                   && bar.left() == transcript.left() && bar.height() < 10;
        };
        QVERIFY(alongFoot());
        dialog->ToggleBtn->trigger();
        QVERIFY(alongFoot());
        dialog->showUploadProgress(100);
        QCOMPARE(dialog->UploadBar->value(), 100);
        dialog->showUploadProgress(-1);
        QVERIFY(!dialog->UploadBar->isVisible());
    }

    void panelStartsHiddenWhenSet()
    {
        // OpenRight = 2 starts the window with the side panel hidden, the same look the toggle
        // gives with panel state 2.
        m_host->appSettings.OpenRight = 2;
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        QCOMPARE(dialog->RightInfo->isVisibleTo(dialog), false);
    }

    void activationFocusesTheInputBox()
    {
        frmDialog *dialog = m_registry->open(QStringLiteral("V1001"), m_index);
        dialog->activateWindow();
        // Focus moves to the input box only after the window becomes active, so QTRY polls for it.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTRY_VERIFY(dialog->InputBox->hasFocus());
    }
};

// QTEST_MAIN supplies main() and the QApplication that the widgets and the web view need.
QTEST_MAIN(TestFrmDialog)
#include "tst_frmdialog.moc"
