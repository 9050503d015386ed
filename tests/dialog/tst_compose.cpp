/*
 * Tests the text functions of the chat dialog: reading a stored style into MessageStyle,
 * composeMessage turning typed text into the HTML fragment for the visitor, RegReplace, the
 * send-key menu texts and rules, and fileOfferAsLink. The tests are mostly table-driven, and each
 * row gives an input and the exact string expected. Host is the web address that composeMessage
 * and fileOfferAsLink put in front of relative paths.
 */
#include "dialog/compose.h"

#include <QTest>

namespace {
// The trailing slash matters: the expected strings append paths such as images/smiley/ directly.
const QString Host = QStringLiteral("http://127.0.0.1:8080/");
}

class TestCompose final : public QObject
{
    Q_OBJECT

private slots:
    void dialogCss_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<MessageStyle>("expected");

        // This is the style that every missing or unparsable field falls back to.
        const MessageStyle base = MessageStyle::base();
        MessageStyle full{QStringLiteral("Arial"), 10.5, true, true, false, false, 16711680};
        QTest::newRow("empty is the base") << "" << base;
        // The string holds the seven fields separated by tabs, in the same order as the aggregate
        // initialiser above, with 1 and 0 for true and false.
        QTest::newRow("all fields") << "Arial\t10.5\t1\t1\t0\t0\t16711680" << full;
        MessageStyle sizeOnly = base;
        sizeOnly.pointSize = 12;
        // Empty or missing fields keep the base value; here only the second field, the point size,
        // is given.
        QTest::newRow("missing fields") << "\t12" << sizeOnly;
        // A size or colour that does not parse as a number keeps the base value instead of
        // becoming zero.
        QTest::newRow("unparsable size and colour") << "\tbig\t0\t0\t0\t0\tred" << base;
        MessageStyle masked = base;
        masked.color = 0x0000FF;
        // 4278190335 is 0xFF0000FF; only the low 24 bits are kept, which gives 0x0000FF.
        QTest::newRow("colour beyond 24 bits") << "\t\t\t\t\t\t4278190335" << masked;
    }

    void dialogCss()
    {
        QFETCH(QString, css);
        QFETCH(MessageStyle, expected);
        QCOMPARE(MessageStyle::fromDialogCss(css), expected);
    }

    // What the operator types, in what style, and what the visitor receives.
    void compose_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<MessageStyle>("style");
        QTest::addColumn<QString>("fragment");

        const MessageStyle base = MessageStyle::base();
        // Each styled row starts from a copy of base and changes a few fields, so only those
        // fields differ from base.
        const auto with = [&base](auto change) {
            MessageStyle style = base;
            change(style);
            return style;
        };
        // Leading and trailing spaces are trimmed, and a style equal to base produces no span at
        // all.
        QTest::newRow("spaces trimmed, no span") << "  hello  " << base << "hello";
        QTest::newRow("all spaces send nothing") << "     " << base << "";
        QTest::newRow("empty sends nothing") << "" << base << "";
        // In these rows, points turn into pixels at 4/3 rounded down, with the line height 2 px
        // more: 12 points give font-size 16px and line-height 18px, and 10.5 or 11 points give
        // 14px and 16px.
        QTest::newRow("bold red 12 points") << "hi" << with([](MessageStyle &s) {
            s.bold = true;
            // Colour numbers are written with their bytes reversed, so 255 gives #FF0000 and
            // 0x123456 gives #563412.
            s.color = 255;
            s.pointSize = 12;
        }) << "<span style=\"line-height:18px;font-size:16px;font-weight:bold;color:#FF0000\">hi</span>";
        // Both decorations share one text-decoration value, with line-through first.
        QTest::newRow("underline with strikethrough") << "x" << with([](MessageStyle &s) {
            s.underline = true;
            s.strikethrough = true;
        }) << "<span style=\"text-decoration:line-through underline\">x</span>";
        QTest::newRow("underline alone") << "x" << with([](MessageStyle &s) { s.underline = true; })
                                         << "<span style=\"text-decoration:underline\">x</span>";
        QTest::newRow("blue colour number")
            << "x" << with([](MessageStyle &s) { s.color = 16711680; })
            << "<span style=\"color:#0000FF\">x</span>";
        QTest::newRow("mixed colour number")
            << "x" << with([](MessageStyle &s) { s.color = 0x123456; })
            << "<span style=\"color:#563412\">x</span>";
        // Each byte becomes two hex digits, so 0xA becomes 0A in the red position.
        QTest::newRow("small colour number padded")
            << "x" << with([](MessageStyle &s) { s.color = 0xA; })
            << "<span style=\"color:#0A0000\">x</span>";
        // The expected order of declarations is fixed: font-family, line-height, font-size,
        // font-weight, font-style, text-decoration, color.
        QTest::newRow("every declaration in order")
            << "x" << with([](MessageStyle &s) {
                   s.fontName = QStringLiteral("Arial");
                   s.pointSize = 10.5;
                   s.bold = s.italic = s.underline = true;
                   s.color = 0xFF00;
               })
            << "<span style=\"font-family:'Arial';line-height:16px;font-size:14px;font-weight:bold;"
               "font-style:italic;text-decoration:underline;color:#00FF00\">x</span>";
        QTest::newRow("font size floors")
            << "x" << with([](MessageStyle &s) { s.pointSize = 11; })
            << "<span style=\"line-height:16px;font-size:14px\">x</span>";
        // A code [:name] becomes an img whose unquoted src is Host plus images/smiley/name.gif,
        // and the name keeps its case.
        QTest::newRow("emoticon codes keep their case")
            << "[:Smile][:smile]" << base
            << "<img src=http://127.0.0.1:8080/images/smiley/Smile.gif>"
               "<img src=http://127.0.0.1:8080/images/smiley/smile.gif>";
        // A name with a dash, an empty name and a code without the colon are all left as typed.
        QTest::newRow("not an emoticon code")
            << "[:a-b] [:] [smile]" << base << "[:a-b] [:] [smile]";
        // The image sits inside the span, so the styling wraps the whole converted text.
        QTest::newRow("emoticon inside styled text")
            << "a[:12]" << with([](MessageStyle &s) { s.italic = true; })
            << "<span style=\"font-style:italic\">a<img "
               "src=http://127.0.0.1:8080/images/smiley/12.gif></span>";
        // Only CR LF pairs become breaks, so a lone LF stays in the fragment.
        QTest::newRow("CR LF become breaks") << "one\r\ntwo" << base << "one<br />two";
        QTest::newRow("line breaks only") << "\r\n\r\n" << base << "<br /><br />";
        QTest::newRow("lone LF stays") << "a\nb" << base << "a\nb";
        // Typed markup is passed through without escaping.
        QTest::newRow("typed HTML as typed") << "<b>x</b>" << base << "<b>x</b>";
        // Trimming removes spaces only, so the leading tab stays while the trailing space is
        // removed.
        QTest::newRow("tabs are not trimmed") << "\tx " << base << "\tx";
    }

    void compose()
    {
        QFETCH(QString, typed);
        QFETCH(MessageStyle, style);
        // Every row passes MessageStyle::base() as the third argument and Host as the address
        // prefix.
        QTEST(composeMessage(typed, style, MessageStyle::base(), Host), "fragment");
    }

    void regReplace_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("result");
        // Matching ignores case and replaces every match.
        QTest::newRow("ignore case, all matches") << "ab"
                                                  << "x"
                                                  << "ab AB aB"
                                                  << "x x x";
        QTest::newRow("groups") << "(\\w)(\\d)"
                                << "$2$1"
                                << "a1 b2"
                                << "1a 2b";
        // $& inserts the whole match, and $$ inserts a single dollar sign.
        QTest::newRow("whole match and dollar") << "b"
                                                << "[$&$$]"
                                                << "abc"
                                                << "a[b$]c";
        // A reference to a group the pattern does not have is copied literally.
        QTest::newRow("missing group stays literal") << "(a)"
                                                     << "$2$1"
                                                     << "a"
                                                     << "$2a";
        // $10 means group 10 when the pattern has ten groups; otherwise it is read as $1 followed
        // by a literal 0.
        QTest::newRow("two-digit group when it exists") << "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"
                                                        << "$10"
                                                        << "abcdefghij"
                                                        << "j";
        QTest::newRow("two digits fall back to one") << "(a)"
                                                     << "$10"
                                                     << "a"
                                                     << "a0";
        // A lone $ at the end is kept as it is.
        QTest::newRow("dollar at the end") << "a"
                                           << "$"
                                           << "a"
                                           << "$";
        // A pattern that does not compile returns the source unchanged.
        QTest::newRow("invalid pattern leaves source") << "("
                                                       << "x"
                                                       << "(("
                                                       << "((";
        // An empty match is replaced at every position, before each character and at the end, so
        // "ab" gives "-a-b-".
        QTest::newRow("empty matches") << "x*"
                                       << "-"
                                       << "ab"
                                       << "-a-b-";
    }

    void regReplace()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, source);
        QTEST(RegReplace(pattern, replacement, source), "result");
    }

    void sendKeyMarks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("enterEntry");
        QTest::addColumn<QString>("ctrlEnterEntry");
        QTest::addColumn<QString>("hint");
        // Mode 1 ticks the Enter entry. The unticked entry ends in a full-width space where the
        // tick would be.
        QTest::newRow("Enter") << 1 << "按Enter发送 √"
                               << "按Ctrl+Enter发送 　"
                               << "按Enter发送";
        QTest::newRow("Ctrl+Enter") << 2 << "按Enter发送 　"
                                    << "按Ctrl+Enter发送 √"
                                    << "按Ctrl+Enter发送";
        // In the menu, every mode other than 1 is shown as Ctrl+Enter.
        QTest::newRow("unusual value") << 7 << "按Enter发送 　"
                                       << "按Ctrl+Enter发送 √"
                                       << "按Ctrl+Enter发送";
    }

    void sendKeyMarks()
    {
        QFETCH(int, mode);
        const SendKey::Marks marks = SendKey::marks(qint16(mode));
        QTEST(marks.enterEntry, "enterEntry");
        QTEST(marks.ctrlEnterEntry, "ctrlEnterEntry");
        QTEST(marks.hint, "hint");
    }

    void sendKeyRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("enterSends");
        QTest::addColumn<bool>("ctrlEnterSends");
        QTest::newRow("Enter mode") << 1 << true << false;
        QTest::newRow("Ctrl+Enter mode") << 2 << false << true;
        // Mode 0 lets neither key send, although marks would show it as Ctrl+Enter, so marks and
        // sends read unusual values differently.
        QTest::newRow("unusual value: only the button") << 0 << false << false;
    }

    void sendKeyRules()
    {
        QFETCH(int, mode);
        // Key code 13 is checked against the Enter rule and 10 against the Ctrl+Enter rule, while
        // an ordinary key like 'a' does not send.
        QTEST(SendKey::sends(qint16(mode), 13), "enterSends");
        QTEST(SendKey::sends(qint16(mode), 10), "ctrlEnterSends");
        QVERIFY(!SendKey::sends(qint16(mode), u'a'));
    }

    void fileOffer_data()
    {
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("link");
        // An absolute http address is used as it is, both in href and as the link text.
        QTest::newRow("absolute")
            << "http://files.example/a.zip"
            << "<a href=\"http://files.example/a.zip\">http://files.example/a.zip</a>";
        // A relative address is joined to Host; the space is percent-encoded in href but left as
        // it is in the text.
        QTest::newRow("relative to the web host")
            << "upload/a b.zip"
            << "<a href=\"http://127.0.0.1:8080/upload/a%20b.zip\">upload/a b.zip</a>";
        // In href, the quote and angle brackets are percent-encoded, and in the text they become
        // HTML entities, so the address can neither close the attribute nor open a tag.
        QTest::newRow("markup in the address is escaped")
            << "x\"><script>y</script>"
            << "<a href=\"http://127.0.0.1:8080/x%22%3E%3Cscript%3Ey%3C/script%3E\">"
               "x&quot;&gt;&lt;script&gt;y&lt;/script&gt;</a>";
        // Addresses with the javascript or file scheme are given as plain text, with no anchor.
        QTest::newRow("no link for other schemes") << "javascript:alert(1)"
                                                   << "javascript:alert(1)";
        QTest::newRow("no link for files") << "file:///etc/passwd"
                                           << "file:///etc/passwd";
    }

    void fileOffer()
    {
        QFETCH(QString, fileUrl);
        QFETCH(QString, link);
        // The input is a flash object whose FlashVars carry fileurl and filetitle, and
        // fileOfferAsLink replaces the whole object.
        const QString player
            = QStringLiteral("<object type='application/x-shockwave-flash' width='220' height='30'>"
                             "<param value='")
              + Host
              + QStringLiteral("api/download.swf' name='movie'><param name='wmode' "
                               "value='transparent' /><param name='FlashVars' value='&fileurl=")
              + fileUrl + QStringLiteral("&filetitle=报告'></object>");
        const QString head = QStringLiteral("对方给您发送了文件“报告”<br />");
        // The heading before the object is kept, and only the object is replaced.
        QCOMPARE(fileOfferAsLink(head + player, Host), head + link);
    }

    void otherContentUntouched()
    {
        // An object without those FlashVars passes through unchanged, along with the text around
        // it.
        const QString html = QStringLiteral("<object data='x'></object> plain");
        QCOMPARE(fileOfferAsLink(html, Host), html);
    }
};

QTEST_GUILESS_MAIN(TestCompose)
#include "tst_compose.moc"
