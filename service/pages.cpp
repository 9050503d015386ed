/*
 * Builds the pages and scripts the service serves, plus the percent-GBK text encoding shared with
 * the console. snippetScript joins a config object, a scoped copy of the bundled DOMPurify and the
 * bundled client into one self-invoking script. demoPage decodes the console's percent-GBK text
 * and matches it against three anchored snippet patterns. The preview HTML is rebuilt only from
 * the captured numbers and the service's base address. Both pages share one HTML shell.
 */
#include "service/pages.h"

#include "platform/gbk.h"

#include <QFile>
#include <QRegularExpression>

namespace {
QString resourceText(const QString &path)
{
    QFile file(path);
    // An unreadable resource yields an empty string, so the script is still built, just without
    // that part.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString jsString(const QString &text)
{
    QString result = text;
    // Backslashes go first so the backslashes added for quotes are not doubled again; for example
    // a'b becomes 'a\'b'.
    result.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    // Written as \x3c, a "</script>" inside the text cannot end an inline script element.
    result.replace(u'<', QStringLiteral("\\x3c"));
    return u'\'' + result + u'\'';
}

// DOMPurify as a variable of the client's own scope: the host page's globals are left alone,
// and a DOMPurify of the host page's own is not replaced.
QString sanitizerModule()
{
    QString library = resourceText(QStringLiteral(":/www/purify.js"));
    // The pattern includes the newline before the comment, so the whole source map line is removed
    // from the embedded library.
    static const QRegularExpression sourceMap(QStringLiteral("\n//# sourceMappingURL=[^\n]*"));
    library.remove(sourceMap);
    // The local module and exports give the library's CommonJS branch a place to put its export,
    // which the wrapper then returns.
    return QStringLiteral(
               "var DOMPurify=(function(){var module={exports:{}},exports=module.exports;\n")
           + library + QStringLiteral("\nreturn module.exports;})();\n");
}

QString pageShell(const QString &title, const QString &body)
{
    // Title and body are inserted as given: callers pass fixed text or text they have already
    // escaped.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + title
           + QStringLiteral("</title><style>body{font-family:sans-serif;margin:40px;color:#333}"
                            "code{background:#f3f3f3;padding:2px 4px}</style></head><body>")
           + body + QStringLiteral("</body></html>\n");
}
} // namespace

QString Pages::percentGbk(const QString &text)
{
    QString result;
    for (const char byte : Gbk::encode(text)) {
        // Taken as unsigned, so bytes from 0x80 up compare and format as 0..255 rather than as
        // negative numbers.
        const uchar b = uchar(byte);
        // Only ASCII letters and digits pass through unchanged; a space becomes "%20", and a
        // two-byte GBK character becomes two %XX pairs.
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
            result.append(QChar(char16_t(b)));
        else
            result.append(QStringLiteral("%%1").arg(b, 2, 16, QChar(u'0')).toUpper());
    }
    return result;
}

QString Pages::decodePercentGbk(const QString &text)
{
    auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must be present and hexadecimal; otherwise the "%" is kept as an ordinary
        // character.
        if (text.at(i) == u'%' && i + 2 < text.size() && hex(text.at(i + 1))
            && hex(text.at(i + 2))) {
            bytes.append(char(text.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            // Plain characters are GBK-encoded into the same byte run, so escaped and unescaped
            // parts are decoded together as one GBK sequence.
            bytes.append(Gbk::encode(text.at(i)));
        }
    }
    return Gbk::decode(bytes);
}

QByteArray Pages::snippetScript(const QString &baseUrl,
                                qint64 operatorId,
                                const SnippetOptions &options)
{
    QString ws = baseUrl;
    ws.replace(QRegularExpression(QStringLiteral("^http")), QStringLiteral("ws"));
    const QString script = QStringLiteral("(function(){var cfg={base:") + jsString(baseUrl)
                           + QStringLiteral(",ws:") + jsString(ws + QStringLiteral("ws"))
                           + QStringLiteral(",id:") + QString::number(operatorId)
                           + QStringLiteral(",hideIcon:")
                           + QLatin1String(options.hideIcon ? "true" : "false")
                           + QStringLiteral(",fix:") + QLatin1String(options.fix ? "true" : "false")
                           + QStringLiteral(",page:")
                           + QLatin1String(options.page ? "true" : "false") + QStringLiteral("};\n")
                           + sanitizerModule() + resourceText(QStringLiteral(":/www/client.js"))
                           + QStringLiteral("\n})();\n");
    // The dialog page is always served as UTF-8, whatever the charset option says.
    return options.utf8 || options.page ? script.toUtf8() : Gbk::encode(script);
}

QString Pages::demoPage(const QString &baseUrl, const QString &encoded)
{
    const QString text = decodePercentGbk(encoded);
    // Ids are limited to 1 to 18 digits and are captured only as text.
    const QString id = QStringLiteral("(\\d{1,18})");
    const QString star = QStringLiteral("\\*");
    // The literal "*" stands where the console removed the base address.
    const QString picture = star + QStringLiteral("im\\.php\\?mod=pic&id=") + id;
    const QString dialog = star + QStringLiteral("dialog\\.htm\\?") + id;

    // Anchored at both ends, so the whole text must be a single snippet, with its options in this
    // fixed order.
    const QRegularExpression js(
        QStringLiteral("^<script type=\"text/javascript\" src=\"") + star
        + QStringLiteral("im\\.php\\?mod=im&id=") + id
        + QStringLiteral("(&hideicon=1)?(&fix=1)?(&charset=utf-8)?\"></script>$"));
    const QRegularExpression html(
        QStringLiteral("^(?:<a href=\"") + dialog
        + QStringLiteral("\" target=\"Pelora_Dialog\">)?(在线客服|<img src=\"") + picture
        + QStringLiteral("\" border=\"0\" />)(</a>)?$"));
    const QRegularExpression ubb(QStringLiteral("^(?:\\[URL=") + dialog
                                 + QStringLiteral("\\])?(在线客服|\\[IMG\\]") + picture
                                 + QStringLiteral("\\[/IMG\\])(\\[/URL\\])?$"));

    const QString unknown = QStringLiteral("<p>无法识别的代码</p>");
    QString shown;
    if (const QRegularExpressionMatch m = js.match(text); m.hasMatch()) {
        // Only the captured id and option flags are taken from the text; the address comes from
        // the service's own base.
        shown = QStringLiteral(
                    "<p>页面右侧出现客服图标，访客可以点击它与您对话。</p><script src=\"")
                + baseUrl + QStringLiteral("im.php?mod=im&id=") + m.captured(1) + m.captured(2)
                + m.captured(3) + QStringLiteral("&charset=utf-8\"></script>");
    } else if (const QRegularExpressionMatch h = html.match(text); h.hasMatch()) {
        // Group 1 is the dialog id of the optional link, group 3 the picture id, and group 4 the
        // closing </a>.
        const QString linkId = h.captured(1);
        const QString pictureId = h.captured(3);
        const bool linked = !linkId.isEmpty();
        QString body = pictureId.isEmpty() ? QStringLiteral("在线客服")
                                           : QStringLiteral("<img src=\"") + baseUrl
                                                 + QStringLiteral("im.php?mod=pic&id=") + pictureId
                                                 + QStringLiteral("\" border=\"0\" />");
        if (linked) {
            body = QStringLiteral("<a href=\"") + baseUrl + QStringLiteral("dialog.htm?") + linkId
                   + QStringLiteral("\" target=\"Pelora_Dialog\">") + body + QStringLiteral("</a>");
        }
        // A link must be closed, and only a link may be.
        shown = linked == !h.captured(4).isEmpty()
                    ? QStringLiteral("<p>") + body + QStringLiteral("</p>")
                    : unknown;
    } else if (const QRegularExpressionMatch u = ubb.match(text); u.hasMatch()) {
        const bool linked = !u.captured(1).isEmpty();
        QString body = u.captured(3).isEmpty() ? QStringLiteral("在线客服")
                                               : QStringLiteral("<img src=\"") + baseUrl
                                                     + QStringLiteral("im.php?mod=pic&id=")
                                                     + u.captured(3) + QStringLiteral("\" />");
        if (linked) {
            body = QStringLiteral("<a href=\"") + baseUrl + QStringLiteral("dialog.htm?")
                   + u.captured(1) + QStringLiteral("\" target=\"Pelora_Dialog\">") + body
                   + QStringLiteral("</a>");
        }
        // The same pairing applies here: "[URL=*dialog.htm?1]" followed by text but no "[/URL]" is
        // shown as unrecognised.
        shown = linked == !u.captured(4).isEmpty()
                    ? QStringLiteral("<p>论坛中显示为：</p><p>") + body + QStringLiteral("</p>")
                    : unknown;
    } else {
        shown = unknown;
    }
    // The decoded text is shown escaped, so markup in it appears as text and is never rendered.
    return pageShell(QStringLiteral("代码效果预览"),
                     QStringLiteral("<h2>代码效果预览</h2><p>代码：</p><pre>")
                         + text.toHtmlEscaped() + QStringLiteral("</pre><hr>") + shown);
}

QString Pages::samplePage(const QString &baseUrl, qint64 operatorId)
{
    // The sample always asks for the UTF-8 script, matching the page's own charset.
    return pageShell(QStringLiteral("悦语台演示页面"),
                     QStringLiteral(
                         "<h1>悦语台演示页面</h1><p>这是一个嵌入了在线客服代码的示例网页。"
                         "点击右侧的客服图标即可与客服人员对话。</p><p>客服号码：<code>")
                         + QString::number(operatorId)
                         + QStringLiteral("</code></p><script type=\"text/javascript\" src=\"")
                         + baseUrl + QStringLiteral("im.php?mod=im&id=")
                         + QString::number(operatorId)
                         + QStringLiteral("&charset=utf-8\"></script>"));
}
