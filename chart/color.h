// Colour values as the chart keeps them: red + 256 x green + 65536 x blue, the top byte 0.
#pragma once

#include <cstdint>

using TColor = std::uint32_t;

constexpr TColor MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<TColor>(red) | (static_cast<TColor>(green) << 8) |
         (static_cast<TColor>(blue) << 16);
}
constexpr std::uint8_t RedOf(TColor color) {
  return color & 0xFF;
}
constexpr std::uint8_t GreenOf(TColor color) {
  return (color >> 8) & 0xFF;
}
constexpr std::uint8_t BlueOf(TColor color) {
  return (color >> 16) & 0xFF;
}

inline constexpr TColor clBlack = MakeColor(0, 0, 0);
inline constexpr TColor clWhite = MakeColor(255, 255, 255);
inline constexpr TColor clRed = MakeColor(255, 0, 0);
inline constexpr TColor clSilver = MakeColor(192, 192, 192);
