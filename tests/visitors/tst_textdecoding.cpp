/*
 * Checks two text paths: UrlDecode turning percent escapes into GBK-decoded text, and
 * SearchKeywords reading a GBK-encoded Plugins/search.xml under a home folder to fill SearchEngine
 * and Keyword of a Visitors slot from its Referrer. Each keyword test writes a table with
 * writeTable before building SearchKeywords, sets the Referrer through Visitors::edit, then calls
 * FindSearchKeyword and reads the slot back. The table is read once per SearchKeywords object, on
 * the first call with a non-empty referrer, so the order of writing the file and calling matters.
 * installDefault writes a table only where none exists yet.
 */
#include "platform/gbk.h"
#include "visitors/searchkeywords.h"
#include "visitors/urldecode.h"
#include "visitors/visitors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// QtTest runs each private slot as a test; a slot with a _data partner runs once per row that
// partner adds, and QFETCH reads that row's columns.
class tst_TextDecoding final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urlDecode_data();
    void urlDecode();

    void findSearchKeyword_data();
    void findSearchKeyword();
    void tableLoadedOnce();
    void badTableGivesEmptyFields_data();
    void badTableGivesEmptyFields();
    void defaultTableIsInstalledOnlyWhenMissing();
};

void tst_TextDecoding::urlDecode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    // The first two rows show that '+' becomes a space only when the text also holds a '%'; the
    // full-width ampersand rows show the same rule for that character.
    QTest::newRow("no escape keeps +") << u"a+b"_s << u"a+b"_s;
    QTest::newRow("+ only with %") << u"a+b%21"_s << u"a b!"_s;
    QTest::newRow("one-byte escapes") << u"%41%42"_s << u"AB"_s;
    QTest::newRow("space") << u"%20"_s << u" "_s;
    QTest::newRow("GBK B1B1") << u"%B1%B1"_s << u"北"_s;
    QTest::newRow("GBK D6D0") << u"%D6%D0"_s << u"中"_s;
    QTest::newRow("lower-case hex") << u"%d6%d0%b9%fa"_s << u"中国"_s;
    QTest::newRow("mixed") << u"%B1%B1%BE%A9+%28Beijing%29"_s << u"北京 (Beijing)"_s;
    QTest::newRow("full-width & without %") << u"a＆b"_s << u"a＆b"_s;
    QTest::newRow("full-width & with %") << u"a＆b%21"_s << u"a&b!"_s;
    // Malformed escapes: leading hex digits count, two characters are always consumed.
    QTest::newRow("one digit") << u"%4G"_s << QString(QChar(4));
    // Neither G is a hex digit, so the escape yields a zero character, both G characters are
    // consumed and only the x survives.
    QTest::newRow("no digit") << u"%GGx"_s << u"\0x"_s;
    QTest::newRow("% at end") << u"ab%"_s << u"ab\0"_s;
    QTest::newRow("% and one char at end") << u"ab%4"_s << u"ab\x04"_s;
    // The test expects the character standing where the second '%' would be to be skipped
    // unchecked, so "xD0" still supplies the trail byte D0.
    QTest::newRow("second byte without %") << u"%D6xD0"_s << u"中"_s;
    // A non-ASCII character before an escape passes through unchanged and does not upset the
    // decoding of the escape after it.
    QTest::newRow("escape after non-ASCII") << u"北%21"_s << u"北!"_s;
}

void tst_TextDecoding::urlDecode()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(UrlDecode(text), decoded);
}

