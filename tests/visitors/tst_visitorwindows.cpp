/*
 * Drives the visitor windows: frmTip, a note that rises from below the screen with a message and a
 * link, and UserList, a tree that mirrors the fixture's visitor list. Positions are in twips, 15
 * to a pixel, on the 1280 x 800 screen used here, and a lambda supplies the screen area so each
 * test chooses where the task bar sits. Clicks on the tip go either to the roster as a dialog or
 * to a UrlOpener; RecordingUrlOpener captures them so no page is ever opened. Timer1 is stepped
 * with tickTimer1 instead of waiting.
 */
#include "visitordesk.h"

#include "platform/desktopurlopener.h"
#include "visitors/frmtip.h"
#include "visitors/userlist.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

class RecordingUrlOpener final : public UrlOpener
{
public:
    // Every URL handed over is recorded, and the return value is only the isWebAddress verdict, so
    // nothing is actually opened.
    bool openUrl(const QUrl &url) override
    {
        opened << url.toString();
        return isWebAddress(url);
    }
    QStringList opened;
};

// 1280 x 800 pixels: 19200 x 12000 twips.
const QRect Screen(0, 0, 1280, 800);

} // namespace

class tst_VisitorWindows final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void taskbarGap_data();
    void taskbarGap();
    void tipRisesStaysAndSinks_data();
    void tipRisesStaysAndSinks();
    void secondTipRestartsShownPeriod();
    void tipLinkLook();
    void tipClick_data();
    void tipClick();
    void tipCloseParks();
    void tipShowsOutsideTextAsItIs_data();
    void tipShowsOutsideTextAsItIs();
    void onlyWebAddressesOpen_data();
    void onlyWebAddressesOpen();

    void userListFollowsVisitorList();
    void userListDoubleClickOpensSelected();
};

void tst_VisitorWindows::taskbarGap_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<int>("gap");
    // Only a task bar at the bottom leaves a gap: 800 - 760 = 40 pixels, and 40 x 15 = 600 twips;
    // at the top or on a side the work area ends where the screen does, so the gap is 0.
    QTest::newRow("task bar at the bottom") << QRect(0, 0, 1280, 760) << 600;
    QTest::newRow("task bar at the top") << QRect(0, 40, 1280, 760) << 0;
    QTest::newRow("task bar on the left") << QRect(60, 0, 1220, 800) << 0;
    QTest::newRow("no task bar") << Screen << 0;
}

void tst_VisitorWindows::taskbarGap()
{
    QFETCH(QRect, workArea);
    QFETCH(int, gap);
    QCOMPARE(TaskbarGap({Screen, workArea}), gap);
}

void tst_VisitorWindows::tipRisesStaysAndSinks_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<int>("risingTicks");
    QTest::addColumn<int>("shownTop");
    QTest::addColumn<int>("sinkingTicks");
    // Top starts at 12000; it rises by 50 while above the target 12000 - 2115 - gap.
    QTest::newRow("task bar at the bottom") << QRect(0, 0, 1280, 760) << 55 << 9250 << 43;
    QTest::newRow("task bar elsewhere") << QRect(0, 40, 1280, 760) << 43 << 9850 << 43;
}

