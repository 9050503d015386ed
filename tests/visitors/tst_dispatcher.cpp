/*
 * Checks how the dispatcher's CheckData handles each coded, tab-separated message that arrives on
 * a visitor slot of a VisitorDesk. It covers storing visitor info, superseding other slots that
 * hold the same visitor number, queueing chat entries in the slot's Inbox, and playing sounds or
 * opening dialogs according to the settings. The desk bundles the visitor table, roster, list,
 * clock, recording UI, sound player and transport. Each test feeds messages and then inspects
 * those recordings. An Inbox entry is a NUL followed by the message fields, usually ending with a
 * tab.
 */
#include "visitordesk.h"

#include "platform/gbk.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Every Inbox entry starts with this character, so counting it counts the entries.
const QChar Nul(0);

// An "02" with all twenty fields; `changes` replaces fields by number.
QString visitorInfo(const QString &tag,
                    const QString &number,
                    const QHash<int, QString> &changes = {})
{
    // Fields are numbered from 0, which is the code: 1 is the tag, 2 the visitor number, 3 the IP,
    // 4 the percent-encoded location, 5 and 6 the first and last visit, 7 the charset, 8 the user
    // name, 9 to 11 the language and screen, 12 the referrer, 15 and 16 the browser and OS, and 18
    // and 19 the page title and URL.
    QStringList fields{u"02"_s,
                       tag,
                       number,
                       u"10.0.0.7"_s,
                       u"%B1%B1%BE%A9"_s,
                       u"2009-3-5 9:04:07"_s,
                       u"2009-03-01 18:30:00"_s,
                       u"gb2312"_s,
                       u"张三"_s,
                       u"zh-cn"_s,
                       u"32"_s,
                       u"1024x768"_s,
                       u"http://www.baidu.com/s?wd=%D6%D0"_s,
                       u"unused13"_s,
                       u"unused14"_s,
                       u"IE 8.0"_s,
                       u"Windows XP"_s,
                       u"unused17"_s,
                       u"首页"_s,
                       u"http://shop.example/"_s};
    // Keys of `changes` must lie between 0 and 19, the indexes of the twenty fields.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        fields[it.key()] = it.value();
    return fields.join(u'\t');
}

// Writes the search table as GBK bytes to match its declared gb2312 encoding. Each entry maps a
// referrer domain to a label and to the query key that comes before the keyword.
void writeSearchTable(const QString &folder)
{
    QDir().mkpath(folder + u"/Plugins"_s);
    QFile file(folder + u"/Plugins/search.xml"_s);
    // On failure QVERIFY returns only from this helper, and the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Gbk::encode(u"<?xml version=\"1.0\" encoding=\"gb2312\"?><root>"
                           "<search label=\"百度\" domain=\"baidu.com\" keyname=\"wd=\"/>"
                           "<search label=\"必应\" domain=\"bing.com\" keyname=\"q=\"/></root>"_s));
}

} // namespace

class tst_Dispatcher final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commonStep_data();
    void commonStep();
    void tipNotice();

    void dateTexts_data();
    void dateTexts();
    void visitorInfoStored();
    void visitorInfoPartial();
    void visitorInfoRelisted();
    void tagMinus3DefersToMinus2();
    void tagMinus3ClearsOthersSilently();
    void supersedeSends88ThenCloses();
    void supersedeSurvivesEventsInBetween_data();
    void supersedeSurvivesEventsInBetween();
    void blankNumberSupersedesNothing();

    void chatLines_data();
    void chatLines();
    void invitationAnswer_data();
    void invitationAnswer();
    void typingShakeRefresh();
    void fileOffer();
    void settingsWindowReloads();

    void sounds_data();
    void sounds();
    void builtInSoundsAreShortWaves();
};

// Every non-empty message stamps LastActive, however unknown or malformed it is; only the empty
// message leaves the slot untouched.
void tst_Dispatcher::commonStep_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stamped");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("unknown code") << u"99\tx"_s << true;
    QTest::newRow("request line") << u"GET / HTTP/1.1\r\nHost: x\r\n\r\n"_s << true;
    QTest::newRow("lone tab") << u"\t"_s << true;
    QTest::newRow("one character") << u"0"_s << true;
}

