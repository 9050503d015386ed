#pragma once

#include <QByteArray>
#include <QString>

// Generated pages and the text encodings shared with the console.
namespace Pages {
// The console's demo encoding: GBK bytes, letters and digits as they are, every other byte
// as "%" and two upper-case hexadecimal digits. Also used for the location field of "02".
QString percentGbk(const QString &text);
// The reverse; "%" without two hexadecimal digits stays as it is.
QString decodePercentGbk(const QString &text);

struct SnippetOptions
{
    bool hideIcon = false;
    bool fix = false;
    bool utf8 = false;
    bool page = false; // the full-window chat of dialog.htm
};
// The visitor client for operator id, with the options of the snippet. Returns the script's
// bytes: UTF-8 with the charset option (or for the dialog page), GBK otherwise.
QByteArray snippetScript(const QString &baseUrl, qint64 operatorId, const SnippetOptions &options);

// The preview of a snippet that the console encoded with H replaced by "*". Only the three
// snippet forms are recognised; the page is rebuilt from their values, never from the text.
QString demoPage(const QString &baseUrl, const QString &encoded);
// A sample web page carrying the JavaScript snippet of operator id.
QString samplePage(const QString &baseUrl, qint64 operatorId);
} // namespace Pages
