/*
 * Checks the pure helpers that build settings requests and check skin names, with no window
 * involved. portFromText accepts only a whole decimal number, optionally with blanks around it; an
 * empty result means the caller keeps its old port. cut limits text to 255 characters. The body
 * builders produce "utype=user&token=N" followed by TAB-separated fields, and the address helpers
 * join the web host with fixed paths. isPlainName decides which skin names can stand as a file
 * name in themes.
 */
#include "settings/configrequests.h"
#include "settings/skinfiles.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestConfigRequests final : public QObject
{
    Q_OBJECT

private slots:
    void portFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // -1: keeps the old port
        QTest::newRow("number") << u"3000"_s << 3000;
        QTest::newRow("blanks around") << u" 2818 "_s << 2818;
        QTest::newRow("letters") << u"abc"_s << -1;
        QTest::newRow("digits then letters") << u"28a"_s << -1;
        QTest::newRow("empty") << QString() << -1;
        // Too large for a 32-bit int, so it is refused rather than wrapped.
        QTest::newRow("beyond 32 bits") << u"99999999999"_s << -1;
        QTest::newRow("fraction") << u"28.5"_s << -1;
    }

    void portFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        const auto converted = ConfigRequests::portFromText(text);
        // A row with -1 must produce no value; any other row must produce exactly that port.
        QCOMPARE(converted.has_value(), port >= 0);
        if (converted)
            QCOMPARE(*converted, port);
    }

    void cut()
    {
        // 300 characters are cut to the first 255. Exactly 255 and shorter text come back
        // unchanged.
        const QString longText(300, QChar(u'签'));
        QCOMPARE(ConfigRequests::cut(longText), QString(255, QChar(u'签')));
        QCOMPARE(ConfigRequests::cut(QString(255, u'a')), QString(255, u'a'));
        QCOMPARE(ConfigRequests::cut(u"short"_s), u"short"_s);
    }

    // Values go in as they stand: a TAB or line break inside one is not escaped.
    void profileBody()
    {
        // Token 20 is followed by the name and the six profile fields, in order. The '&' and "x=1"
        // inside the last field are not escaped either.
        QCOMPARE(ConfigRequests::profileBody(u"小王"_s,
                                             {u"男"_s,
                                              u"北京"_s,
                                              u"123"_s,
                                              u"a@b.c"_s,
                                              u"qq1"_s,
                                              u"line1\r\nline2\tend&x=1"_s}),
                 u"utype=user&token=20\t小王\t男\t北京\t123\ta@b.c\tqq1\tline1\r\nline2\tend&x=1"_s);
        // An empty name and an empty profile still give all seven fields, each empty: seven TABs
        // after the token.
        QCOMPARE(ConfigRequests::profileBody(QString(), {}), u"utype=user&token=20\t\t\t\t\t\t\t"_s);
    }

    void iconBodies()
    {
        // Token 21 carries the state and then the picture bytes in base64. Token 22 carries only
        // the bytes, and token 23 has no fields.
        QCOMPARE(ConfigRequests::iconBody(u"Online"_s, "GIF89a"),
                 u"utype=user&token=21\tOnline\tR0lGODlh"_s);
        QCOMPARE(ConfigRequests::faceBody("GIF89a"), u"utype=user&token=22\tR0lGODlh"_s);
        QCOMPARE(ConfigRequests::defaultIconsBody(), u"utype=user&token=23"_s);
    }

    void iconFlashVars()
    {
        const QString h = u"http://127.0.0.1:8080/"_s;
        // Personal icons live under peloradata/userdata/<id>/icon and defaults under
        // themes/hosk/icon/default. Each address carries the stamp as t.
        QCOMPARE(ConfigRequests::iconFlashVars(h, u"10001"_s, u"T"_s),
                 u"&piconline=http://127.0.0.1:8080/peloradata/userdata/10001/icon/online.gif?t=T"
                 "&picoffline=http://127.0.0.1:8080/peloradata/userdata/10001/icon/offline.gif?t=T"
                 "&defaultonline=http://127.0.0.1:8080/themes/hosk/icon/default/online.gif?t=T"
                 "&defaultoffline=http://127.0.0.1:8080/themes/hosk/icon/default/offline.gif?t=T"_s);
        // With no stamp, the personal and the default entries both point at the default icons.
        QCOMPARE(ConfigRequests::defaultIconFlashVars(h),
                 u"&piconline=http://127.0.0.1:8080/themes/hosk/icon/default/online.gif"
                 "&picoffline=http://127.0.0.1:8080/themes/hosk/icon/default/offline.gif"
                 "&defaultonline=http://127.0.0.1:8080/themes/hosk/icon/default/online.gif"
                 "&defaultoffline=http://127.0.0.1:8080/themes/hosk/icon/default/offline.gif"_s);
        QCOMPARE(ConfigRequests::iconMovie(h, u"2009-3-5 9:04:07"_s),
                 u"http://127.0.0.1:8080/api/showpic.swf?2009-3-5 9:04:07"_s);
        // Month, day and hour are not zero-padded; minutes and seconds are two digits.
        QCOMPARE(ConfigRequests::stamp(QDateTime(QDate(2009, 3, 5), QTime(9, 4, 7))),
                 u"2009-3-5 9:04:07"_s);
    }

    void plainSkinNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("word") << u"Blue"_s << true;
        QTest::newRow("chinese and blank") << u"蓝色 经典"_s << true;
        // A single dot is accepted; ".." anywhere in the name is refused, as the next rows show.
        QTest::newRow("single dot inside") << u"v1.2"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("parent") << u".."_s << false;
        QTest::newRow("dots inside") << u"a..b"_s << false;
        QTest::newRow("slash") << u"../x"_s << false;
        QTest::newRow("absolute") << u"/etc/passwd"_s << false;
        QTest::newRow("backslash") << u"a\\b"_s << false;
        QTest::newRow("control") << u"a\nb"_s << false;
    }

    void plainSkinNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(SkinFiles::isPlainName(name), plain);
    }
};

QTEST_GUILESS_MAIN(TestConfigRequests)
#include "tst_configrequests.moc"
