#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// 0xRRGGBB; the service draws without Qt Gui.
using Rgb = quint32;
constexpr Rgb rgb(int r, int g, int b)
{
    return Rgb((r & 0xff) << 16 | (g & 0xff) << 8 | (b & 0xff));
}
constexpr int red(Rgb c)
{
    return int(c >> 16 & 0xff);
}
constexpr int green(Rgb c)
{
    return int(c >> 8 & 0xff);
}
constexpr int blue(Rgb c)
{
    return int(c & 0xff);
}

// A small paletted canvas written as a GIF, for the service's own pictures (status icons,
// emoticons, page decorations). Drawn in code; nothing is copied from elsewhere.
class GifImage final
{
public:
    GifImage(int width, int height, const QList<Rgb> &palette);

    void fillRect(int x, int y, int w, int h, int colour);
    void fillCircle(double cx, double cy, double r, int colour);
    void fillRing(double cx, double cy, double r, double thickness, int colour);
    void setPixel(int x, int y, int colour);
    int pixel(int x, int y) const { return m_pixels.at(y * m_width + x); }

    // Colour 0 is transparent when transparent is true.
    QByteArray encode(bool transparent = true) const;

    // The pictures the pages and the console ask for.
    static QByteArray statusIcon(bool online);
    static QByteArray dialogDot();
    static QByteArray dialogInfo();
    static QByteArray smiley(const QString &name);
    static QByteArray skinPreview(Rgb colour);

private:
    int m_width;
    int m_height;
    QList<Rgb> m_palette;
    QList<quint8> m_pixels;
};
