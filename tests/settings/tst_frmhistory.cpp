/*
 * Tests the history viewer window. Each test writes XML history files into a fresh SettingsDesk's
 * History folder and opens frmHistory on them. It calls LoadHistory, or clicks a tree or search
 * node, and then waits for historyShown. It then reads the rendered transcript page back through
 * JavaScript and compares it with the expected text. The helpers evaluate and shown share one
 * deadline, and every wait in the file also uses it.
 */
#include "dialog/chathistory.h"
#include "dialog/transcriptview.h"
#include "historysamples.h"
#include "pagescript.h"
#include "platform/testfiles.h"
#include "settings/frmhistory.h"
#include "settingsdesk.h"

#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineScript>

using namespace Qt::StringLiterals;
using HistorySamples::day;
using HistorySamples::message;

namespace {
// Upper bound in milliseconds for each signal wait, qWaitFor poll and page script in this file.
constexpr int PageDeadlineMs = 30000;

// A tiny PNG, so an image tag in a message has something to show.
const QString Dot
    = u"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="_s;

// Runs the script in the transcript page of the window's Web1 view and returns its value, passing
// the shared deadline to evaluateInPage.
QVariant evaluate(frmHistory &window, const QString &script)
{
    return evaluateInPage(window.Web1->transcriptPage(), script, PageDeadlineMs);
}

// What the page shows, as a short text: day headings and message heads with their contents.
QString shown(frmHistory &window)
{
    // Joins each top-level body element as class=text, separated by '|'. A day with one message
    // gives "im_date=...|im_from=...|im_content=...", and an empty body gives an empty string,
    // which malformedFile relies on.
    return evaluate(window,
                    u"Array.prototype.map.call(document.body.children, function (d) {"
                    " return d.className + '=' + d.textContent; }).join('|')"_s)
        .toString();
}
} // namespace

class TestFrmHistory final : public QObject
{
    Q_OBJECT

private:
    // Stores bytes as History/<visitor>.xml inside the desk; mkpath creates any missing parents
    // and succeeds when the folder already exists, so repeated calls are fine.
    void putHistory(SettingsDesk &desk, const QString &visitor, const QByteArray &bytes)
    {
        QDir().mkpath(desk.path(u"History"_s));
        QVERIFY(TestFiles::put(desk.path(u"History/"_s + visitor + u".xml"_s), bytes));
    }

private slots:
    // Files sorted by name (100 before 20), the first shown when no visitor is asked for,
    // two days with their own messages, incomplete messages left out.
    void listAndShow()
    {
        SettingsDesk desk;
        // The second day ends with a message element lacking the attributes the message helper
        // writes; the expected text below has no trace of it.
        putHistory(desk,
                   u"20"_s,
                   HistorySamples::file(
                       day(u"2009年3月5日"_s,
                           message(u"im_from"_s, u"访客20"_s, u"9:04:07"_s, u"你好"_s)
                               + message(u"im_to"_s, u"您"_s, u"9:04:30"_s, u"<b>欢迎</b>"_s))
                       + day(u"2009年3月6日"_s,
                             message(u"im_info"_s, u"系统提示:"_s, u"10:00:00"_s, u"离开"_s)
                                 + u"<message usr=\"x\"><![CDATA[incomplete]]></message>"_s)));
        // "100" is listed before "20" because names compare as text, and '1' sorts before '2'.
        putHistory(desk,
                   u"100"_s,
                   HistorySamples::file(
                       day(u"2010年1月2日"_s,
                           message(u"im_from"_s, u"访客100"_s, u"1:00:00"_s, u"hi"_s))));

        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        // An empty visitor selects the first listed file, here "100".
        window.LoadHistory(QString());
        QCOMPARE(window.windowTitle(), u"聊天记录"_s);
        QVERIFY(window.isVisible());
        QCOMPARE(window.TreeView1->topLevelItemCount(), 2);
        QCOMPARE(window.TreeView1->topLevelItem(0)->text(0), u"100"_s);
        QCOMPARE(window.TreeView1->topLevelItem(1)->text(0), u"20"_s);
        // historyShown arrives after the page has rendered, and its first argument is the visitor
        // shown.
        QVERIFY(spy.wait(PageDeadlineMs));
        QCOMPARE(spy.last().at(0).toString(), u"100"_s);
        QCOMPARE(shown(window),
                 u"im_date=日期:2010年1月2日|im_from=访客100 1:00:00|im_content=hi"_s);

        window.nodeClicked(window.findNode(u"20"_s));
        QVERIFY(spy.wait(PageDeadlineMs));
        QCOMPARE(spy.last().at(0).toString(), u"20"_s);
        // The <b> tag around 欢迎 adds no text, so textContent holds just 欢迎; the query below proves
        // the tag became an element.
        QCOMPARE(shown(window),
                 u"im_date=日期:2009年3月5日|im_from=访客20 9:04:07|im_content=你好"
                 "|im_to=您 9:04:30|im_content=欢迎"
                 "|im_date=日期:2009年3月6日|im_info=系统提示: 10:00:00|im_content=离开"_s);
        // The markup of the message is HTML in the page.
        QCOMPARE(evaluate(window, u"document.querySelectorAll('div.im_content b').length"_s).toInt(),
                 1);
    }

