/*
 * Tests HistoryFiles. pageHtml turns a parsed history document into the div sequence the viewer
 * shows, visitors lists the .xml files in a home's History folder, plainText strips markup and
 * resolves character references, and search finds the days whose messages contain a word. Each
 * test writes its input into a temporary folder with HistorySamples, TestFiles::put or
 * ChatHistory::save, then compares the whole result list or string with QCOMPARE.
 */
#include "dialog/chathistory.h"
#include "historysamples.h"
#include "platform/testfiles.h"
#include "settings/historyfiles.h"

#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using HistorySamples::day;
using HistorySamples::message;

namespace {
// A history file as the dialogs write it: GBK, declared gb2312.

QDomDocument parse(const QString &body)
{
    QDomDocument document;
    // The body is wrapped in one <root> so that several <date> elements form a single well-formed
    // document; the parse result is not checked here.
    document.setContent(u"<root>"_s + body + u"</root>"_s);
    return document;
}
} // namespace

class TestHistoryFiles final : public QObject
{
    Q_OBJECT

private slots:
    // For each day the expected HTML has an im_date heading "日期:" plus the label. For each message
    // it has a div with the message's class holding the user and time joined by one space,
    // followed by an im_content div. The CDATA text goes in as markup, so <b>欢迎</b> stays bold.
    void pageHtml_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");

        QTest::newRow("two days, each with its messages")
            << day(u"2009年3月5日"_s,
                   message(u"im_from"_s, u"访客1"_s, u"9:04:07"_s, u"你好"_s)
                       + message(u"im_to"_s, u"您"_s, u"9:04:30"_s, u"<b>欢迎</b>"_s))
                   + day(u"2009年3月6日"_s,
                         message(u"im_info"_s, u"系统提示:"_s, u"10:00:00"_s, u"已离开"_s))
            << u"<div class=\"im_date\">日期:2009年3月5日</div>"
               "<div class=\"im_from\">访客1 9:04:07</div><div class=\"im_content\">你好</div>"
               "<div class=\"im_to\">您 9:04:30</div><div class=\"im_content\"><b>欢迎</b></div>"
               "<div class=\"im_date\">日期:2009年3月6日</div>"
               "<div class=\"im_info\">系统提示: 10:00:00</div><div class=\"im_content\">已离开</div>"_s;

        // A <date> without a label attribute still shows its messages but gets no heading div.
        QTest::newRow("day without label has no heading")
            << u"<date>"_s + message(u"im_to"_s, u"您"_s, u"1:02:03"_s, u"x"_s) + u"</date>"_s
            << u"<div class=\"im_to\">您 1:02:03</div><div class=\"im_content\">x</div>"_s;

        // A message that lacks any one of class, usr or thetime is dropped; only the fourth,
        // complete message remains.
        QTest::newRow("incomplete messages left out")
            << day(u"2010年1月1日"_s,
                   u"<message usr=\"a\" thetime=\"1:00:00\"><![CDATA[no class]]></message>"
                   "<message class=\"im_to\" thetime=\"1:00:00\"><![CDATA[no usr]]></message>"
                   "<message class=\"im_to\" usr=\"a\"><![CDATA[no time]]></message>"_s
                       + message(u"im_to"_s, u"您"_s, u"1:00:01"_s, u"kept"_s))
            << u"<div class=\"im_date\">日期:2010年1月1日</div>"
               "<div class=\"im_to\">您 1:00:01</div><div class=\"im_content\">kept</div>"_s;

        // An attribute that is present but empty still counts as given. The message renders as
        // class="" with an empty name and time, leaving only the joining blank.
        QTest::newRow("empty attribute still counts")
            << day(u"2010年1月1日"_s, message(u""_s, u""_s, u""_s, u"t"_s))
            << u"<div class=\"im_date\">日期:2010年1月1日</div>"
               "<div class=\"\"> </div><div class=\"im_content\">t</div>"_s;

