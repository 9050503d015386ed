#pragma once

// Window measures are given in twips, 15 to the pixel.
namespace Twips {
constexpr int PerPixel = 15;

constexpr int px(int twips)
{
    return (twips * 2 + PerPixel) / (2 * PerPixel);
}
} // namespace Twips
