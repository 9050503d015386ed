/*
 * GifImage draws small pictures on a grid of palette indexes and writes them as GIF89a files.
 * Every shape filler goes through setPixel, which drops coordinates off the canvas. encode writes
 * the header, a colour table padded to a power of two, an optional transparency block and one
 * full-size image. The LZW data in that image never compresses: each pixel is one code. The static
 * builders compose fixed shapes into the status badge, the dialog decorations, name-derived faces
 * and skin previews.
 */
#include "service/gifimage.h"

#include <QCryptographicHash>

#include <cmath>

GifImage::GifImage(int width, int height, const QList<Rgb> &palette)
    : m_width(width)
    , m_height(height)
    , m_palette(palette)
    , m_pixels(qsizetype(width) * height, 0)
{
    // Padded to four entries with black, the smallest table encode writes.
    while (m_palette.size() < 4)
        m_palette.append(rgb(0, 0, 0));
}

void GifImage::setPixel(int x, int y, int colour)
{
    // Points off the canvas are ignored, so shapes may extend past its edges; the colour is cut to
    // 8 bits.
    if (x >= 0 && y >= 0 && x < m_width && y < m_height)
        m_pixels[y * m_width + x] = quint8(colour);
}

void GifImage::fillRect(int x, int y, int w, int h, int colour)
{
    for (int j = y; j < y + h; ++j) {
        for (int i = x; i < x + w; ++i)
            setPixel(i, j, colour);
    }
}

void GifImage::fillCircle(double cx, double cy, double r, int colour)
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            // A pixel is filled when its centre, at x + 0.5 and y + 0.5, lies within r of the
            // centre point.
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
                setPixel(x, y, colour);
        }
    }
}

void GifImage::fillRing(double cx, double cy, double r, double thickness, int colour)
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            // Only pixels whose centre is between r − thickness and r, both inclusive, are filled.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d <= r && d >= r - thickness)
                setPixel(x, y, colour);
        }
    }
}

