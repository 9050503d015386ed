/*
 * Builds the snippet a site owner pastes and the address of the demo page that previews it.
 * snippet() picks the form: JavaScript gets a script tag with query flags, while UBB and HTML
 * share linkForm, each with a Markup of tag pieces. demoEncode percent-encodes the GBK bytes of
 * the text for previewAddress.
 */
#include "settings/embedcode.h"

#include "platform/gbk.h"

namespace {
QString javaScript(const EmbedCode::Options &options, const QString &h, const QString &n)
{
    // Flags are appended in a fixed order; with hideIcon and utf8 set the address ends
    // "id=N&hideicon=1&charset=utf-8".
    QString parameters;
    if (options.hideIcon)
        parameters += QStringLiteral("&hideicon=1");
    if (options.fixedPlace)
        parameters += QStringLiteral("&fix=1");
    if (options.utf8)
        parameters += QStringLiteral("&charset=utf-8");
    return QStringLiteral("<script type=\"text/javascript\" src=\"") + h
           + QStringLiteral("im.php?mod=im&id=") + n + parameters + QStringLiteral("\"></script>");
}

// The five tag pieces around the picture address and the link address; UBB and HTML differ only in
// these.
struct Markup
{
    QString pictureStart, pictureEnd, linkStart, linkMiddle, linkEnd;
};

QString linkForm(const Markup &markup,
                 const EmbedCode::Options &options,
                 const QString &h,
                 const QString &n)
{
    // With showPicture the body is an image of im.php?mod=pic, otherwise a fixed text caption.
    const QString body = options.showPicture
                             ? markup.pictureStart + h + QStringLiteral("im.php?mod=pic&id=") + n
                                   + markup.pictureEnd
                             : QStringLiteral("在线客服");
    // Without showLink the body stands alone, unlinked.
    if (!options.showLink)
        return body;
    // Example for HTML with both options: <a href="Hdialog.htm?N" target="Pelora_Dialog"><img
    // src="Him.php?mod=pic&id=N" border="0" /></a>.
    return markup.linkStart + h + QStringLiteral("dialog.htm?") + n + markup.linkMiddle + body
           + markup.linkEnd;
}
} // namespace

QString EmbedCode::snippet(int form,
                           const Options &options,
                           const QString &webHost,
                           const QString &operatorId)
{
    switch (form) {
    case JavaScript:
        return javaScript(options, webHost, operatorId);
    case Ubb:
        return linkForm({QStringLiteral("[IMG]"),
                         QStringLiteral("[/IMG]"),
                         QStringLiteral("[URL="),
                         QStringLiteral("]"),
                         QStringLiteral("[/URL]")},
                        options,
                        webHost,
                        operatorId);
    case Html:
        return linkForm({QStringLiteral("<img src=\""),
                         QStringLiteral("\" border=\"0\" />"),
                         QStringLiteral("<a href=\""),
                         QStringLiteral("\" target=\"Pelora_Dialog\">"),
                         QStringLiteral("</a>")},
                        options,
                        webHost,
                        operatorId);
    default:
        return {};
    }
}

QString EmbedCode::demoEncode(const QString &text)
{
    static const char Hex[] = "0123456789ABCDEF";
    const QByteArray bytes = Gbk::encode(text);
    QString encoded;
    encoded.reserve(bytes.size() * 3);
    // Works on bytes, not characters, so a character that GBK encodes as two bytes yields two
    // escapes.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z')
            || (byte >= 'A' && byte <= 'Z')) {
            encoded += QLatin1Char(c);
        } else {
            encoded += QLatin1Char('%');
            // High nibble first, then low: "-" (0x2D) becomes "%2D" and a space becomes "%20".
            encoded += QLatin1Char(Hex[byte >> 4]);
            encoded += QLatin1Char(Hex[byte & 0xF]);
        }
    }
    return encoded;
}

QString EmbedCode::previewAddress(const QString &snippetText, const QString &webHost)
{
    QString text = snippetText;
    // An empty host is left alone; otherwise each occurrence of it becomes "*" before encoding.
    if (!webHost.isEmpty())
        text.replace(webHost, QStringLiteral("*"));
    return webHost + QStringLiteral("im.php?mod=demo&html=") + demoEncode(text);
}