void tst_VisitorWindows::tipRisesStaysAndSinks()
{
    QFETCH(QRect, workArea);
    QFETCH(int, risingTicks);
    QFETCH(int, shownTop);
    QFETCH(int, sinkingTicks);
    VisitorDesk desk;
    RecordingUrlOpener opener;
    frmTip tip(desk.roster, opener, [&] { return ScreenArea{Screen, workArea}; });
    QCOMPARE(tip.windowTitle(), u"系统提示"_s);
    // Timer1 fires every 10 ms for rising, staying and sinking alike.
    QCOMPARE(tip.Timer1.interval(), 10);

    // The text before the tab is the message and what follows it is the link, empty here.
    tip.OpenTip(u"你好\t"_s);
    QVERIFY(tip.isVisible());
    QVERIFY(tip.Timer1.isActive());
    // Left is 19200 - 3825 = 15375 twips, the tip's width in from the right screen edge; a top of
    // 12000 puts it just below the screen.
    QCOMPARE(tip.leftTwips(), 19200 - 3825);
    QCOMPARE(tip.topTwips(), 12000);
    QCOMPARE(tip.Msg.text(), u"你好"_s);

    for (int i = 0; i < risingTicks; ++i)
        tip.tickTimer1();
    QCOMPARE(tip.topTwips(), shownTop);
    // The bottom edge is on the work area's bottom, within one step.
    const int workBottom = (workArea.y() + workArea.height()) * 15;
    QVERIFY(shownTop + 2115 <= workBottom && shownTop + 2115 > workBottom - 50);
    // Twips become pixels by dividing by 15: 15375 / 15 = 1025, and 9250 / 15 = 616.7, which
    // rounds to 617.
    QCOMPARE(tip.pos(), QPoint((19200 - 3825) / 15, qRound(shownTop / 15.0)));

    // The shown period lasts ShownTicks ticks; the last of them ends it but keeps Timer1 running
    // so the tip can sink.
    for (int i = 0; i < frmTip::ShownTicks - 1; ++i)
        tip.tickTimer1();
    QVERIFY(tip.isShowing());
    QCOMPARE(tip.topTwips(), shownTop);
    tip.tickTimer1();
    QVERIFY(!tip.isShowing());
    QVERIFY(tip.Timer1.isActive());

    for (int i = 0; i < sinkingTicks - 1; ++i)
        tip.tickTimer1();
    QVERIFY(tip.Timer1.isActive());
    tip.tickTimer1();
    // Once it has sunk, the timer stops and the window is hidden and parked back at 12000 at the
    // same left.
    QVERIFY(!tip.Timer1.isActive());
    QVERIFY(tip.isHidden());
    QCOMPARE(tip.topTwips(), 12000);
    QCOMPARE(tip.leftTwips(), 19200 - 3825);

    // Parked, not gone: the next tip rises again from below the screen.
    tip.OpenTip(u"又来了\tV42"_s);
    QVERIFY(tip.isVisible());
    tip.tickTimer1();
    QCOMPARE(tip.topTwips(), 12000 - 50);
}

void tst_VisitorWindows::secondTipRestartsShownPeriod()
{
    VisitorDesk desk;
    RecordingUrlOpener opener;
    frmTip tip(desk.roster, opener, [] { return ScreenArea{Screen, Screen}; });
    tip.OpenTip(u"first\tV1"_s);
    for (int i = 0; i < 10; ++i)
        tip.tickTimer1();
    // After 10 ticks the first tip is still rising, at 11500.
    tip.OpenTip(u"second\thttp://127.0.0.1/a"_s);
    // While moving it jumps to where its bottom meets the bottom of the screen.
    QCOMPARE(tip.topTwips(), 12000 - 2115);
    QCOMPARE(tip.Msg.text(), u"second"_s);
    QCOMPARE(tip.link(), u"http://127.0.0.1/a"_s);
    // Shown, then nearly done, then a new tip: a full period again.
    for (int i = 0; i < frmTip::ShownTicks - 1; ++i)
        tip.tickTimer1();
    // Arriving ShownTicks - 1 ticks into the shown period, the third tip resets it, so the window
    // stays for another full ShownTicks.
    tip.OpenTip(u"third\t"_s);
    for (int i = 0; i < frmTip::ShownTicks - 1; ++i)
        tip.tickTimer1();
    QVERIFY(tip.isShowing());
    tip.tickTimer1();
    QVERIFY(!tip.isShowing());
}