    // A history as the dialog writes it: a number too long for a file name, a location, and
    // characters GB2312 does not hold, in the message and in the name. The viewer lists the
    // visitor with location and date and shows every character; a name stays text.
    void historyAsTheDialogWritesIt()
    {
        SettingsDesk desk;
        // 300 digits, so ChatHistory::filePath decides where the file goes and the viewer must
        // find it from there.
        const QString number(300, u'6');
        // Includes an emoji outside the Basic Multilingual Plane, rare CJK ideographs, a no-break
        // space and the euro sign, so any loss in saving or reading would show in the compared
        // text.
        const QString outside = u"😀䶮𠀀\u00A0龍堃€"_s;
        ChatHistory history;
        history.setVisitor(number, u"龍岩"_s);
        history.AddNode(u"im_from"_s,
                        u"<i>访客</i>"_s + outside,
                        u"2009-3-5 9:04:07"_s,
                        u"<b>"_s + outside + u"</b>"_s);
        const QString path = ChatHistory::filePath(desk.program.folder, number);
        QVERIFY(history.save(path));
        QFile file(path);
        // setFileTime needs an open file; the fixed modification time makes the date column
        // predictable as 2009年3月5日.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2009, 3, 5), QTime(9, 5)),
                                 QFileDevice::FileModificationTime));

        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        window.LoadHistory(number);
        QTreeWidgetItem *node = window.findNode(number);
        QVERIFY(node);
        QCOMPARE(window.TreeView1->currentItem(), node);
        QCOMPARE(QStringList({node->text(0), node->text(1), node->text(2)}),
                 QStringList({number, u"龍岩"_s, u"2009年3月5日"_s}));
        QVERIFY(spy.wait(PageDeadlineMs));
        // The name's <i> tags appear literally in textContent, so the name was inserted as text,
        // not markup.
        QCOMPARE(shown(window),
                 u"im_date=日期:2009年3月5日|im_from=<i>访客</i>"_s + outside
                     + u" 9:04:07|im_content="_s + outside);
        QCOMPARE(evaluate(window, u"document.querySelectorAll('i').length"_s).toInt(), 0);
    }

    // A second call lists every visitor once, adds new files and selects the asked visitor.
    void loadTwice()
    {
        SettingsDesk desk;
        putHistory(desk,
                   u"20"_s,
                   HistorySamples::file(
                       day(u"2009年3月5日"_s, message(u"im_to"_s, u"您"_s, u"1:00:00"_s, u"a"_s))));
        // A file with no days still counts as a visitor in the tree.
        putHistory(desk, u"100"_s, HistorySamples::file(QString()));
        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        window.LoadHistory(u"20"_s);
        QCOMPARE(window.TreeView1->currentItem(), window.findNode(u"20"_s));
        QVERIFY(spy.wait(PageDeadlineMs));
        QCOMPARE(spy.last().at(0).toString(), u"20"_s);

        // Added between the two loads; as text, "3" sorts after "100" and "20", so it lands at
        // index 2.
        putHistory(desk, u"3"_s, HistorySamples::file(QString()));
        window.LoadHistory(u"20"_s);
        // Three rows rather than five show that the second load does not duplicate visitors
        // already listed.
        QCOMPARE(window.TreeView1->topLevelItemCount(), 3);
        QCOMPARE(window.TreeView1->topLevelItem(2)->text(0), u"3"_s);
        QCOMPARE(window.TreeView1->currentItem(), window.findNode(u"20"_s));
    }

    // A file that is not well-formed shows an empty page and stays as it was.
    void malformedFile()
    {
        SettingsDesk desk;
        // Cut off inside a message tag, so the XML is not well-formed.
        const QByteArray broken = "<?xml version=\"1.0\"?><root><date label=\"x\"><message";
        putHistory(desk, u"5"_s, broken);
        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        window.LoadHistory(QString());
        QVERIFY(spy.wait(PageDeadlineMs));
        QCOMPARE(shown(window), QString());
        // Viewing must leave the broken file byte for byte unchanged.
        QCOMPARE(TestFiles::content(desk.path(u"History/5.xml"_s)), broken);

        // No history folder at all: an empty tree, nothing shown.
        SettingsDesk empty;
        // This desk never gets a History folder.
        frmHistory none(empty.program, QIcon());
        none.LoadHistory(QString());
        QCOMPARE(none.TreeView1->topLevelItemCount(), 0);
    }

    // Pictures show; script in stored messages never runs.
    void picturesButNoScript()
    {
        SettingsDesk desk;
        putHistory(
            desk,
            u"7"_s,
            HistorySamples::file(
                day(u"2009年3月5日"_s,
                    message(u"im_from"_s, u"v"_s, u"1:00:00"_s, u"<img src=\""_s + Dot + u"\">"_s)
                        + message(u"im_from"_s,
                                  u"v"_s,
                                  u"1:00:01"_s,
                                  u"<script>document.title='run'</script>"
                                  "<img src=\"nothing.gif\" onerror=\"document.title='run'\">"_s))));
        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        window.LoadHistory(u"7"_s);
        QVERIFY(spy.wait(PageDeadlineMs));
        // Polls until the data-URL picture has decoded to width 1 and the missing picture has
        // finished failing; by then any onerror handler would have fired.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The second picture fails to load: its error handler would have run by now.
                return evaluate(window,
                                u"document.images[0].naturalWidth === 1"
                                " && document.images[1].complete"_s)
                    .toBool();
            },
            PageDeadlineMs));
        // The title is still the page's own 聊天内容, so neither the script element nor the onerror
        // attribute ran.
        QCOMPARE(evaluate(window, u"document.title"_s).toString(), u"聊天内容"_s);
    }

    // The search box lists visitors and days; a day shows that visitor's history.
    void search()
    {
        SettingsDesk desk;
        putHistory(desk,
                   u"20"_s,
                   HistorySamples::file(
                       day(u"2009年3月5日"_s,
                           message(u"im_from"_s, u"a"_s, u"1:00:00"_s, u"订单退款"_s))
                       + day(u"2009年3月6日"_s,
                             message(u"im_to"_s, u"您"_s, u"1:00:00"_s, u"退款完成"_s))));
        putHistory(desk,
                   u"100"_s,
                   HistorySamples::file(
                       day(u"2009年4月1日"_s,
                           message(u"im_from"_s, u"b"_s, u"1:00:00"_s, u"你好"_s))));
        frmHistory window(desk.program, QIcon());
        QSignalSpy spy(&window, &frmHistory::historyShown);
        window.LoadHistory(QString());
        QVERIFY(spy.wait(PageDeadlineMs));

        // The result list stays hidden until a search has text.
        QVERIFY(window.SearchList->isHidden());
        window.SearchText->setText(u"退款"_s);
        window.Search();
        QVERIFY(!window.SearchList->isHidden());
        // Only visitor 20 matches 退款, and both of its days contain it, so it gets two child rows.
        QCOMPARE(window.SearchList->topLevelItemCount(), 1);
        QTreeWidgetItem *visitor = window.SearchList->topLevelItem(0);
        QCOMPARE(visitor->text(0), u"20"_s);
        QCOMPARE(visitor->childCount(), 2);
        QCOMPARE(visitor->child(1)->text(0), u"2009年3月6日"_s);

        // Clicking a day hit loads that visitor's history and also moves the tree selection to its
        // node.
        window.searchHitClicked(visitor->child(1));
        QVERIFY(spy.wait(PageDeadlineMs));
        QCOMPARE(spy.last().at(0).toString(), u"20"_s);
        QCOMPARE(window.TreeView1->currentItem(), window.findNode(u"20"_s));

        window.SearchText->setText(u"没有的内容"_s);
        window.Search();
        QCOMPARE(window.SearchList->topLevelItemCount(), 1);
        // With no match, one placeholder row appears with no item flags.
        QCOMPARE(window.SearchList->topLevelItem(0)->flags(), Qt::NoItemFlags);
        window.searchHitClicked(window.SearchList->topLevelItem(0));
        // Two signals so far, from the first load and the day hit; clicking the placeholder shows
        // nothing.
        QCOMPARE(spy.size(), 2);

        window.SearchText->clear();
        // Searching with empty text hides the list again.
        window.Search();
        QVERIFY(window.SearchList->isHidden());
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because this Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(TestFrmHistory)
#include "tst_frmhistory.moc"
