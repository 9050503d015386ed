#pragma once

#include <QString>
#include <QtGlobal>

// The operator's message style: the input box's font and text colour.
struct MessageStyle
{
    QString fontName;
    double pointSize = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    // Lowest byte red, then green, then blue; 0 is black.
    quint32 color = 0;

    // The dialog window's own font: unstyled text in it matches the transcript's 12px body.
    static MessageStyle base();
    // The DialogCss setting (name, size, bold, italic, underline, strikethrough, colour,
    // separated by TAB) laid over the base style; a field that is missing or does not parse
    // leaves the base value.
    static MessageStyle fromDialogCss(const QString &dialogCss);

    bool operator==(const MessageStyle &) const = default;
};

// The style declarations S of a message: only what differs from the base font, in a fixed
// order, without a trailing ";".
QString styleDeclarations(const MessageStyle &style, const MessageStyle &base);

// Replaces every match of pattern (letters matched without regard to case) by replacement,
// in which $1 and up stand for the captured groups, $& for the match and $$ for "$".
QString RegReplace(const QString &pattern, const QString &replacement, const QString &source);

// The chat fragment for what the operator typed: spaces trimmed, wrapped in a styled span
// when the style differs from the base, emoticon codes as pictures of webHost, CR LF as
// "<br />". Empty when nothing is left to send.
QString composeMessage(const QString &typed,
                       const MessageStyle &style,
                       const MessageStyle &base,
                       const QString &webHost);

// The send key: 1 = Enter sends, 2 = Ctrl+Enter sends, anything else only the button.
namespace SendKey {
struct Marks
{
    QString enterEntry;     // menu entry 1
    QString ctrlEnterEntry; // menu entry 2
    QString hint;           // the hint label
};
// The menu entries with the mark on the current one, and the hint label.
Marks marks(qint16 mode);
// Whether a typed character (13 for Enter, 10 for Ctrl+Enter) sends in this mode.
bool sends(qint16 mode, char16_t typed);
} // namespace SendKey

// A file offered by the visitor arrives with a Flash download player that nothing can play:
// the player is replaced by a link to the offered address (resolved against webHost; only
// http and https addresses become links, any other is shown as text).
QString fileOfferAsLink(const QString &html, const QString &webHost);