void tst_Dispatcher::commonStep()
{
    QFETCH(QString, message);
    QFETCH(bool, stamped);
    VisitorDesk desk;
    // Dereferencing append's result gives the index of the new slot, which holds number 42.
    const qint16 index = *desk.visitors.append(u"42"_s);
    VisitorRecord expected = desk.visitors.at(index);
    if (stamped)
        expected.LastActive = desk.clock.now();
    desk.dispatcher.CheckData(index, message);
    QCOMPARE(desk.visitors.at(index), expected);
    // None of these messages may reach the UI, the sound player or the transport.
    QVERIFY(desk.ui.dialogs.isEmpty() && desk.ui.tips.isEmpty() && desk.ui.calls.isEmpty());
    QVERIFY(desk.player.played.isEmpty());
    QVERIFY(desk.transport.events.isEmpty());

    // No slot, or the template: nothing happens.
    desk.dispatcher.CheckData(0, u"03\t0\thi"_s);
    desk.dispatcher.CheckData(2, u"03\t0\thi"_s);
    desk.dispatcher.CheckData(-1, u"03\t0\thi"_s);
    // Slot 0 stays the blank template, and the upper bound stays at 1: neither index 2, past it,
    // nor -1 grew the table.
    QCOMPARE(desk.visitors.at(0), VisitorRecord{});
    QCOMPARE(desk.visitors.upperBound(), 1);
}

// An 00 message becomes a tip only when it has a second tab, even with an empty link field. The
// tip text is everything after the code, and nothing goes into the Inbox.
void tst_Dispatcher::tipNotice()
{
    VisitorDesk desk;
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.dispatcher.CheckData(index, u"00\t系统通知\thttp://127.0.0.1/notice"_s);
    desk.dispatcher.CheckData(index, u"00\t只有文字\t"_s);
    desk.dispatcher.CheckData(index, u"00\tno link field"_s);
    QCOMPARE(desk.ui.tips, (QStringList{u"系统通知\thttp://127.0.0.1/notice"_s, u"只有文字\t"_s}));
    QCOMPARE(desk.visitors.at(index).Inbox, QString());
}

// Dashes or slashes, optional leading zeros, a T or a space as separator, outer spaces, and a
// missing time or missing seconds all parse. Impossible days or hours, words, trailing text and
// empty input all give an invalid QDateTime.
void tst_Dispatcher::dateTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("value");
    const QDateTime morning(QDate(2009, 3, 5), QTime(9, 4, 7));
    QTest::newRow("short form") << u"2009-3-5 9:04:07"_s << morning;
    QTest::newRow("leading zeros") << u"2009-03-05 09:04:07"_s << morning;
    QTest::newRow("slashes") << u"2009/3/5 9:04:07"_s << morning;
    QTest::newRow("T and spaces") << u" 2009-03-05T09:04:07 "_s << morning;
    QTest::newRow("no seconds") << u"2009-3-5 9:04"_s << QDateTime(QDate(2009, 3, 5), QTime(9, 4));
    QTest::newRow("date only") << u"2009-3-5"_s << QDateTime(QDate(2009, 3, 5), QTime(0, 0));
    QTest::newRow("no such day") << u"2009-2-30 9:04:07"_s << QDateTime();
    QTest::newRow("no such hour") << u"2009-3-5 24:00:00"_s << QDateTime();
    QTest::newRow("words") << u"yesterday"_s << QDateTime();
    QTest::newRow("trailing text") << u"2009-3-5 9:04:07 pm"_s << QDateTime();
    QTest::newRow("empty") << QString() << QDateTime();
}

void tst_Dispatcher::dateTexts()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, value);
    QCOMPARE(parseDateTimeText(text), value);
}