QByteArray GifImage::encode(bool transparent) const
{
    // bits is the smallest value of at least 2 with 2^bits entries for the palette, at most 8.
    // Example: 4 colours give 2 bits and a table of 4; 5 colours give 3 bits and a table of 8.
    int bits = 2;
    while ((1 << bits) < m_palette.size() && bits < 8)
        ++bits;
    const int colours = 1 << bits;

    QByteArray out("GIF89a");
    auto put16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    put16(m_width);
    put16(m_height);
    // The flags mark a global colour table whose size and colour resolution are both given as bits
    // − 1.
    out.append(char(0x80 | ((bits - 1) << 4) | (bits - 1)));
    out.append('\0');
    out.append('\0');
    // Table entries past the palette are written black.
    for (int i = 0; i < colours; ++i) {
        const Rgb c = m_palette.value(i, rgb(0, 0, 0));
        out.append(char(red(c)));
        out.append(char(green(c)));
        out.append(char(blue(c)));
    }
    // Per the header, this block makes colour 0 transparent.
    if (transparent)
        out.append("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
    // One image at 0,0 with the full canvas size and no local colour table.
    out.append(',');
    put16(0);
    put16(0);
    put16(m_width);
    put16(m_height);
    out.append('\0');

    // LZW without compression: a clear code before the table would grow past the first code
    // width, so every code stays bits + 1 wide and is one pixel.
    const int clear = colours;
    // Codes are bits + 1 wide, with the clear code equal to colours and the end code one above it.
    // Example: four colours give 3-bit codes, clear 4 and end 5, with a clear code before every 2
    // pixels.
    const int codeWidth = bits + 1;
    const int runLength = colours - 2;
    QByteArray data;
    quint32 buffer = 0;
    int buffered = 0;
    auto emitCode = [&](int code) {
        // Codes are packed least significant bit first; at most 7 + 9 bits are ever held, so 32
        // bits suffice.
        buffer |= quint32(code) << buffered;
        buffered += codeWidth;
        while (buffered >= 8) {
            data.append(char(buffer & 0xff));
            buffer >>= 8;
            buffered -= 8;
        }
    };
    // Starting at runLength puts a clear code before the first pixel.
    int sinceClear = runLength;
    for (const quint8 p : m_pixels) {
        if (sinceClear == runLength) {
            emitCode(clear);
            sinceClear = 0;
        }
        emitCode(p);
        ++sinceClear;
    }
    emitCode(clear + 1);
    // Flushes the last partial byte, padded with zero bits.
    if (buffered > 0)
        data.append(char(buffer & 0xff));

    // The minimum code size is bits, one less than the code width.
    out.append(char(bits));
    // The data goes out in sub-blocks of at most 255 bytes, each led by its length, then a zero
    // block and the trailer.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

QByteArray GifImage::statusIcon(bool online)
{
    // A round badge with a speech bubble: green when the operator is there, grey when not.
    const Rgb body = online ? rgb(0x2e, 0xa0, 0x4a) : rgb(0x99, 0x99, 0x99);
    // White appears twice: index 0 is the transparent background and index 2 is opaque white drawn
    // over the body.
    GifImage image(96, 32, {rgb(255, 255, 255), body, rgb(255, 255, 255), rgb(0x22, 0x55, 0x99)});
    image.fillRect(14, 2, 80, 28, 1);
    image.fillCircle(16, 16, 14, 1);
    image.fillCircle(16, 14, 8, 2);
    image.fillRect(12, 18, 4, 6, 2);
    // Five bars at x = 36, 47, 58, 69 and 80.
    for (int i = 0; i < 5; ++i)
        image.fillRect(36 + i * 11, 13, 7, 6, 2);
    return image.encode();
}

QByteArray GifImage::dialogDot()
{
    GifImage image(6, 6, {rgb(255, 255, 255), rgb(0x4a, 0x7a, 0xc0)});
    image.fillCircle(3, 3, 2.2, 1);
    return image.encode();
}

QByteArray GifImage::dialogInfo()
{
    GifImage image(16, 16, {rgb(255, 255, 255), rgb(0x3a, 0x6e, 0xc8), rgb(255, 255, 255)});
    image.fillCircle(8, 8, 7.5, 1);
    image.fillRect(7, 3, 2, 2, 2);
    image.fillRect(7, 6, 2, 7, 2);
    return image.encode();
}

QByteArray GifImage::smiley(const QString &name)
{
    // Every name gets a face; its colour and mouth come from the name, so they differ.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // The name's MD5 picks the face colour: red 200–255, green 160–239, blue 0–89.
    const Rgb face = rgb(200 + quint8(hash[0]) % 56,
                         160 + quint8(hash[1]) % 80,
                         quint8(hash[2]) % 90);
    GifImage image(24, 24, {rgb(255, 255, 255), face, rgb(0x33, 0x22, 0x11), rgb(0xd0, 0x30, 0x30)});
    image.fillCircle(12, 12, 11, 1);
    image.fillCircle(8, 9, 1.8, 2);
    image.fillCircle(16, 9, 1.8, 2);
    // The fourth hash byte picks the mouth. Mood 0 curves downward in the middle (y from 15 up to
    // 17), mood 1 is an open mouth in colour 3, and mood 2 arches upward. Example: at x = 11,
    // sin(4/9·π) ≈ 0.98 rounds 1.97 to 2, giving y 17 for mood 0 and 16 for mood 2.
    const int mood = quint8(hash[3]) % 3;
    if (mood == 0) {
        for (int x = 7; x <= 16; ++x)
            image.setPixel(x, 15 + int(std::round(std::sin((x - 7) / 9.0 * 3.14159) * 2)), 2);
    } else if (mood == 1) {
        image.fillCircle(12, 16, 3, 3);
    } else {
        for (int x = 7; x <= 16; ++x)
            image.setPixel(x, 18 - int(std::round(std::sin((x - 7) / 9.0 * 3.14159) * 2)), 2);
    }
    return image.encode();
}

QByteArray GifImage::skinPreview(Rgb colour)
{
    GifImage image(200,
                   140,
                   {rgb(240, 240, 240), colour, rgb(255, 255, 255), rgb(0x60, 0x60, 0x60)});
    image.fillRect(0, 0, 200, 140, 0);
    image.fillRect(0, 0, 200, 22, 1);
    image.fillRect(8, 30, 60, 100, 2);
    image.fillRect(76, 30, 116, 100, 2);
    for (int i = 0; i < 6; ++i)
        image.fillRect(12, 36 + i * 14, 50, 6, 3);
    // Encoded without transparency, so the light grey background of colour 0 shows.
    return image.encode(false);
}
