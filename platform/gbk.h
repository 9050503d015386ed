#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDecoder;

// The one GBK (code page 936) conversion of the program: sockets, INI and key files, XML files.
namespace Gbk {
QString decode(const QByteArray &bytes);
QByteArray encode(const QString &text);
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
