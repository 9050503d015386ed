/*
 * Checks the embed-code builder: which snippet each form gives for each set of ticked options, and
 * how preview text is escaped for the demo page. Form 0 is a script tag whose query carries only
 * the hide, fixed and UTF-8 options. Form 1 is UBB and form 2 is HTML; both carry only the link
 * and picture options. demoEncode turns text into percent-escaped GBK bytes. previewAddress builds
 * the demo-page address from a snippet with the host left out.
 */
#include "settings/embedcode.h"

#include <QTest>

using namespace Qt::StringLiterals;

using EmbedCode::Options;

namespace {
const QString H = u"http://127.0.0.1:8080/"_s;
const QString N = u"10001"_s;

// Each letter ticks one option; the order of letters and any other character make no difference.
Options options(const QString &checked)
{
    Options o;
    o.hideIcon = checked.contains(QLatin1Char('h'));
    o.fixedPlace = checked.contains(QLatin1Char('f'));
    o.showLink = checked.contains(QLatin1Char('l'));
    o.showPicture = checked.contains(QLatin1Char('p'));
    o.utf8 = checked.contains(QLatin1Char('u'));
    return o;
}
} // namespace

class TestEmbedCode final : public QObject
{
    Q_OBJECT

private slots:
    void snippet_data()
    {
        QTest::addColumn<int>("form");
        // Forms are numbered: 0 JavaScript, 1 UBB, 2 HTML.
        QTest::addColumn<QString>("checked"); // h hide, f fixed, l link, p picture, u utf8
        QTest::addColumn<QString>("expected");

        const QString script = (u"<script type=\"text/javascript\" src=\""_s) + H
                               + (u"im.php?mod=im&id="_s) + N;
        const QString end = (u"\"></script>"_s);
        QTest::newRow("js plain") << 0 << u""_s << script + end;
        QTest::newRow("js hide") << 0 << u"h"_s << script + u"&hideicon=1"_s + end;
        QTest::newRow("js fixed") << 0 << u"f"_s << script + u"&fix=1"_s + end;
        QTest::newRow("js utf8") << 0 << u"u"_s << script + u"&charset=utf-8"_s + end;
        QTest::newRow("js hide fixed") << 0 << u"hf"_s << script + u"&hideicon=1&fix=1"_s + end;
        QTest::newRow("js hide utf8")
            << 0 << u"hu"_s << script + u"&hideicon=1&charset=utf-8"_s + end;
        QTest::newRow("js fixed utf8") << 0 << u"fu"_s << script + u"&fix=1&charset=utf-8"_s + end;
        // Parameters always follow the order hideicon, fix, charset, whatever order the letters
        // come in.
        QTest::newRow("js all three, fixed order")
            << 0 << u"ufh"_s << script + u"&hideicon=1&fix=1&charset=utf-8"_s + end;
        QTest::newRow("js ignores link and picture") << 0 << u"lp"_s << script + end;

        const QString pic = H + (u"im.php?mod=pic&id="_s) + N;
        const QString dialog = H + (u"dialog.htm?"_s) + N;
        // With neither link nor picture, UBB and HTML both give the bare text "在线客服".
        QTest::newRow("ubb none") << 1 << u""_s << (u"在线客服"_s);
        QTest::newRow("ubb picture") << 1 << u"p"_s << u"[IMG]"_s + pic + u"[/IMG]"_s;
        QTest::newRow("ubb link") << 1 << u"l"_s << u"[URL="_s + dialog + (u"]在线客服[/URL]"_s);
        QTest::newRow("ubb link picture")
            << 1 << u"lp"_s << u"[URL="_s + dialog + u"][IMG]"_s + pic + u"[/IMG][/URL]"_s;
        QTest::newRow("ubb ignores js options") << 1 << u"hfu"_s << (u"在线客服"_s);

        const QString img = u"<img src=\""_s + pic + u"\" border=\"0\" />"_s;
        const QString a = u"<a href=\""_s + dialog + u"\" target=\"Pelora_Dialog\">"_s;
        QTest::newRow("html none") << 2 << u""_s << (u"在线客服"_s);
        // A picture without a link gives the bare img tag, not wrapped in an anchor.
        QTest::newRow("html picture only, no link") << 2 << u"p"_s << img;
        QTest::newRow("html link") << 2 << u"l"_s << a + (u"在线客服</a>"_s);
        QTest::newRow("html link picture") << 2 << u"lp"_s << a + img + u"</a>"_s;
        QTest::newRow("html ignores js options") << 2 << u"hfup"_s << img;

        // Any form outside 0 to 2 gives an empty string, whatever is ticked.
        QTest::newRow("form 3 is empty") << 3 << u"lp"_s << QString();
        QTest::newRow("form -1 is empty") << -1 << u""_s << QString();
    }

    void snippet()
    {
        QFETCH(int, form);
        QFETCH(QString, checked);
        QFETCH(QString, expected);
        QCOMPARE(EmbedCode::snippet(form, options(checked), H, N), expected);
    }

    void demoEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Each GBK byte of a Chinese character is written as %XX in upper-case hex.
        QTest::newRow("chinese") << (u"在线客服"_s) << u"%D4%DA%CF%DF%BF%CD%B7%FE"_s;
        QTest::newRow("blank") << u" "_s << u"%20"_s;
        QTest::newRow("asterisk") << u"*"_s << u"%2A"_s;
        // Only ASCII letters and digits stay as they are; everything else is escaped, including
        // the dot and the slash.
        QTest::newRow("letters and digits stay") << u"aZ09"_s << u"aZ09"_s;
        // Always two hex digits, so a byte below 16 keeps its leading zero.
        QTest::newRow("line feed, leading zero") << u"\n"_s << u"%0A"_s;
        QTest::newRow("dot, slash, question, quote") << u"./?\""_s << u"%2E%2F%3F%22"_s;
        // A character GBK cannot hold is encoded as '?', and that '?' is then escaped to %3F like
        // any other byte.
        QTest::newRow("outside gbk becomes ?") << (u"a\U0001F600b"_s) << u"a%3Fb"_s;
        QTest::newRow("empty") << u""_s << u""_s;
    }

    void demoEncode()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(EmbedCode::demoEncode(text), expected);
    }

    void previewAddress()
    {
        Options o;
        o.showLink = true;
        const QString html = EmbedCode::snippet(EmbedCode::Html, o, H, N);
        // The demo address is the fixed demo query followed by the escaped snippet.
        const QString address = EmbedCode::previewAddress(html, H);
        QVERIFY(address.startsWith(H + u"im.php?mod=demo&html="_s));
        const QString encoded = address.mid(QString(H + u"im.php?mod=demo&html="_s).size());
        // Inside the snippet the host has become "*", so the dialog address reads
        // "*dialog.htm?10001" before it is escaped.
        QVERIFY(encoded.contains(u"%2Adialog%2Ehtm%3F"_s + N));
        // No trace of the loopback host remains in the escaped part.
        QVERIFY(!encoded.contains(u"127"_s));
        QCOMPARE(encoded,
                 EmbedCode::demoEncode((u"<a href=\"*dialog.htm?"_s) + N
                                       + (u"\" target=\"Pelora_Dialog\">在线客服</a>"_s)));
    }
};

QTEST_GUILESS_MAIN(TestEmbedCode)
#include "tst_embedcode.moc"