        // An empty body gives a root with no dates and an empty string.
        QTest::newRow("empty history") << QString() << QString();
    }

    void pageHtml()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(HistoryFiles::pageHtml(parse(body)), expected);
    }

    void pageHtmlOfOtherDocuments()
    {
        // The root here is not the history root, so its <date> child is ignored; a null document
        // also gives an empty string.
        QDomDocument other;
        other.setContent(u"<other><date label=\"x\"/></other>"_s);
        QCOMPARE(HistoryFiles::pageHtml(other), QString());
        QCOMPARE(HistoryFiles::pageHtml(QDomDocument()), QString());
    }

    // File names sort as text, so 100 comes before 20; only .xml files count. Each visitor
    // comes with the location its file keeps and the day the file was last written; a file
    // with a digest name is listed under the number kept in it when that number gives its name.
    void visitorsInFileOrder()
    {
        // Traced: the files 100.xml and 3.xml have no stored visitor, so their location is empty.
        // notes.txt and 5.xml.unreadable are not .xml, and 99~0000.xml keeps 21, which does not
        // lead to its name, so none of these three is listed. The listing is "100", "20", "3" and
        // then the 300-digit number.
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(u"History"_s));
        const auto path = [&home](const QString &name) {
            return home.filePath(u"History/"_s + name);
        };
        for (const QString &name : {u"100.xml"_s, u"3.xml"_s, u"notes.txt"_s, u"5.xml.unreadable"_s})
            QVERIFY(TestFiles::put(path(name), HistorySamples::file({})));
        // A number this long is saved through ChatHistory::filePath, and its entry must come back
        // as the full number, not as the file name.
        const QString longNumber(300, u'9');
        for (const QString &number : {u"20"_s, longNumber}) {
            ChatHistory history;
            history.setVisitor(number, u"广东省深圳市"_s);
            QVERIFY(history.save(ChatHistory::filePath(home.path(), number)));
        }
        // A digest name whose file keeps another number does not lead back to that number.
        ChatHistory stray;
        stray.setVisitor(u"21"_s, u"x"_s);
        QVERIFY(stray.save(path(u"99~0000.xml"_s)));

        // Every file gets the same modification time, so every entry carries the same day text,
        // written as year年month月day日 without leading zeros.
        const QDateTime written(QDate(2009, 3, 5), QTime(9, 4, 7));
        for (const QString &name : QDir(path({})).entryList(QDir::Files)) {
            QFile file(path(name));
            // The file must be opened for writing before setFileTime can change its modification
            // time.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        }
        QCOMPARE(HistoryFiles::visitors(home.path()),
                 (QList<HistoryFiles::Visitor>{{u"100"_s, {}, u"2009年3月5日"_s},
                                               {u"20"_s, u"广东省深圳市"_s, u"2009年3月5日"_s},
                                               {u"3"_s, {}, u"2009年3月5日"_s},
                                               {longNumber, u"广东省深圳市"_s, u"2009年3月5日"_s}}));
    }

    // With no History subfolder, visitors and search both return empty lists rather than failing.
    void noHistoryFolder()
    {
        QTemporaryDir home;
        QCOMPARE(HistoryFiles::visitors(home.path()), QList<HistoryFiles::Visitor>());
        QCOMPARE(HistoryFiles::search(home.path(), u"x"_s), QList<HistoryFiles::Hit>());
    }

    // Each tag becomes one blank, so "a<b>b</b>c" gives "a b c". The named references lt, gt, amp,
    // quot and nbsp are resolved, and so are the decimal and hex numeric forms. A name that isn't
    // known, or a code point that isn't a character, such as the lone surrogate D800, stays as
    // written.
    void plainText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tags become blanks") << u"a<b>b</b>c"_s << u"a b c"_s;
        QTest::newRow("image tag has no words") << u"<img src=\"hello.gif\">"_s << u" "_s;
        QTest::newRow("references")
            << u"&lt;&gt;&amp;&quot;&nbsp;&#20320;&#x597D;"_s << u"<>&\" 你好"_s;
        QTest::newRow("unknown reference stays") << u"&foo; &#xD800;"_s << u"&foo; &#xD800;"_s;
    }

    void plainText()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(HistoryFiles::plainText(html), expected);
    }

    // The search reads every file, matches words without regard to case, never markup, and
    // names each day once; malformed files and incomplete messages are passed over.
    void searchAcrossFiles()
    {
        // For "refund", visitor 20's first day matches twice but is named once. For visitor 100,
        // the day of 4月1日 matches only inside an img src, which is markup, so it is not a hit. The
        // day of 4月2日 matches "REFUND" regardless of case, and the day of 4月3日 holds only a
        // message without a class. Hits come ordered "100" before "20".
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(u"History"_s));
        const auto put = [&home](const QString &visitor, const QByteArray &bytes) {
            return TestFiles::put(home.filePath(u"History/"_s + visitor + u".xml"_s), bytes);
        };
        QVERIFY(put(u"20"_s,
                    HistorySamples::file(
                        day(u"2009年3月5日"_s,
                            message(u"im_from"_s, u"a"_s, u"1:00:00"_s, u"订单 Refund please"_s)
                                + message(u"im_to"_s, u"您"_s, u"1:00:05"_s, u"refund done"_s))
                        + day(u"2009年3月6日"_s,
                              message(u"im_from"_s, u"a"_s, u"2:00:00"_s, u"thanks"_s)))));
        QVERIFY(
            put(u"100"_s,
                HistorySamples::file(
                    day(u"2009年4月1日"_s,
                        message(u"im_from"_s, u"b"_s, u"3:00:00"_s, u"<img src=\"refund.gif\">"_s))
                    + day(u"2009年4月2日"_s,
                          message(u"im_from"_s, u"b"_s, u"3:00:00"_s, u"订单号 <b>REFUND</b>"_s))
                    + day(u"2009年4月3日"_s,
                          u"<message usr=\"b\" thetime=\"1:00:00\"><![CDATA[refund]]></message>"_s))));
        // A truncated document stands for a malformed file; search passes over it and leaves its
        // bytes as they were.
        QVERIFY(put(u"7"_s, "<root><date label=\"x\"><message"));

        QCOMPARE(HistoryFiles::search(home.path(), u"refund"_s),
                 (QList<HistoryFiles::Hit>{{u"100"_s, {u"2009年4月2日"_s}},
                                           {u"20"_s, {u"2009年3月5日"_s}}}));
        // 订单 also matches inside 订单号, so search matches substrings, not whole words.
        QCOMPARE(HistoryFiles::search(home.path(), u"订单"_s),
                 (QList<HistoryFiles::Hit>{{u"100"_s, {u"2009年4月2日"_s}},
                                           {u"20"_s, {u"2009年3月5日"_s}}}));
        QCOMPARE(HistoryFiles::search(home.path(), u"thanks"_s),
                 (QList<HistoryFiles::Hit>{{u"20"_s, {u"2009年3月6日"_s}}}));
        QCOMPARE(HistoryFiles::search(home.path(), u"nowhere"_s), QList<HistoryFiles::Hit>());
        // An empty search word finds nothing, rather than matching every day.
        QCOMPARE(HistoryFiles::search(home.path(), QString()), QList<HistoryFiles::Hit>());
        QCOMPARE(TestFiles::content(home.filePath(u"History/7.xml"_s)),
                 QByteArray("<root><date label=\"x\"><message"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryFiles)
#include "tst_historyfiles.moc"
