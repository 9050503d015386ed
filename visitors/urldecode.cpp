/*
 * Reverses the percent escapes of visitor text: an escape up to 127 gives one character, while a
 * higher one is paired with the escape after it and decoded as GBK.
 */
#include "visitors/urldecode.h"

#include "platform/gbk.h"

namespace {

// The value of the hexadecimal digits that lead the two characters at pos (0 when there are
// none); a malformed escape still spans two characters.
int escapeValue(const QString &text, qsizetype pos)
{
    int value = 0;
    // Reads at most two digits and stops at the first non-hex one, so "%4G" gives 4 and a "%" at
    // the very end gives 0.
    for (qsizetype i = pos; i < pos + 2 && i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

QString UrlDecode(const QString &text)
{
    if (!text.contains(u'%'))
        return text;
    // A "+" becomes an escaped space, so the loop below decodes it like any other escape.
    const QString source = QString(text).replace(u'+', QStringLiteral("%20"));
    QString out;
    out.reserve(source.size());
    qsizetype i = 0;
    while (i < source.size()) {
        if (source.at(i) != u'%') {
            out.append(source.at(i));
            ++i;
            continue;
        }
        const int first = escapeValue(source, i + 1);
        if (first <= 127) {
            out.append(QChar(first));
            i += 3;
            continue;
        }
        // For "%C4%E3" the first escape is 196, so the second is read past the next "%" and both
        // bytes go to GBK as one character.
        const int second = escapeValue(source, i + 4);
        QByteArray pair;
        pair.append(char(first));
        pair.append(char(second));
        out.append(Gbk::decode(pair));
        i += 6;
    }
    return out.replace(QChar(0xFF06), u'&');
}
