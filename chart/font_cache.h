// Fonts as the canvas uses them: a face found through fontconfig at a pixel size, rendered by
// Cairo and FreeType without antialiasing and with hinted (whole-pixel) metrics. For each of the
// 256 byte values of an 8-bit text the font keeps its advance and the pixels its glyph inks.
// Made once per face and size for the process and then shared read-only, so that measuring
// and writing a label costs a table lookup and a few pixel writes per character.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using cairo_scaled_font_t = struct _cairo_scaled_font;

// The inked pixels of one glyph: a width x height mask (one byte per pixel, 1 for ink) whose
// top-left pixel lies at (left, top) from the pen position on the baseline.
struct GlyphMask {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> ink;
};

struct CanvasFont {
  CanvasFont() = default;
  ~CanvasFont();
  CanvasFont(const CanvasFont&) = delete;
  CanvasFont& operator=(const CanvasFont&) = delete;

  std::string faceName;
  int pixels = 0;
  cairo_scaled_font_t* font = nullptr;
  int ascent = 0;
  int descent = 0;
  // Bytes above 127 are the Latin-1 characters of their code.
  std::array<int, 256> advance{};
  std::array<GlyphMask, 256> glyph{};
};

// The font for a face name and pixel size, from the process's cache of the most recently used
// fonts or made now. Safe to call from any thread. Raises rtl::Exception when Cairo cannot
// make it.
std::shared_ptr<const CanvasFont> FindCanvasFont(const std::string& faceName, int pixels);
