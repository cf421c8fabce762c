/*
 * Checks the 32 x 32 badge that disegna_distintivo draws for a count, read as four bytes a pixel,
 * row by row. One test looks at chosen pixels on either side of the edges of the disc, the digit
 * and the plus sign. Another reads the digit back as a 3 x 5 pattern and counts colours over the
 * whole image, so that a stray pixel outside the sampled points still shows. Each case draws its
 * own image and reads it through at().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "regole/distintivo.h"

using namespace orvena::desktop;

namespace {

using Pixel = std::array<std::uint8_t, 4>;
// Comparison is exact on all four bytes, so an edge pixel blended between disc and background
// would match none of these.
constexpr Pixel clear{0, 0, 0, 0}, red{198, 26, 45, 255}, white{255, 255, 255, 255};

// The pixel at (1, 15) starts at byte (15 * 32 + 1) * 4 = 1924. Nothing checks the range: x and y
// must stay within 0 to 31.
Pixel at(const std::array<std::uint8_t, 32 * 32 * 4>& image, int x, int y) {
    const std::uint8_t* p = &image[static_cast<std::size_t>(y * 32 + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The font pixel at the centre of each 3 x 3 block of a glyph, as "#" and ".".
std::vector<std::string> glyph(const std::array<std::uint8_t, 32 * 32 * 4>& image, int left) {
    std::vector<std::string> rows;
    for (int row = 0; row < 5; ++row) {
        std::string line;
        // With left = 11 the centres are x = 12, 15, 18 and y = 9, 12, 15, 18, 21. Red and
        // transparent both read as ".".
        for (int col = 0; col < 3; ++col) line += at(image, left + col * 3 + 1, 8 + row * 3 + 1) == white ? '#' : '.';
        rows.push_back(line);
    }
    return rows;
}

}  // namespace

TEST(Distintivo, ZeroIsFullyTransparent) {
    auto image = disegna_distintivo(0);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0; }));
}

// The disc's rule on two neighbours: (0, 15) gives 961 + 1 = 962 and is clear, while (1, 15) gives
// 841 + 1 = 842 and is red.
TEST(Distintivo, Pixels) {
    struct Case {
        std::uint32_t n;
        int x, y;
        Pixel colore;
    } cases[] = {
        // Corners and the disc's edge: (2x-31)^2 + (2y-31)^2 = 962 is outside.
        {1, 0, 0, clear}, {1, 31, 31, clear}, {1, 31, 0, clear}, {1, 0, 31, clear},
        {1, 0, 15, clear}, {1, 1, 15, red}, {1, 30, 16, red}, {1, 31, 16, clear},
        {1, 15, 0, clear}, {1, 15, 1, red}, {1, 16, 31, clear}, {1, 16, 30, red},
        {1, 4, 4, clear}, {1, 5, 5, red}, {1, 4, 5, clear}, {1, 26, 26, red}, {1, 27, 27, clear},
        // "1" at x = 11: rows 010, 110, 010, 010, 111 in 3 x 3 blocks from y = 8.
        {1, 14, 8, white}, {1, 16, 10, white}, {1, 13, 8, red}, {1, 17, 8, red}, {1, 14, 7, red},
        {1, 11, 11, white}, {1, 11, 10, red}, {1, 10, 11, red}, {1, 17, 13, red},
        {1, 11, 20, white}, {1, 19, 22, white}, {1, 20, 22, red}, {1, 19, 23, red},
        // "7": rows 111, 001, 010, 010, 010.
        {7, 11, 8, white}, {7, 19, 8, white}, {7, 11, 11, red}, {7, 17, 11, white},
        {7, 14, 20, white}, {7, 11, 20, red},
        // "9+" for 12: the 9 over columns 5 to 13, then the plus sign.
        {12, 5, 8, white}, {12, 13, 8, white}, {12, 4, 8, red}, {12, 8, 11, red}, {12, 5, 17, red},
        {12, 10, 22, white}, {12, 13, 22, red}, {12, 11, 20, red}, {12, 5, 22, white},
        {12, 17, 14, white}, {12, 25, 16, white}, {12, 16, 15, red}, {12, 26, 15, red},
        {12, 17, 13, red}, {12, 17, 17, red},
        {12, 20, 11, white}, {12, 22, 19, white}, {12, 21, 10, red}, {12, 21, 20, red},
        {12, 19, 12, red}, {12, 23, 18, red}, {12, 0, 0, clear},
    };
    for (const auto& c : cases) {
        auto image = disegna_distintivo(c.n);
        EXPECT_EQ(at(image, c.x, c.y), c.colore) << "n=" << c.n << " x=" << c.x << " y=" << c.y;
    }
}

TEST(Distintivo, Glyphs) {
    struct Case {
        std::uint32_t n;
        std::vector<std::string> righe;
        // A font pixel covers 3 x 3 = 9 pixels. The plus adds two bars of 9 x 3 that share their
        // middle block: 27 + 27 - 9 = 45.
        int bianchi;  // white pixels in the whole image
    } cases[] = {
        {1, {".#.", "##.", ".#.", ".#.", "###"}, 8 * 9},
        {2, {"##.", "..#", ".#.", "#..", "###"}, 8 * 9},
        {3, {"##.", "..#", ".#.", "..#", "##."}, 7 * 9},
        {4, {"#.#", "#.#", "###", "..#", "..#"}, 9 * 9},
        {5, {"###", "#..", "##.", "..#", "##."}, 9 * 9},
        {6, {".##", "#..", "###", "#.#", "###"}, 11 * 9},
        {7, {"###", "..#", ".#.", ".#.", ".#."}, 7 * 9},
        {8, {"###", "#.#", "###", "#.#", "###"}, 13 * 9},
        {9, {"###", "#.#", "###", "..#", "##."}, 11 * 9},
        {10, {"###", "#.#", "###", "..#", "##."}, 11 * 9 + 45},
        {12, {"###", "#.#", "###", "..#", "##."}, 11 * 9 + 45},
        {4294967295u, {"###", "#.#", "###", "..#", "##."}, 11 * 9 + 45},
    };
    for (const auto& c : cases) {
        auto image = disegna_distintivo(c.n);
        // A lone digit starts at column 11; from 10 upwards a 9 starts at column 5 to leave room
        // for the plus.
        EXPECT_EQ(glyph(image, c.n <= 9 ? 11 : 5), c.righe) << c.n;
        int whites = 0, others = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                Pixel p = at(image, x, y);
                whites += p == white;
                others += p != white && p != red && p != clear;
            }
        }
        EXPECT_EQ(whites, c.bianchi) << c.n;
        EXPECT_EQ(others, 0) << c.n;
    }
}
