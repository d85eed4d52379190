// Fonts and texts of the canvas. Faces are found through fontconfig (Cairo's own font
// selection); glyphs are rendered by Cairo without antialiasing and with hinted metrics, so that
// advances, ascent and descent are whole pixels, and are then copied onto the surface from the
// font's glyph masks. Each byte of a text is one character (Latin-1).
#include <cstdlib>
#include <string>

#include "chart/canvas.h"
#include "chart/font_cache.h"

namespace {

// Point size to pixels at 96 pixels per inch, rounded as the platform's MulDiv rounds.
int PointsToPixels(int points) {
  const long long scaled = static_cast<long long>(points) * Canvas::kPixelsPerInch;
  const long long half = 36;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / 72 : (scaled - half) / 72);
}

}  // namespace

void Canvas::SetFont(const std::string& faceName, int sizePoints, TColor color) {
  const int pixels = std::abs(PointsToPixels(sizePoints));
  fontColor_ = color;
  if (font_ && faceName == font_->faceName && pixels == font_->pixels) {
    return;
  }
  fontName_ = faceName;
  fontPixels_ = pixels;
  font_.reset();
}

// Finds the current face and size on first use after a change.
void Canvas::applyFont() {
  if (font_) {
    return;
  }
  font_ = FindCanvasFont(fontName_, fontPixels_);
}

int Canvas::TextWidth(std::string_view text) {
  applyFont();
  long long width = 0;
  for (const char c : text) {
    width += font_->advance[static_cast<unsigned char>(c)];
  }
  return static_cast<int>(width);
}

int Canvas::TextHeight(std::string_view) {
  applyFont();
  return font_->ascent + font_->descent;
}

void Canvas::TextOut(std::int64_t x, std::int64_t y, std::string_view text) {
  applyFont();
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  if (text.empty() || x < -kFar || x > kFar || y < -kFar || y > kFar) {
    return;
  }
  const int width = TextWidth(text);
  const int height = font_->ascent + font_->descent;
  // A text wholly outside the surface paints nothing; skipping it also keeps far coordinates
  // away from Cairo.
  if (x >= width_ || y >= height_ || x + width <= 0 || y + height <= 0) {
    return;
  }
  fillRect(x, y, x + width, y + height, BrushColor);
  std::uint32_t* pixels = beginDirect();
  const std::ptrdiff_t pitch = Stride() / 4;
  const std::uint32_t ink = (std::uint32_t{RedOf(fontColor_)} << 16) |
                            (std::uint32_t{GreenOf(fontColor_)} << 8) | BlueOf(fontColor_);
  std::int64_t penX = x;
  const std::int64_t baseline = y + font_->ascent;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Glyphs beyond the right edge paint nothing.
    if (penX >= width_) {
      break;
    }
    const GlyphMask& glyph = font_->glyph[byte];
    for (int gy = 0; gy < glyph.height; ++gy) {
      const std::int64_t py = baseline + glyph.top + gy;
      if (py < 0 || py >= height_) {
        continue;
      }
      const std::uint8_t* row = glyph.ink.data() + static_cast<std::size_t>(gy) * glyph.width;
      for (int gx = 0; gx < glyph.width; ++gx) {
        const std::int64_t px = penX + glyph.left + gx;
        if (row[gx] != 0 && px >= 0 && px < width_) {
          pixels[py * pitch + px] = ink;
        }
      }
    }
    penX += font_->advance[byte];
  }
}