void tst_VisitorWindows::tipLinkLook()
{
    VisitorDesk desk;
    RecordingUrlOpener opener;
    frmTip tip(desk.roster, opener, [] { return ScreenArea{Screen, Screen}; });
    // A dark skin on the window takes neither the white note nor the link colour away.
    QFile skin(u":/skins/Obsidian.skn"_s);
    QVERIFY(skin.open(QIODevice::ReadOnly));
    tip.setStyleSheet(QString::fromUtf8(skin.readAll()));
    tip.OpenTip(u"link\tV42"_s);
    tip.Msg.ensurePolished();
    // A link turns the text blue with a pointing hand; a plain note is black with an arrow.
    QCOMPARE(tip.Msg.palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(tip.Msg.cursor().shape(), Qt::PointingHandCursor);
    // A pixel near the bottom-right corner of the label is read to check the note's background.
    QCOMPARE(tip.Msg.grab().toImage().pixelColor(tip.Msg.width() - 2, tip.Msg.height() - 2),
             QColor(Qt::white));
    tip.OpenTip(u"plain\t"_s);
    tip.Msg.ensurePolished();
    QCOMPARE(tip.Msg.palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(tip.Msg.cursor().shape(), Qt::ArrowCursor);
    // The label sits 40 twips inside the window.
    QCOMPARE(tip.Msg.geometry(), QRect(3, 3, tip.width() - 5, tip.height() - 5));
}

void tst_VisitorWindows::tipClick_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QStringList>("opened");
    // Only a V key opens a dialog and only http goes to the opener; empty, file and https links do
    // nothing, even though isWebAddress accepts https.
    QTest::newRow("visitor") << u"V42"_s << QStringList{u"V42@1"_s} << QStringList();
    QTest::newRow("web address") << u"http://127.0.0.1/news"_s << QStringList()
                                 << QStringList{u"http://127.0.0.1/news"_s};
    QTest::newRow("empty") << QString() << QStringList() << QStringList();
    QTest::newRow("other scheme") << u"file:///etc/passwd"_s << QStringList() << QStringList();
    QTest::newRow("https is not a tip link")
        << u"https://127.0.0.1/"_s << QStringList() << QStringList();
}

void tst_VisitorWindows::tipClick()
{
    QFETCH(QString, link);
    QFETCH(QStringList, dialogs);
    QFETCH(QStringList, opened);
    VisitorDesk desk;
    desk.visitors.append(u"42"_s);
    desk.visitors.edit(1).LinkTag = u"1"_s;
    RecordingUrlOpener opener;
    frmTip tip(desk.roster, opener, [] { return ScreenArea{Screen, Screen}; });
    tip.OpenTip(u"text\t"_s + link);
    const int top = tip.topTwips();
    QTest::mouseClick(&tip.Msg, Qt::LeftButton);
    QCOMPARE(desk.ui.dialogs, dialogs);
    QCOMPARE(opener.opened, opened);
    // Clicking neither moves nor hides the tip.
    QCOMPARE(tip.topTwips(), top);
    QVERIFY(tip.isVisible());
}

void tst_VisitorWindows::tipCloseParks()
{
    VisitorDesk desk;
    RecordingUrlOpener opener;
    frmTip tip(desk.roster, opener, [] { return ScreenArea{Screen, Screen}; });
    tip.OpenTip(u"text\t"_s);
    for (int i = 0; i < 50; ++i)
        tip.tickTimer1();
    // close is refused with false, and the tip is parked hidden at 12000 instead, so a later
    // OpenTip can reuse it.
    QVERIFY(!tip.close());
    QVERIFY(tip.isHidden());
    QCOMPARE(tip.topTwips(), 12000);
}

void tst_VisitorWindows::tipShowsOutsideTextAsItIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");
    // %1 is a red picture on disk: a note must never read a file it names.
    QTest::newRow("picture named by a visitor") << u"00<img src=\"%1\">来自"_s << QString();
    // The link holds markup too, and the tooltip must show it exactly as written.
    QTest::newRow("note drawn with a link")
        << u"<a href=\"http://127.0.0.1:9/\">账号已被冻结，请立即点击验证</a>"_s
        << u"http://127.0.0.1:9/<b>x</b>"_s;
    QTest::newRow("address hidden by a style")
        << u"来自北京<span style=\"color:white;font-size:1px\">(10.0.0.7)</span>的访客上线了"_s
        << u"V42"_s;
}