// A full message on a first listing fills every field of the slot and takes the keyword and engine
// from the referrer through the search table. It also adds a list node, plays the online sound and
// shows a tip whose link part is the node key.
void tst_Dispatcher::visitorInfoStored()
{
    VisitorDesk desk;
    writeSearchTable(desk.folder());
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.dispatcher.CheckData(index, visitorInfo(u"1"_s, u"42"_s));
    const VisitorRecord &slot = desk.visitors.at(index);
    QCOMPARE(slot.LinkTag, u"1"_s);
    QCOMPARE(slot.VisitorNo, u"42"_s);
    QCOMPARE(slot.IP, u"10.0.0.7"_s);
    QCOMPARE(slot.Location, u"北京"_s);
    QCOMPARE(slot.FirstVisit, QDateTime(QDate(2009, 3, 5), QTime(9, 4, 7)));
    QCOMPARE(slot.LastVisit, QDateTime(QDate(2009, 3, 1), QTime(18, 30)));
    QCOMPARE(slot.PageCharset, u"gb2312"_s);
    QCOMPARE(slot.UserName, u"张三"_s);
    // The display name is the decoded location followed by a fixed suffix.
    QCOMPARE(slot.DisplayName, u"北京访客"_s);
    QCOMPARE(slot.SysLanguage, u"zh-cn"_s);
    QCOMPARE(slot.ScreenColors, u"32"_s);
    QCOMPARE(slot.ScreenSize, u"1024x768"_s);
    QCOMPARE(slot.Referrer, u"http://www.baidu.com/s?wd=%D6%D0"_s);
    QCOMPARE(slot.Keyword, u"中"_s);
    QCOMPARE(slot.SearchEngine, u"百度"_s);
    QCOMPARE(slot.Browser, u"IE 8.0"_s);
    QCOMPARE(slot.OS, u"Windows XP"_s);
    QCOMPARE(slot.PageTitle, u"首页"_s);
    QCOMPARE(slot.PageUrl, u"http://shop.example/"_s);
    QVERIFY(slot.InfoChanged);
    QCOMPARE(slot.LastActive, desk.clock.now());
    // The node key is V followed by the visitor number.
    QCOMPARE(desk.list.text(u"V42"_s), u"北京访客"_s);
    QCOMPARE(desk.player.played, QStringList{u":/sounds/online.wav"_s});
    QCOMPARE(desk.ui.tips, QStringList{u"来自北京(10.0.0.7)的访客上线了，点击这里开始交谈\tV42"_s});
    QVERIFY(desk.transport.events.isEmpty());
}

// A short message changes only the fields it carries. An empty location clears Location and leaves
// the bare suffix as the display name, while dates that do not parse keep their earlier values.
void tst_Dispatcher::visitorInfoPartial()
{
    VisitorDesk desk;
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.dispatcher.CheckData(index, visitorInfo(u"1"_s, u"42"_s));
    // Eight fields, an empty location and dates that do not convert.
    desk.dispatcher.CheckData(index,
                              u"02\t1\t42\t10.0.0.8\t\tnot a date\t2009-13-45 25:00:00\tutf-8"_s);
    const VisitorRecord &slot = desk.visitors.at(index);
    QCOMPARE(slot.IP, u"10.0.0.8"_s);
    QCOMPARE(slot.Location, QString());
    QCOMPARE(slot.DisplayName, u"访客"_s);
    QCOMPARE(slot.FirstVisit, QDateTime(QDate(2009, 3, 5), QTime(9, 4, 7)));
    QCOMPARE(slot.LastVisit, QDateTime(QDate(2009, 3, 1), QTime(18, 30)));
    QCOMPARE(slot.PageCharset, u"utf-8"_s);
    QCOMPARE(slot.UserName, u"张三"_s);
    QCOMPARE(slot.PageUrl, u"http://shop.example/"_s);

    // The code alone: nothing stored, the visitor stays listed once.
    desk.dispatcher.CheckData(index, u"02"_s);
    QCOMPARE(desk.visitors.at(index).VisitorNo, u"42"_s);
    QCOMPARE(desk.list.count(), 1);
}

