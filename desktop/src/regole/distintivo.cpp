/*
 * Draws the badge into a zeroed, and so transparent, pixel array: first the disc, then white
 * glyphs over it. Digits and the plus sign are built from white rectangles, which end in single
 * opaque pixels. Nothing checks bounds, so the fixed positions must stay inside the image.
 */
#include "regole/distintivo.h"

namespace orvena::desktop {

namespace {

using Image = std::array<std::uint8_t, lato_distintivo * lato_distintivo * 4>;

constexpr int block = 3;  // each font pixel is a 3 x 3 block
constexpr int glyph_top = 8;

// 3 x 5 font, one row per entry, the leftmost pixel in the highest of three bits.
constexpr std::uint8_t font[9][5] = {
    {0b010, 0b110, 0b010, 0b010, 0b111},  // 1
    {0b110, 0b001, 0b010, 0b100, 0b111},  // 2
    {0b110, 0b001, 0b010, 0b001, 0b110},  // 3
    {0b101, 0b101, 0b111, 0b001, 0b001},  // 4
    {0b111, 0b100, 0b110, 0b001, 0b110},  // 5
    {0b011, 0b100, 0b111, 0b101, 0b111},  // 6
    {0b111, 0b001, 0b010, 0b010, 0b010},  // 7
    {0b111, 0b101, 0b111, 0b101, 0b111},  // 8
    {0b111, 0b101, 0b111, 0b001, 0b110},  // 9
};

void paint(Image& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* pixel = &image[static_cast<std::size_t>(y * lato_distintivo + x) * 4];
    pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 255;
}

void white_rect(Image& image, int left, int top, int width, int height) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) paint(image, x, y, 255, 255, 255);
}

// Needs d from 1 to 9, because the font has no row for 0.
void digit(Image& image, std::uint32_t d, int left) {
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            if (font[d - 1][row] & (0b100 >> col))
                white_rect(image, left + col * block, glyph_top + row * block, block, block);
}

}  // namespace

Image disegna_distintivo(std::uint32_t n) {
    Image image{};
    if (n == 0) return image;

    // Doubled coordinates put the centre at 15.5 without fractions. Pixel (0, 15) gives 961 + 1 =
    // 962 and stays transparent; (1, 15) gives 842 and is painted.
    for (int y = 0; y < lato_distintivo; ++y)
        for (int x = 0; x < lato_distintivo; ++x)
            if ((2 * x - 31) * (2 * x - 31) + (2 * y - 31) * (2 * y - 31) < 962)
                paint(image, x, y, 198, 26, 45);

    if (n <= 9) {
        digit(image, n, 11);
    } else {
        // The 9 fills columns 5 to 13 and the plus 17 to 25, both centred on row 15.
        digit(image, 9, 5);
        white_rect(image, 17, 14, 9, 3);
        white_rect(image, 20, 11, 3, 9);
    }
    return image;
}

}  // namespace orvena::desktop