// The note shows exactly what a plain label shows for the same text, and says where a web
// link leads.
void tst_VisitorWindows::tipShowsOutsideTextAsItIs()
{
    QFETCH(QString, text);
    QFETCH(QString, link);
    QTemporaryDir folder;
    const QString picture = folder.filePath(u"red.png"_s);
    QImage red(200, 120, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));
    // The placeholder becomes the path of the red picture, so a rendered image would change the
    // grab.
    text.replace(u"%1"_s, picture);

    VisitorDesk desk;
    RecordingUrlOpener opener;
    frmTip tip(desk.roster, opener, [] { return ScreenArea{Screen, Screen}; });
    tip.OpenTip(text + u'\t' + link);
    // A plain-text QLabel with the same alignment, style sheet, font and size is the reference;
    // any markup the tip interpreted would make the two grabs differ.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    plain.setAlignment(tip.Msg.alignment());
    plain.setStyleSheet(tip.Msg.styleSheet());
    plain.setFont(tip.Msg.font());
    plain.resize(tip.Msg.size());
    plain.setText(text);
    QCOMPARE(tip.Msg.grab().toImage().convertToFormat(QImage::Format_RGB32),
             plain.grab().toImage().convertToFormat(QImage::Format_RGB32));

    QTextDocument toolTip;
    toolTip.setHtml(tip.Msg.toolTip());
    // The tooltip, read back as HTML, must give an http link character for character and be empty
    // for anything else.
    QCOMPARE(toolTip.toPlainText(), link.startsWith(u"http://"_s) ? link : QString());
}

void tst_VisitorWindows::onlyWebAddressesOpen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << u"http://127.0.0.1/a"_s << true;
    QTest::newRow("https") << u"https://127.0.0.1/a"_s << true;
    QTest::newRow("file") << u"file:///bin/sh"_s << false;
    QTest::newRow("relative") << u"/bin/sh"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("no host") << u"http:///x"_s << false;
}

void tst_VisitorWindows::onlyWebAddressesOpen()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(UrlOpener::isWebAddress(QUrl(address)), web);
    // Only non-web addresses reach DesktopUrlOpener, so the test never opens a real page; each one
    // must be refused with false.
    if (!web) {
        DesktopUrlOpener opener;
        QVERIFY(!opener.openUrl(QUrl(address)));
    }
}

void tst_VisitorWindows::userListFollowsVisitorList()
{
    VisitorDesk desk;
    UserList list(desk.list, desk.roster);
    desk.list.add(u"V3"_s, u"上海访客"_s);
    desk.list.add(u"V1"_s, u"北京访客"_s);
    desk.list.add(u"V2"_s, u"访客"_s);
    // A second add for V1 makes no second item.
    desk.list.add(u"V1"_s, u"again"_s);
    QCOMPARE(list.topLevelItemCount(), 3);
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts << list.topLevelItem(i)->text(0);
    QStringList sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    // Items are kept sorted by their text.
    QCOMPARE(texts, sorted);
    QVERIFY(!list.node(u"V1"_s)->icon(0).isNull());
    desk.list.remove(u"V1"_s);
    // Removing an unknown key is ignored.
    desk.list.remove(u"V404"_s);
    QCOMPARE(list.topLevelItemCount(), 2);
    QVERIFY(!list.node(u"V1"_s));
}

void tst_VisitorWindows::userListDoubleClickOpensSelected()
{
    VisitorDesk desk;
    UserList list(desk.list, desk.roster);
    // With nothing selected, openSelected opens no dialog.
    list.openSelected();
    QVERIFY(desk.ui.dialogs.isEmpty());
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.visitors.edit(index).DisplayName = u"访客"_s;
    desk.roster.VisitorOnline(index);
    list.node(u"V42"_s)->setSelected(true);
    // The double-click signal is emitted directly instead of simulating mouse events.
    Q_EMIT list.itemDoubleClicked(list.node(u"V42"_s), 0);
    QCOMPARE(desk.ui.dialogs, QStringList{u"V42@1"_s});
}

// QTEST_MAIN builds the full application that the widgets these tests create and grab need.
QTEST_MAIN(tst_VisitorWindows)
#include "tst_visitorwindows.moc"