// Going offline removes the listing, so the same info lists the visitor again with a second sound
// and a second tip.
void tst_Dispatcher::visitorInfoRelisted()
{
    VisitorDesk desk;
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.dispatcher.CheckData(index, visitorInfo(u"1"_s, u"42"_s));
    // Only the location field differs from the first message.
    desk.dispatcher.CheckData(index, visitorInfo(u"1"_s, u"42"_s, {{4, u"%C9%CF%BA%A3"_s}}));
    // Already listed: the slot is updated, the node, sounds and tips are not.
    QCOMPARE(desk.visitors.at(index).DisplayName, u"上海访客"_s);
    QCOMPARE(desk.list.text(u"V42"_s), u"北京访客"_s);
    QCOMPARE(desk.player.played.size(), 1);
    QCOMPARE(desk.ui.tips.size(), 1);
    desk.roster.VisitorOffline(index);
    desk.dispatcher.CheckData(index, visitorInfo(u"1"_s, u"42"_s));
    QCOMPARE(desk.list.count(), 1);
    QCOMPARE(desk.player.played.size(), 2);
    QCOMPARE(desk.ui.tips.size(), 2);
}

// A -3 message on slot 3 for a number that slot 1 holds under tag -2 only copies the page title
// and URL into slot 1. Slot 3 is then cleared and closed, with no new listing and no sound.
void tst_Dispatcher::tagMinus3DefersToMinus2()
{
    VisitorDesk desk;
    desk.visitors.resize(3);
    desk.dispatcher.CheckData(1, visitorInfo(u"-2"_s, u"42"_s));
    const int soundsBefore = desk.player.played.size();
    desk.dispatcher
        .CheckData(3, visitorInfo(u"-3"_s, u"42"_s, {{18, u"新页"_s}, {19, u"http://new/"_s}}));
    QCOMPARE(desk.visitors.at(1).PageTitle, u"新页"_s);
    QCOMPARE(desk.visitors.at(1).PageUrl, u"http://new/"_s);
    QCOMPARE(desk.visitors.at(1).LinkTag, u"-2"_s);
    QCOMPARE(desk.visitors.at(3), VisitorRecord{});
    QCOMPARE(desk.transport.events, QStringList{u"close 3"_s});
    QCOMPARE(desk.list.count(), 1);
    QCOMPARE(desk.player.played.size(), soundsBefore);
}

// A -3 message for 42 on slot 4 takes the visitor over: every other slot holding 42 is closed and
// cleared in slot order, and slot 2, which holds another number, is left alone.
void tst_Dispatcher::tagMinus3ClearsOthersSilently()
{
    VisitorDesk desk;
    desk.visitors.resize(4);
    desk.dispatcher.CheckData(1, visitorInfo(u"1"_s, u"42"_s));
    desk.dispatcher.CheckData(2, visitorInfo(u"1"_s, u"43"_s));
    // Slot 3 belongs to 42 without a visit of its own yet.
    desk.visitors.setVisitorNo(3, u"42"_s);
    // Queues an unread entry in slot 1, which must follow the visitor to slot 4; the events
    // cleared next come from these setup messages.
    desk.dispatcher.CheckData(1, u"03\t0\tunread"_s);
    desk.transport.events.clear();
    desk.dispatcher.CheckData(4, visitorInfo(u"-3"_s, u"42"_s));
    // What the operator has not read yet moves with the visitor.
    QCOMPARE(desk.visitors.at(4).Inbox, Nul + u"03\t0\tunread\t"_s);
    QCOMPARE(desk.visitors.at(1), VisitorRecord{});
    QCOMPARE(desk.visitors.at(3), VisitorRecord{});
    QCOMPARE(desk.visitors.at(2).VisitorNo, u"43"_s);
    QCOMPARE(desk.transport.events, (QStringList{u"close 1"_s, u"close 3"_s}));
    QCOMPARE(desk.visitors.find(u"42"_s), 4);
    // Listed normally, but the node of 42 was there already.
    QCOMPARE(desk.list.count(), 2);
    QVERIFY(desk.visitors.at(4).InfoChanged);
}

