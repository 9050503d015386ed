#include "platform/gbk.h"

#include <QTextCodec>
#include <QTextDecoder>

#include <array>

#include <iconv.h>

namespace {
QTextCodec *gbkCodec()
{
    static QTextCodec *const codec = QTextCodec::codecForName("GBK");
    Q_ASSERT(codec);
    return codec;
}

// The two GB2312 bytes of each BMP character (lead byte high), 0 where there are none. Built
// once from the C library's GB2312 table, the one libxml2 reads with, keeping only the pairs
// that GBK decodes to the same character (GBK and GB2312 differ on a few punctuation marks).
using Gb2312Table = std::array<quint16, 0x10000>;

Gb2312Table buildGb2312Table()
{
    Gb2312Table table{};
    const iconv_t converter = iconv_open("UTF-16LE", "GB2312");
    if (converter == iconv_t(-1))
        return table; // every character outside ASCII becomes a reference
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            char pair[2] = {char(lead), char(trail)};
            char16_t unit[2] = {};
            char *in = pair;
            char *out = reinterpret_cast<char *>(unit);
            size_t inLeft = sizeof pair;
            size_t outLeft = sizeof unit;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1) || inLeft != 0
                || outLeft != sizeof unit - sizeof(char16_t))
                continue;
            if (gbkCodec()->toUnicode(pair, 2) == QString(QChar(unit[0])))
                table[unit[0]] = quint16(lead << 8 | trail);
        }
    }
    iconv_close(converter);
    return table;
}

const Gb2312Table &gb2312Table()
{
    static const Gb2312Table table = buildGb2312Table();
    return table;
}

void appendReference(QByteArray &out, char32_t code)
{
    out += "&#";
    out += QByteArray::number(quint32(code));
    out += ';';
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

QByteArray Gbk::encodeGb2312(const QString &text)
{
    const Gb2312Table &table = gb2312Table();
    QByteArray out;
    out.reserve(text.size() * 2);
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            out += char(unit);
        } else if (const quint16 pair = table[unit]) {
            out += char(pair >> 8);
            out += char(pair & 0xFF);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            appendReference(out, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendReference(out, QChar::ReplacementCharacter); // half a pair is no character
        } else {
            appendReference(out, unit);
        }
    }
    return out;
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