namespace {

// The text is given as UTF-8 in the source and written through Gbk::encode, matching the gb2312
// declaration in the table. QVERIFY in a void helper returns only from the helper on failure, so
// the caller carries on while QtTest records the failure.
void writeTable(const QString &folder, const QByteArray &utf8Xml)
{
    QDir().mkpath(folder + QStringLiteral("/Plugins"));
    QFile file(folder + QStringLiteral("/Plugins/search.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Gbk::encode(QString::fromUtf8(utf8Xml)));
}

// Each entry serves a rule: one lists two keynames, one has no keyname, one carries a port in its
// domain, and two share the domain first.cn with different keynames.
const QByteArray table = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <search label="百度" domain="baidu.com" keyname="wd=,word=" />
  <search label="broken" domain="broken.com" />
  <search label="本地" domain="example.com:8080" keyname="q=" />
  <search label="第一" domain="first.cn" keyname="q=" />
  <search label="第二" domain="first.cn" keyname="x=" />
</root>
)";

} // namespace

void tst_TextDecoding::findSearchKeyword_data()
{
    QTest::addColumn<QString>("referrer");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("keyword");
    // An empty engine and keyword in a row mean both fields are cleared, because the test first
    // sets them to "old".
    QTest::newRow("? prefix, GBK keyword")
        << u"http://www.baidu.com/s?wd=%D6%D0%B9%FA&ie=gbk"_s << u"百度"_s << u"中国"_s;
    QTest::newRow("& prefix") << u"http://www.baidu.com/s?ie=gbk&wd=abc"_s << u"百度"_s << u"abc"_s;
    // When both wd= and word= occur, the value after word= is expected.
    QTest::newRow("second prefix wins")
        << u"http://baidu.com/s?wd=one&word=two"_s << u"百度"_s << u"two"_s;
    // The domain need only occur inside the host, so mybaidu.com matches baidu.com.
    QTest::newRow("domain without dot") << u"http://mybaidu.com/?wd=x"_s << u"百度"_s << u"x"_s;
    QTest::newRow("case-sensitive") << u"http://www.BAIDU.com/s?wd=x"_s << u""_s << u""_s;
    // A port after the host stops the match, while the entry whose own domain names port 8080 does
    // match its host.
    QTest::newRow("port does not match") << u"http://baidu.com:81/s?wd=x"_s << u""_s << u""_s;
    QTest::newRow("port in domain")
        << u"http://www.example.com:8080/?q=a+b%21"_s << u"本地"_s << u"a b!"_s;
    // The referrer holds x= before q=, yet the first matching entry is used and its keyname q=
    // gives 2.
    QTest::newRow("first entry wins") << u"http://first.cn/?x=1&q=2"_s << u"第一"_s << u"2"_s;
    QTest::newRow("entry without keyname skipped") << u"http://broken.com/?q=1"_s << u""_s << u""_s;
    QTest::newRow("no host part") << u"baidu.com"_s << u""_s << u""_s;
    // An engine that matches but finds none of its keynames in the referrer sets the label and
    // leaves the keyword as it was.
    QTest::newRow("engine without keyword keeps the old one")
        << u"http://www.baidu.com/link?url=1"_s << u"百度"_s << u"old"_s;
    QTest::newRow("empty referrer") << u""_s << u""_s << u""_s;
}

void tst_TextDecoding::findSearchKeyword()
{
    QFETCH(QString, referrer);
    QFETCH(QString, engine);
    QFETCH(QString, keyword);
    QTemporaryDir home;
    writeTable(home.path(), table);
    Visitors visitors;
    SearchKeywords keywords(visitors, home.path());
    const qint16 index = *visitors.append(QStringLiteral("1"));
    // The seeded "old" values let each row tell a cleared field from an untouched one.
    visitors.edit(index).SearchEngine = QStringLiteral("old");
    visitors.edit(index).Keyword = QStringLiteral("old");
    visitors.edit(index).Referrer = referrer;
    keywords.FindSearchKeyword(index);
    QCOMPARE(visitors.at(index).SearchEngine, engine);
    QCOMPARE(visitors.at(index).Keyword, keyword);
}

void tst_TextDecoding::tableLoadedOnce()
{
    QTemporaryDir home;
    Visitors visitors;
    SearchKeywords keywords(visitors, home.path());
    const qint16 index = *visitors.append(QStringLiteral("1"));
    // An empty referrer does not load the table, so a table written later still counts.
    keywords.FindSearchKeyword(index);
    writeTable(home.path(), table);
    visitors.edit(index).Referrer = QStringLiteral("http://baidu.com/?wd=a");
    keywords.FindSearchKeyword(index);
    QCOMPARE(visitors.at(index).Keyword, QStringLiteral("a"));
    // Loaded: a changed file takes effect at the next start only.
    QVERIFY(QFile::remove(home.path() + QStringLiteral("/Plugins/search.xml")));
    visitors.edit(index).Referrer = QStringLiteral("http://baidu.com/?wd=b");
    keywords.FindSearchKeyword(index);
    // The file is gone, yet b is found: the table loaded at the earlier call is kept in memory.
    QCOMPARE(visitors.at(index).Keyword, QStringLiteral("b"));
}

void tst_TextDecoding::badTableGivesEmptyFields_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("malformed") << QByteArray("<root><search label=\"x\" domain=\"baidu.com\"");
    QTest::newRow("other elements") << QByteArray("<root><engine domain=\"baidu.com\"/></root>");
}