// A second connection for the same number under a plain tag supersedes the first. The old slot is
// sent 88 and a NUL, the transport yields, and then the old slot is closed and cleared. The new
// slot keeps the old referrer and page wherever its own fields are blank, so its keyword and
// engine come from the carried referrer.
void tst_Dispatcher::supersedeSends88ThenCloses()
{
    VisitorDesk desk;
    writeSearchTable(desk.folder());
    desk.visitors.resize(2);
    desk.dispatcher.CheckData(1,
                              visitorInfo(u"1"_s,
                                          u"42"_s,
                                          {{12, u"http://cn.bing.com/search?q=chat"_s},
                                           {18, u"旧页"_s},
                                           {19, u"http://old/"_s}}));
    desk.transport.events.clear();
    // The new connection reports no referrer and no page of its own.
    desk.dispatcher.CheckData(2,
                              visitorInfo(u"1"_s,
                                          u"42"_s,
                                          {{12, QString()}, {18, QString()}, {19, QString()}}));
    QCOMPARE(desk.transport.events, (QStringList{u"send 1 88"_s + Nul, u"yield"_s, u"close 1"_s}));
    QCOMPARE(desk.visitors.at(1), VisitorRecord{});
    const VisitorRecord &slot = desk.visitors.at(2);
    QCOMPARE(slot.PageTitle, u"旧页"_s);
    QCOMPARE(slot.PageUrl, u"http://old/"_s);
    QCOMPARE(slot.Referrer, u"http://cn.bing.com/search?q=chat"_s);
    QCOMPARE(slot.SearchEngine, u"必应"_s);
    QCOMPARE(slot.Keyword, u"chat"_s);
    QCOMPARE(desk.visitors.find(u"42"_s), 2);
    QCOMPARE(desk.list.count(), 1);
}

// Each row lets the first yield do something before the superseding goes on.
void tst_Dispatcher::supersedeSurvivesEventsInBetween_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QList<qint16>>("holders");
    // Slots 1 and 2 hold 42, the message arrives on slot 3.
    QTest::newRow("nothing") << u"nothing"_s
                             << QStringList{u"send 1 88"_s + Nul,
                                            u"yield"_s,
                                            u"close 1"_s,
                                            u"send 2 88"_s + Nul,
                                            u"yield"_s,
                                            u"close 2"_s}
                             << true << QList<qint16>{3};
    // Slot 3 disappears during the first yield, so slot 2 is never superseded and 42 is left
    // unlisted.
    QTest::newRow("this connection closed and dropped")
        << u"drop"_s << QStringList{u"send 1 88"_s + Nul, u"yield"_s, u"close 1"_s} << false
        << QList<qint16>{2};
    // Inside the first yield, a message on slot 4 supersedes slots 2 and 3. When control returns,
    // slot 3 no longer holds 42, so the outer pass only closes slot 1 and stops.
    QTest::newRow("this slot superseded by a newer one") << u"newer"_s
                                                         << QStringList{u"send 1 88"_s + Nul,
                                                                        u"yield"_s,
                                                                        u"send 2 88"_s + Nul,
                                                                        u"yield"_s,
                                                                        u"close 2"_s,
                                                                        u"send 3 88"_s + Nul,
                                                                        u"yield"_s,
                                                                        u"close 3"_s,
                                                                        u"close 1"_s}
                                                         << true << QList<qint16>{4};
}

void tst_Dispatcher::supersedeSurvivesEventsInBetween()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, events);
    QFETCH(bool, listed);
    QFETCH(QList<qint16>, holders);
    VisitorDesk desk;
    desk.visitors.resize(3);
    desk.visitors.setVisitorNo(1, u"42"_s);
    desk.visitors.setVisitorNo(2, u"42"_s);
    bool once = false;
    // The exchange lets the row's action run only at the first yield, not at the yields of the
    // nested pass it starts.
    desk.transport.onYield = [&] {
        if (std::exchange(once, true))
            return;
        if (meanwhile == u"drop"_s) {
            // Peer of slot 3 closed: unlisted, cleared, and as the highest slot dropped.
            desk.roster.VisitorOffline(3);
            desk.visitors.clear(3);
            desk.visitors.resize(2);
        } else if (meanwhile == u"newer"_s) {
            desk.visitors.resize(4);
            desk.dispatcher.CheckData(4, visitorInfo(u"1"_s, u"42"_s));
        }
    };
    desk.dispatcher.CheckData(3, visitorInfo(u"1"_s, u"42"_s));
    QCOMPARE(desk.transport.events, events);
    QCOMPARE(desk.list.contains(u"V42"_s), listed);
    // The superseding stopped as soon as this slot no longer held the visitor.
    QCOMPARE(desk.visitors.slotsOf(u"42"_s), holders);
}

