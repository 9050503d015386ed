#pragma once

#include <QByteArray>
#include <QString>

// The snippet that a website owner pastes into the site's pages, in its three forms, and the
// address of the service's demo page that previews it.
namespace EmbedCode {
enum Form { JavaScript = 0, Ubb = 1, Html = 2 };

// The five check boxes of the code pane.
struct Options
{
    bool hideIcon = false;    // "隐藏图标", JavaScript only
    bool fixedPlace = false;  // "固定位置", JavaScript only
    bool showLink = false;    // "显示链接", UBB and HTML
    bool showPicture = false; // "显示图片", UBB and HTML
    bool utf8 = false;        // "UTF8编码", JavaScript only
};

// The snippet of form for the web host H (ending with "/") and the operator id N, inserted
// unchanged. A form outside 0 to 2 gives an empty text.
QString snippet(int form, const Options &options, const QString &webHost, const QString &operatorId);

// The demo page's encoding: GBK bytes ("?" for a character GBK lacks); ASCII letters and
// digits stay, every other byte becomes "%" and two upper-case hex digits.
QString demoEncode(const QString &text);

// The preview address: the web host in the snippet replaced by "*", then demo-encoded.
QString previewAddress(const QString &snippetText, const QString &webHost);
} // namespace EmbedCode
