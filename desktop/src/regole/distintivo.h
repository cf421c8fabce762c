// The unread badge drawn over the taskbar button: a red disc with the count,
// "9+" above nine.
#pragma once

#include <array>
#include <cstdint>

namespace orvena::desktop {

constexpr int lato_distintivo = 32;

// Row-major RGBA, 4 bytes per pixel. A count of 0 gives a fully transparent image.
std::array<std::uint8_t, lato_distintivo * lato_distintivo * 4> disegna_distintivo(std::uint32_t n);

}  // namespace orvena::desktop