// Empty numbers never match, so with either tag the message supersedes nothing, lists nothing and
// leaves the table at three slots.
void tst_Dispatcher::blankNumberSupersedesNothing()
{
    VisitorDesk desk;
    desk.visitors.resize(3);
    // Slots 1 and 2 are fresh connections without a number yet.
    desk.dispatcher.CheckData(3, visitorInfo(u"1"_s, QString()));
    desk.dispatcher.CheckData(3, visitorInfo(u"-3"_s, QString()));
    QVERIFY(desk.transport.events.isEmpty());
    QCOMPARE(desk.list.count(), 0);
    QCOMPARE(desk.visitors.upperBound(), 3);
}

// 03 and 14 both queue an entry. A 03 keeps its sender field 0, while a 14 is stored as 03 with
// sender -2. AutoDialogMsg 1 opens the dialog for each message, and 0 starts the flash timer
// instead.
void tst_Dispatcher::chatLines_data()
{
    QTest::addColumn<qint16>("autoDialogMsg");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("entryStart");
    QTest::newRow("03, open") << qint16(1) << u"03"_s << Nul + u"03\t0\t"_s;
    QTest::newRow("03, flash") << qint16(0) << u"03"_s << Nul + u"03\t0\t"_s;
    QTest::newRow("14, open") << qint16(1) << u"14"_s << Nul + u"03\t-2\t"_s;
    QTest::newRow("14, flash") << qint16(0) << u"14"_s << Nul + u"03\t-2\t"_s;
}

void tst_Dispatcher::chatLines()
{
    QFETCH(qint16, autoDialogMsg);
    QFETCH(QString, code);
    QFETCH(QString, entryStart);
    VisitorDesk desk;
    desk.settings.AutoDialogMsg = autoDialogMsg;
    desk.settings.AutoDialogAgree = 1;
    desk.settings.AutoDialogHit = 1;
    desk.settings.AutoDialogNotAgree = 1;
    const qint16 index = *desk.visitors.append(u"42"_s);
    // A 03 has to clear this typing text, as checked below.
    desk.visitors.edit(index).LinkTag = u"1"_s;
    desk.visitors.edit(index).TypingText = u"typing"_s;
    desk.dispatcher.CheckData(index, code + u"\t0\t<b>你好</b>"_s);
    desk.dispatcher.CheckData(index, code + u"\t0\tsecond"_s);
    const QString inbox = desk.visitors.at(index).Inbox;
    // Two messages give two entries, each starting with a NUL and ending with a tab.
    QCOMPARE(inbox.count(Nul), 2);
    QVERIFY(inbox.startsWith(entryStart));
    QVERIFY(inbox.endsWith(u'\t'));
    QCOMPARE(desk.player.played, (QStringList{u":/sounds/msg.wav"_s, u":/sounds/msg.wav"_s}));
    if (code == u"03"_s) {
        QCOMPARE(inbox, Nul + u"03\t0\t<b>你好</b>\t"_s + Nul + u"03\t0\tsecond\t"_s);
        QCOMPARE(desk.visitors.at(index).TypingText, QString());
    }
    QCOMPARE(desk.ui.dialogs.size(), autoDialogMsg ? 2 : 0);
    QCOMPARE(desk.flasher.Timer_MsgCount.isActive(), autoDialogMsg == 0);

    // Missing fields: no entry, the rest goes on.
    desk.dispatcher.CheckData(index, code + u"\t0"_s);
    QCOMPARE(desk.visitors.at(index).Inbox, inbox);
    QCOMPARE(desk.player.played.size(), 3);
}

