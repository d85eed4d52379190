// A drawing surface with the conventions the chart is specified in, on top of a Cairo image
// surface with antialiasing off: whole-pixel coordinates from the top-left corner; a rectangle
// (x1, y1)-(x2, y2) outlined with a one-pixel pen and filled with the brush, its column x2 and
// row y2 left unpainted; line-to from the pen position to a point that stays unpainted; text
// written with the top-left corner of its box at a point, on an opaque background in the brush
// colour; font sizes in points at 96 pixels per inch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chart/color.h"

struct CanvasFont;
using cairo_surface_t = struct _cairo_surface;
using cairo_t = struct _cairo;

class Canvas {
 public:
  static constexpr int kPixelsPerInch = 96;

  // A surface of width x height pixels, all black. Raises rtl::Exception when it cannot be had.
  Canvas(int width, int height);
  // The same with pixels left as they happen to be, for a caller that paints every pixel first.
  struct Unpainted {};
  Canvas(int width, int height, Unpainted);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }

  TColor PenColor = clBlack;
  int PenWidth = 1;  // 0 draws as 1; wider pens have round ends, as the platform's wide pens
  TColor BrushColor = clWhite;

  // The font for the texts that follow: a face name resolved through fontconfig ("Courier New"
  // gives the metric-compatible Liberation Mono), a size in points and a colour.
  void SetFont(const std::string& faceName, int sizePoints, TColor color);
  void SetFontColor(TColor color) { fontColor_ = color; }
  // The font's height in pixels: the point size at 96 pixels per inch, rounded (13 for 10).
  int FontHeight() const { return fontPixels_; }

  void Rectangle(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);
  void MoveTo(std::int64_t x, std::int64_t y);
  void LineTo(std::int64_t x, std::int64_t y);

  // Pixel extent of a text in the current font: the sum of its advances, and the font's cell
  // height (ascent + descent). Texts are 8-bit; bytes above 127 are Latin-1 characters.
  int TextWidth(std::string_view text);
  int TextHeight(std::string_view text);
  void TextOut(std::int64_t x, std::int64_t y, std::string_view text);

  // The pixels after all drawing so far: rows of Stride() bytes, each pixel four bytes in the
  // order blue, green, red, unused (Cairo's RGB24 on a little-endian machine).
  const unsigned char* Pixels();
  int Stride() const;
  TColor PixelAt(int x, int y);
  // Writes the surface as a PNG file; false when it cannot.
  bool WritePng(const std::string& path);

 private:
  void fillRect(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, TColor color);
  void thinLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
  void wideLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
  void applyFont();
  void setSource(TColor color);
  // Plain fills and one-pixel lines write the pixels directly; Cairo draws texts and wide
  // lines. These keep the two in step: Cairo's pending drawing is flushed before pixels are
  // written, and Cairo is told about written pixels before it draws again.
  std::uint32_t* beginDirect();
  void beginCairo();

  int width_;
  int height_;
  unsigned char* data_ = nullptr;  // the pixels, owned (kept for later charts: pixel_memory.h)
  std::size_t dataSize_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::int64_t penX_ = 0;
  std::int64_t penY_ = 0;
  std::string fontName_ = "Courier New";
  int fontPixels_ = 13;
  TColor fontColor_ = clBlack;
  std::shared_ptr<const CanvasFont> font_;  // the current font once found
  bool cairoDrew_ = false;
  bool pixelsWritten_ = false;
};
