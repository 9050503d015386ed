#include "platform/gbk.h"

#include <QTextCodec>
#include <QTextDecoder>

namespace {
QTextCodec *gbkCodec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("GBK");
    Q_ASSERT(codec);
    return codec;
}
} // namespace

QString Gbk::decode(const QByteArray &bytes)
{
    return gbkCodec()->toUnicode(bytes);
}

QByteArray Gbk::encode(const QString &text)
{
    return gbkCodec()->fromUnicode(text);
}

GbkStreamDecoder::GbkStreamDecoder()
    : m_decoder(gbkCodec()->makeDecoder())
{}

GbkStreamDecoder::~GbkStreamDecoder() = default;

QString GbkStreamDecoder::decode(const QByteArray &bytes)
{
    return m_decoder->toUnicode(bytes);
}

void GbkStreamDecoder::reset()
{
    m_decoder.reset(gbkCodec()->makeDecoder());
}