// In an 04 answer, 01 means accepted and 02 opened from the page, while 00 and any other value
// count as declined; each outcome has its own setting.
void tst_Dispatcher::invitationAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("text");
    QTest::newRow("accepted") << u"01"_s << u"AutoDialogAgree"_s << u"访客已接受对话邀请"_s;
    QTest::newRow("from page") << u"02"_s << u"AutoDialogHit"_s
                               << u"访客从代码监控页面主动打开对话框"_s;
    QTest::newRow("declined") << u"00"_s << u"AutoDialogNotAgree"_s
                              << u"该访客拒绝了您的对话邀请"_s;
    QTest::newRow("anything else")
        << u"xyz"_s << u"AutoDialogNotAgree"_s << u"该访客拒绝了您的对话邀请"_s;
}

void tst_Dispatcher::invitationAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QString, setting);
    QFETCH(QString, text);
    // Each row runs with its setting off and then on. Either way the Inbox gets one line with
    // sender 1, the message sound plays and the flash timer stays off; the V42@1 dialog opens only
    // when the setting is on.
    for (const bool on : {false, true}) {
        VisitorDesk desk;
        desk.settings.AutoDialogMsg = 0;
        desk.settings.AutoDialogAgree = on && setting == u"AutoDialogAgree"_s;
        desk.settings.AutoDialogHit = on && setting == u"AutoDialogHit"_s;
        desk.settings.AutoDialogNotAgree = on && setting == u"AutoDialogNotAgree"_s;
        const qint16 index = *desk.visitors.append(u"42"_s);
        desk.dispatcher.CheckData(index, u"04\t"_s + answer);
        QCOMPARE(desk.visitors.at(index).Inbox, Nul + u"03\t1\t"_s + text + u'\t');
        QCOMPARE(desk.ui.dialogs, on ? QStringList{u"V42@1"_s} : QStringList());
        QCOMPARE(desk.player.played, QStringList{u":/sounds/msg.wav"_s});
        QVERIFY(!desk.flasher.Timer_MsgCount.isActive());
    }
}

// A 05 stores the typing text, and a bare 05 keeps the previous text. A 10 queues a bare entry
// with no closing tab and ignores any extra field. A 07 marks a pending shake and opens the dialog
// without a sound.
void tst_Dispatcher::typingShakeRefresh()
{
    VisitorDesk desk;
    desk.settings.AutoDialogMsg = 0;
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.visitors.edit(index).LinkTag = u"1"_s;
    desk.dispatcher.CheckData(index, u"05\t我正在输入"_s);
    QCOMPARE(desk.visitors.at(index).TypingText, u"我正在输入"_s);
    desk.dispatcher.CheckData(index, u"05"_s);
    QCOMPARE(desk.visitors.at(index).TypingText, u"我正在输入"_s);
    desk.dispatcher.CheckData(index, u"10"_s);
    desk.dispatcher.CheckData(index, u"10\textra"_s);
    QCOMPARE(desk.visitors.at(index).Inbox, Nul + u"10"_s + Nul + u"10"_s);
    QVERIFY(desk.ui.dialogs.isEmpty());
    // A shake opens the dialog whatever the settings say.
    desk.dispatcher.CheckData(index, u"07"_s);
    QVERIFY(desk.visitors.at(index).ShakePending);
    QCOMPARE(desk.ui.dialogs, QStringList{u"V42@1"_s});
    QVERIFY(desk.player.played.isEmpty());
}

void tst_Dispatcher::fileOffer()
{
    // The queued entry builds its player path from this base URL.
    VisitorDesk desk(u"http://127.0.0.1:8080/"_s);
    const qint16 index = *desk.visitors.append(u"42"_s);
    // A 14 with a URL and a name queues a sender -2 line that embeds a Flash player object. The
    // object's movie comes from the base URL, and the file URL and title go in as FlashVars.
    desk.dispatcher.CheckData(index, u"14\thttp://127.0.0.1:8080/up/a.zip\t报价单.zip"_s);
    QCOMPARE(desk.visitors.at(index).Inbox,
             Nul
                 + u"03\t-2\t对方给您发送了文件“报价单.zip”<br /><object "
                   "type='application/x-shockwave-flash' width='220' height='30'><param "
                   "value='http://127.0.0.1:8080/api/download.swf' name='movie'><param "
                   "name='wmode' value='transparent' /><param name='FlashVars' "
                   "value='&fileurl=http://127.0.0.1:8080/up/a.zip&filetitle=报价单.zip'></"
                   "object>\t"_s);
}

