// Fonts and texts of the canvas. Faces are found through fontconfig (Cairo's own font
// selection); glyphs are drawn without antialiasing and with hinted metrics, so that advances,
// ascent and descent are whole pixels.
#include <cairo.h>

#include <cmath>
#include <string>

#include "chart/canvas.h"

namespace {

// 8-bit text as UTF-8: every byte above 127 is taken as the Latin-1 character of that code.
std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// Point size to pixels at 96 pixels per inch, rounded as the platform's MulDiv rounds.
int PointsToPixels(int points) {
  const long long scaled = static_cast<long long>(points) * Canvas::kPixelsPerInch;
  const long long half = 36;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / 72 : (scaled - half) / 72);
}

// Glyphs of a text placed from (x, baseline) by their advances; freed with cairo_glyph_free.
struct GlyphRun {
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  GlyphRun() = default;
  GlyphRun(const GlyphRun&) = delete;
  GlyphRun& operator=(const GlyphRun&) = delete;
  ~GlyphRun() { cairo_glyph_free(glyphs); }
};

bool MakeGlyphs(cairo_scaled_font_t* font, double x, double baseline, std::string_view text,
                GlyphRun& run) {
  const std::string utf8 = Latin1ToUtf8(text);
  return cairo_scaled_font_text_to_glyphs(font, x, baseline, utf8.data(),
                                          static_cast<int>(utf8.size()), &run.glyphs, &run.count,
                                          nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

void Canvas::SetFont(const std::string& faceName, int sizePoints, TColor color) {
  const int pixels = std::abs(PointsToPixels(sizePoints));
  fontColor_ = color;
  if (fontApplied_ && faceName == fontName_ && pixels == fontPixels_) {
    return;
  }
  fontName_ = faceName;
  fontPixels_ = pixels;
  fontApplied_ = false;
}

// Selects the current face and size in Cairo on first use after a change.
void Canvas::applyFont() {
  if (fontApplied_) {
    return;
  }
  // A face name with a NUL byte is cut there, as a C string.
  cairo_select_font_face(cr_, fontName_.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, fontPixels_);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
  cairo_font_extents_t extents;
  cairo_font_extents(cr_, &extents);
  fontAscent_ = static_cast<int>(std::lround(extents.ascent));
  fontDescent_ = static_cast<int>(std::lround(extents.descent));
  fontApplied_ = true;
}

int Canvas::TextWidth(std::string_view text) {
  applyFont();
  if (text.empty()) {
    return 0;
  }
  GlyphRun run;
  if (!MakeGlyphs(cairo_get_scaled_font(cr_), 0, 0, text, run)) {
    return 0;
  }
  cairo_text_extents_t extents;
  cairo_scaled_font_glyph_extents(cairo_get_scaled_font(cr_), run.glyphs, run.count, &extents);
  return static_cast<int>(std::lround(extents.x_advance));
}

int Canvas::TextHeight(std::string_view) {
  applyFont();
  return fontAscent_ + fontDescent_;
}

void Canvas::TextOut(std::int64_t x, std::int64_t y, std::string_view text) {
  applyFont();
  constexpr std::int64_t kFar = std::int64_t{1} << 40;
  if (text.empty() || x < -kFar || x > kFar || y < -kFar || y > kFar) {
    return;
  }
  const int width = TextWidth(text);
  const int height = fontAscent_ + fontDescent_;
  // A text wholly outside the surface paints nothing; skipping it also keeps far coordinates
  // away from Cairo.
  if (x >= width_ || y >= height_ || x + width <= 0 || y + height <= 0) {
    return;
  }
  fillRect(x, y, x + width, y + height, BrushColor);
  GlyphRun run;
  if (!MakeGlyphs(cairo_get_scaled_font(cr_), static_cast<double>(x),
                  static_cast<double>(y + fontAscent_), text, run)) {
    return;
  }
  setSource(fontColor_);
  cairo_show_glyphs(cr_, run.glyphs, run.count);
}
