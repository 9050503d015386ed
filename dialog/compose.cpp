/*
 * Turns what the operator types into the HTML message sent to the visitor. fromDialogCss reads a
 * stored tab-separated style, and styleDeclarations writes the CSS for how it differs from the
 * base style. composeMessage trims the text, wraps it in a styled span, turns smiley codes into
 * images through RegReplace and turns line breaks into <br />. SendKey picks the send key and its
 * menu marks, and fileOfferAsLink replaces an embedded file player with a plain link.
 */
#include "dialog/compose.h"

#include "platform/urlopener.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <cmath>

MessageStyle MessageStyle::base()
{
    MessageStyle style;
    style.fontName = QStringLiteral("宋体");
    return style;
}

MessageStyle MessageStyle::fromDialogCss(const QString &dialogCss)
{
    MessageStyle style = base();
    if (dialogCss.isEmpty())
        return style;
    // Fields in order: font name, point size, bold, italic, underline, strikethrough, colour; a
    // missing or unusable font, size or colour keeps the base value, and a flag is set only by
    // "1".
    const QStringList fields = dialogCss.split(QLatin1Char('\t'));
    const auto field = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    if (!field(0).isEmpty())
        style.fontName = field(0);
    bool ok = false;
    const double size = field(1).toDouble(&ok);
    if (ok && size > 0)
        style.pointSize = size;
    style.bold = field(2) == QLatin1String("1");
    style.italic = field(3) == QLatin1String("1");
    style.underline = field(4) == QLatin1String("1");
    style.strikethrough = field(5) == QLatin1String("1");
    const qlonglong color = field(6).toLongLong(&ok);
    // The colour keeps only its low 24 bits; a negative or unreadable one keeps the base colour.
    if (ok && color >= 0)
        style.color = quint32(color) & 0xFFFFFF;
    return style;
}