// A 21 reloads the icon and a 22 reloads the face, in that order; any extra field is ignored.
void tst_Dispatcher::settingsWindowReloads()
{
    VisitorDesk desk;
    const qint16 index = *desk.visitors.append(u"42"_s);
    desk.dispatcher.CheckData(index, u"21"_s);
    desk.dispatcher.CheckData(index, u"22\tx"_s);
    QCOMPARE(desk.ui.calls, (QStringList{u"LoadIcon"_s, u"LoadFace"_s}));
}

// With PlaySound on, a name plays sound/NAME.wav from the desk folder if that file exists, and
// otherwise the built-in resource. A name with no file and no built-in sound plays nothing, and
// PlaySound 0 silences everything.
void tst_Dispatcher::sounds_data()
{
    QTest::addColumn<qint16>("playSound");
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("played");
    QTest::newRow("built in") << qint16(1) << false << u"ring"_s << u":/sounds/ring.wav"_s;
    QTest::newRow("own file") << qint16(1) << true << u"msg"_s << u"file sound/msg.wav"_s;
    QTest::newRow("own file of another name")
        << qint16(1) << true << u"online"_s << u":/sounds/online.wav"_s;
    QTest::newRow("unknown name") << qint16(1) << false << u"beep"_s << QString();
    QTest::newRow("silent, built in") << qint16(0) << false << u"msg"_s << QString();
    QTest::newRow("silent, own file") << qint16(0) << true << u"msg"_s << QString();
}

void tst_Dispatcher::sounds()
{
    QFETCH(qint16, playSound);
    QFETCH(bool, ownFile);
    QFETCH(QString, name);
    QFETCH(QString, played);
    VisitorDesk desk;
    desk.settings.PlaySound = playSound;
    if (ownFile) {
        QVERIFY(QDir(desk.folder()).mkpath(u"sound"_s));
        QFile file(desk.folder() + u"/sound/msg.wav"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    desk.sounds.PlaySoundByName(name);
    // Joining the calls with | and stripping the folder prefix turns an own file into a short
    // expected text such as file sound/msg.wav.
    QCOMPARE(desk.player.played.join(u'|').replace(desk.folder() + u'/', QString()), played);
    // Every built-in path that gets played must exist as a resource.
    if (!played.isEmpty() && !ownFile)
        QVERIFY(QFile::exists(played));
}

// Each built-in WAV must hold at most two seconds of data. For example, at 88200 bytes per second
// the data may take up at most 176400 bytes.
void tst_Dispatcher::builtInSoundsAreShortWaves()
{
    for (const char *name : {"msg", "online", "system", "ring", "snapshot"}) {
        QFile file(u":/sounds/"_s + QLatin1String(name) + u".wav"_s);
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        const QByteArray wave = file.readAll();
        // 44 bytes is the smallest canonical WAV header, and bytes 8 to 15 carry the WAVE form tag
        // followed by the fmt chunk tag.
        QVERIFY(wave.size() >= 44 && wave.startsWith("RIFF") && wave.mid(8, 8) == "WAVEfmt ");
        const auto word = [&wave](qsizetype at) {
            return qFromLittleEndian<quint32>(wave.constData() + at);
        };
        // In the canonical header the byte rate sits at offset 28, and the data size is the word
        // just after the data tag.
        const quint32 bytesPerSecond = word(28);
        const qsizetype data = wave.indexOf("data");
        QVERIFY(bytesPerSecond > 0 && data > 0);
        // Short enough never to hold up the operator.
        QVERIFY2(word(data + 4) <= 2 * bytesPerSecond, name);
    }
}

QTEST_GUILESS_MAIN(tst_Dispatcher)
#include "tst_dispatcher.moc"