// A missing, malformed or foreign-element table leaves both fields empty, the seeded "old" keyword
// included.
void tst_TextDecoding::badTableGivesEmptyFields()
{
    QFETCH(QByteArray, xml);
    QTemporaryDir home;
    if (!xml.isEmpty())
        writeTable(home.path(), xml);
    Visitors visitors;
    SearchKeywords keywords(visitors, home.path());
    const qint16 index = *visitors.append(QStringLiteral("1"));
    visitors.edit(index).Keyword = QStringLiteral("old");
    visitors.edit(index).Referrer = QStringLiteral("http://baidu.com/?wd=a");
    keywords.FindSearchKeyword(index);
    QCOMPARE(visitors.at(index).SearchEngine, QString());
    QCOMPARE(visitors.at(index).Keyword, QString());
    // The failed load is not retried in this run.
    writeTable(home.path(), table);
    keywords.FindSearchKeyword(index);
    // The good table written after the failure is ignored, so the engine stays empty.
    QCOMPARE(visitors.at(index).SearchEngine, QString());
}

void tst_TextDecoding::defaultTableIsInstalledOnlyWhenMissing()
{
    QTemporaryDir home;
    // installDefault on an empty home writes the default table that the constructor below then
    // reads.
    SearchKeywords::installDefault(home.path());
    Visitors visitors;
    SearchKeywords keywords(visitors, home.path());
    const qint16 index = *visitors.append(QStringLiteral("1"));
    const QList<std::pair<QString, QString>> engines{
        {QStringLiteral("https://www.baidu.com/s?wd=%C4%E3%BA%C3"), QStringLiteral("百度")},
        {QStringLiteral("https://www.google.com/search?q=chat"), QStringLiteral("谷歌")},
        {QStringLiteral("https://cn.bing.com/search?q=chat"), QStringLiteral("必应")},
        {QStringLiteral("https://www.sogou.com/web?query=chat"), QStringLiteral("搜狗")},
        {QStringLiteral("https://www.so.com/s?q=chat"), QStringLiteral("360搜索")},
        {QStringLiteral("https://www.soso.com/q?w=chat"), QStringLiteral("搜搜")},
        {QStringLiteral("https://duckduckgo.com/?q=chat"), QStringLiteral("DuckDuckGo")},
    };
    for (const auto &[referrer, label] : engines) {
        visitors.edit(index).Referrer = referrer;
        // Clearing the keyword first makes the non-empty check prove that this pass filled it.
        visitors.edit(index).Keyword.clear();
        keywords.FindSearchKeyword(index);
        QCOMPARE(visitors.at(index).SearchEngine, label);
        QVERIFY2(!visitors.at(index).Keyword.isEmpty(), qPrintable(referrer));
    }
    // Only slot 1 is edited; slot 0, the template record, must keep an empty keyword.
    QCOMPARE(visitors.at(0).Keyword, QString());

    // A table of the operator's own is never replaced.
    QTemporaryDir own;
    writeTable(own.path(), "<root/>");
    SearchKeywords::installDefault(own.path());
    QFile file(own.path() + QStringLiteral("/Plugins/search.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // This ASCII-only text comes out of GBK encoding byte for byte, so any rewrite by
    // installDefault would show here.
    QCOMPARE(file.readAll(), QByteArray("<root/>"));
}

// No widgets are built, so a core application is enough.
QTEST_GUILESS_MAIN(tst_TextDecoding)
#include "tst_textdecoding.moc"