QString styleDeclarations(const MessageStyle &style, const MessageStyle &base)
{
    QString s;
    if (style.fontName != base.fontName)
        s += QStringLiteral("font-family:'") + style.fontName + QStringLiteral("';");
    // Points become pixels at 4/3, floored: 9 pt gives font-size 12px and line-height 14px, and
    // 10.5 pt gives 14px and 16px.
    if (!qFuzzyCompare(style.pointSize, base.pointSize)) {
        const auto px = [](double value) { return QString::number(qint64(std::floor(value))); };
        s += QStringLiteral("line-height:") + px(style.pointSize * 4 / 3 + 2)
             + QStringLiteral("px;font-size:") + px(style.pointSize * 4 / 3)
             + QStringLiteral("px;");
    }
    if (style.bold)
        s += QStringLiteral("font-weight:bold;");
    if (style.italic)
        s += QStringLiteral("font-style:italic;");
    QString decoration;
    if (style.strikethrough)
        decoration += QStringLiteral("line-through ");
    if (style.underline)
        decoration += QStringLiteral("underline ");
    decoration.chop(1);
    if (!decoration.isEmpty())
        s += QStringLiteral("text-decoration:") + decoration + QLatin1Char(';');
    if (style.color != 0) {
        // The number holds blue in its high byte and red in its low one, so the hex pairs are
        // reversed: 255 gives "0000FF" and then color:#FF0000; a colour of 0 is never written.
        const QString hex = QStringLiteral("%1").arg(style.color, 6, 16, QLatin1Char('0')).toUpper();
        s += QStringLiteral("color:#") + hex.right(2) + hex.mid(hex.size() - 4, 2) + hex.left(2)
             + QLatin1Char(';');
    }
    if (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    return s;
}

namespace {
QString expandReplacement(const QString &replacement, const QRegularExpressionMatch &match)
{
    // The highest group that captured bounds which $n references count.
    const int groups = match.lastCapturedIndex();
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        const QChar next = i + 1 < replacement.size() ? replacement.at(i + 1) : QChar();
        // A "$" at the end, or one followed by anything but "$", "&" or a usable group number, is
        // copied literally.
        if (c != QLatin1Char('$') || next.isNull()) {
            out += c;
        } else if (next == QLatin1Char('$')) {
            out += QLatin1Char('$');
            ++i;
        } else if (next == QLatin1Char('&')) {
            out += match.captured(0);
            ++i;
        } else if (next.isDigit()) {
            // Two digits when that group exists, else one.
            const QChar third = i + 2 < replacement.size() ? replacement.at(i + 2) : QChar();
            const int two = third.isDigit() ? next.digitValue() * 10 + third.digitValue() : 0;
            const int one = next.digitValue();
            // With 12 groups "$12" takes group 12; with 3 groups it takes group 1 followed by a
            // literal "2"; "$0" stays literal.
            if (two >= 1 && two <= groups) {
                out += match.captured(two);
                i += 2;
            } else if (one >= 1 && one <= groups) {
                out += match.captured(one);
                ++i;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

QString RegReplace(const QString &pattern, const QString &replacement, const QString &source)
{
    // Matching ignores case; an invalid pattern leaves the source unchanged.
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return source;
    QString result;
    qsizetype done = 0;
    for (auto it = expression.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The text between matches is copied unchanged, and each match is replaced by its expanded
        // replacement.
        result += QStringView(source).mid(done, match.capturedStart() - done);
        result += expandReplacement(replacement, match);
        done = match.capturedEnd();
    }
    result += QStringView(source).mid(done);
    return result;
}

QString composeMessage(const QString &typed,
                       const MessageStyle &style,
                       const MessageStyle &base,
                       const QString &webHost)
{
    qsizetype first = 0;
    qsizetype end = typed.size();
    // Only spaces are trimmed; tabs and line breaks at either end stay.
    while (first < end && typed.at(first) == QLatin1Char(' '))
        ++first;
    while (end > first && typed.at(end - 1) == QLatin1Char(' '))
        --end;
    QString text = typed.mid(first, end - first);
    // A text of nothing but spaces gives an empty message.
    if (text.isEmpty())
        return {};
    const QString s = styleDeclarations(style, base);
    if (!s.isEmpty())
        text = QStringLiteral("<span style=\"") + s + QStringLiteral("\">") + text
               + QStringLiteral("</span>");
    // Runs after the span is added, turning e.g. "[:smile]" into an img tag whose source is
    // webHost followed by images/smiley/smile.gif.
    text = RegReplace(QStringLiteral("\\[:([a-zA-Z0-9]+)\\]"),
                      QStringLiteral("<img src=") + webHost
                          + QStringLiteral("images/smiley/$1.gif>"),
                      text);
    // Only CRLF pairs become line breaks; a lone line feed is kept.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<br />"));
    return text;
}

SendKey::Marks SendKey::marks(qint16 mode)
{
    static const QString Mark = QStringLiteral("√");
    static const QString Blank = QStringLiteral("　");
    Marks marks{QStringLiteral("按Enter发送 　"), QStringLiteral("按Ctrl+Enter发送 　"), {}};
    // Mode 1 marks the Enter entry, and every other mode marks Ctrl+Enter. The hint is the marked
    // entry without its " √", which leaves the entry's caption alone.
    if (mode == 1) {
        marks.enterEntry.replace(Blank, Mark);
        marks.ctrlEnterEntry.replace(Mark, Blank);
        marks.hint = QString(marks.enterEntry).remove(QStringLiteral(" √"));
    } else {
        marks.enterEntry.replace(Mark, Blank);
        marks.ctrlEnterEntry.replace(Blank, Mark);
        marks.hint = QString(marks.ctrlEnterEntry).remove(QStringLiteral(" √"));
    }
    return marks;
}

bool SendKey::sends(qint16 mode, char16_t typed)
{
    // Mode 1 sends on character 13 and mode 2 on character 10; any other mode never sends.
    return (mode == 1 && typed == 13) || (mode == 2 && typed == 10);
}

QString fileOfferAsLink(const QString &html, const QString &webHost)
{
    static const QRegularExpression
        player(QStringLiteral("<object\\b[\\s\\S]*?<param name='FlashVars' "
                              "value='&fileurl=([\\s\\S]*?)&filetitle=[\\s\\S]*?'></object>"),
               QRegularExpression::CaseInsensitiveOption);
    // Only the first player in the HTML is replaced.
    const QRegularExpressionMatch match = player.match(html);
    if (!match.hasMatch())
        return html;
    const QString address = match.captured(1);
    // A relative file address is resolved against webHost; only an http or https result becomes a
    // link, and any other is shown as escaped text.
    const QUrl url = QUrl(webHost).resolved(QUrl(address));
    const bool web = url.isValid()
                     && (url.scheme() == QLatin1String("http")
                         || url.scheme() == QLatin1String("https"));
    const QString link = web ? QStringLiteral("<a href=\"")
                                   + url.toString(QUrl::FullyEncoded).toHtmlEscaped()
                                   + QStringLiteral("\">") + address.toHtmlEscaped()
                                   + QStringLiteral("</a>")
                             : address.toHtmlEscaped();
    return html.left(match.capturedStart()) + link + html.mid(match.capturedEnd());
}
