#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDecoder;

// The one GBK (code page 936) conversion of the program: sockets, INI and key files, XML files.
namespace Gbk {
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);
// Bytes that a strict GB2312 reader (libxml2, iconv) and decode() both read back as the same
// text: every character that GB2312 does not hold, or that GBK reads differently, becomes the
// numeric character reference "&#N;" (decimal). For XML text and attribute values that is the
// character itself; inside CDATA holding HTML it is the same character once shown.
QByteArray encodeGb2312(const QString &text);
} // namespace Gbk

// Decodes a GBK byte stream that arrives in pieces: a two-byte character split between two
// pieces is held back until its second byte arrives.
class GbkStreamDecoder final
{
public:
    GbkStreamDecoder();
    ~GbkStreamDecoder();
    GbkStreamDecoder(const GbkStreamDecoder &) = delete;
    GbkStreamDecoder &operator=(const GbkStreamDecoder &) = delete;

    QString decode(const QByteArray &bytes);
    void reset();

private:
    std::unique_ptr<QTextDecoder> m_decoder;
};
