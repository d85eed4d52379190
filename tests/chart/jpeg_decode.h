// Test helper: decodes a JPEG file back into pixels with libjpeg, and writes pixels as PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/color.h"

struct DecodedImage {
  int width = 0;
  int height = 0;
  bool progressive = false;
  int components = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3

  TColor At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return MakeColor(rgb[at], rgb[at + 1], rgb[at + 2]);
  }
};

// Empty when the bytes are not a JPEG libjpeg can read.
std::optional<DecodedImage> DecodeJpeg(std::string_view bytes);

// Whether two colours differ by at most `tolerance` in each channel (JPEG is lossy).
bool Near(TColor a, TColor b, int tolerance = 48);

// Writes the image as a PNG file (through Cairo); false when it cannot.
bool WritePng(const DecodedImage& image, const std::string& path);
