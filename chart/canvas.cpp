// Surface, pens, brushes, rectangles and lines of the canvas. Rectangles and one-pixel lines
// are written straight into the surface's pixels, so that the end point of a line stays
// unpainted exactly as the chart's geometry expects (and because a chart's hundreds of short
// runs cost far less that way); Cairo strokes the wide, round-ended lines.
#include "chart/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "chart/pixel_memory.h"
#include "chart/segment_clip.h"
#include "platform/rtl/exceptions.h"

namespace {

// Coordinates are kept within this magnitude before any arithmetic: far outside every bitmap,
// so that clipping shows no difference, and small enough that products fit in 128 bits.
constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 40;

// The 32-bit pixel of a colour on an RGB24 surface: red in bits 16 to 23.
std::uint32_t PixelValue(TColor color) {
  return (std::uint32_t{RedOf(color)} << 16) | (std::uint32_t{GreenOf(color)} << 8) | BlueOf(color);
}

std::int64_t Saturate(std::int64_t value) {
  return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

// floor(numerator / denominator) for a positive denominator.
__int128 FloorDiv(__int128 numerator, __int128 denominator) {
  __int128 quotient = numerator / denominator;
  if ((numerator % denominator != 0) && (numerator < 0)) {
    --quotient;
  }
  return quotient;
}

}  // namespace

Canvas::Canvas(int width, int height) : Canvas(width, height, Unpainted{}) {
  // Zero bytes read as black in RGB24.
  std::memset(data_, 0, static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(height));
}

Canvas::Canvas(int width, int height, Unpainted) : width_(width), height_(height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride < 0 || height < 0) {
    throw rtl::Exception("Out of system resources");
  }
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const plotserve::PixelMemory memory = plotserve::TakePixelMemory(size);
  data_ = memory.data;
  dataSize_ = memory.size;
  if (data_ == nullptr) {
    throw rtl::Exception("Out of system resources");
  }
  surface_ = cairo_image_surface_create_for_data(data_, CAIRO_FORMAT_RGB24, width, height, stride);
  cr_ = cairo_create(surface_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS ||
      cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    plotserve::ReturnPixelMemory({data_, dataSize_});
    throw rtl::Exception("Out of system resources");
  }
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
  plotserve::ReturnPixelMemory({data_, dataSize_});
}

void Canvas::setSource(TColor color) {
  cairo_set_source_rgb(cr_, RedOf(color) / 255.0, GreenOf(color) / 255.0, BlueOf(color) / 255.0);
}

void Canvas::fillRect(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                      TColor color) {
  x1 = std::max<std::int64_t>(x1, 0);
  y1 = std::max<std::int64_t>(y1, 0);
  x2 = std::min<std::int64_t>(x2, width_);
  y2 = std::min<std::int64_t>(y2, height_);
  if (x1 >= x2 || y1 >= y2) {
    return;
  }
  std::uint32_t* pixels = beginDirect();
  const std::ptrdiff_t pitch = Stride() / 4;
  if (RedOf(color) == GreenOf(color) && GreenOf(color) == BlueOf(color)) {
    // A grey: every byte of the pixel may hold the same value (the top byte is unused), so the
    // fill is a plain memory fill, in one piece when whole rows are filled.
    const int byte = RedOf(color);
    const auto rowBytes = static_cast<std::size_t>(x2 - x1) * 4;
    if (x1 == 0 && x2 == pitch) {
      std::memset(pixels + y1 * pitch, byte, rowBytes * static_cast<std::size_t>(y2 - y1));
      return;
    }
    for (std::int64_t y = y1; y < y2; ++y) {
      std::memset(pixels + y * pitch + x1, byte, rowBytes);
    }
    return;
  }
  const std::uint32_t value = PixelValue(color);
  for (std::int64_t y = y1; y < y2; ++y) {
    std::fill(pixels + y * pitch + x1, pixels + y * pitch + x2, value);
  }
}

std::uint32_t* Canvas::beginDirect() {
  if (cairoDrew_) {
    cairo_surface_flush(surface_);
    cairoDrew_ = false;
  }
  pixelsWritten_ = true;
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_));
}

void Canvas::beginCairo() {
  if (pixelsWritten_) {
    cairo_surface_mark_dirty(surface_);
    pixelsWritten_ = false;
  }
  cairoDrew_ = true;
}

void Canvas::Rectangle(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  // Corners in any order describe the same rectangle; its right column and bottom row stay
  // unpainted after ordering.
  if (x2 < x1) {
    std::swap(x1, x2);
  }
  if (y2 < y1) {
    std::swap(y1, y2);
  }
  x1 = Saturate(x1);
  y1 = Saturate(y1);
  x2 = Saturate(x2);
  y2 = Saturate(y2);
  if (x1 == x2 || y1 == y2) {
    return;
  }
  // The one-pixel outline (top and bottom rows, left and right columns), then the inside.
  fillRect(x1, y1, x2, y1 + 1, PenColor);
  fillRect(x1, y2 - 1, x2, y2, PenColor);
  fillRect(x1, y1 + 1, x1 + 1, y2 - 1, PenColor);
  fillRect(x2 - 1, y1 + 1, x2, y2 - 1, PenColor);
  fillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, BrushColor);
}

void Canvas::MoveTo(std::int64_t x, std::int64_t y) {
  penX_ = Saturate(x);
  penY_ = Saturate(y);
}

void Canvas::LineTo(std::int64_t x, std::int64_t y) {
  x = Saturate(x);
  y = Saturate(y);
  if (x != penX_ || y != penY_) {
    if (PenWidth <= 1) {
      thinLine(penX_, penY_, x, y);
    } else {
      wideLine(penX_, penY_, x, y);
    }
  }
  penX_ = x;
  penY_ = y;
}

// The pixels of a one-pixel line from (x0, y0) up to, not including, (x1, y1): one pixel per
// step along the longer axis, the other coordinate rounded to the nearest pixel (halves
// upward). Only the steps that fall inside the surface are visited.
void Canvas::thinLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  const std::int64_t dx = x1 - x0;
  const std::int64_t dy = y1 - y0;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t steps = xMajor ? std::llabs(dx) : std::llabs(dy);
  const std::int64_t majorStart = xMajor ? x0 : y0;
  const std::int64_t majorDir = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const std::int64_t minorStart = xMajor ? y0 : x0;
  const std::int64_t minorDelta = xMajor ? dy : dx;
  const std::int64_t majorSize = xMajor ? width_ : height_;
  const std::int64_t minorSize = xMajor ? height_ : width_;

  // Steps i in [0, steps) whose major coordinate majorStart + i * majorDir lies in the surface.
  std::int64_t first = 0;
  std::int64_t last = steps - 1;
  if (majorDir > 0) {
    first = std::max(first, -majorStart);
    last = std::min(last, majorSize - 1 - majorStart);
  } else {
    first = std::max(first, majorStart - (majorSize - 1));
    last = std::min(last, majorStart);
  }
  if (first > last) {
    return;
  }

  // minor(i) = minorStart + floor((2 * i * minorDelta + steps) / (2 * steps)), carried from
  // one step to the next as quotient and remainder.
  const __int128 denominator = __int128{2} * steps;
  const __int128 numerator = __int128{2} * first * minorDelta + steps;
  std::int64_t quotient = static_cast<std::int64_t>(FloorDiv(numerator, denominator));
  __int128 remainder = numerator - denominator * quotient;  // in [0, denominator)
  const std::int64_t increment = 2 * minorDelta;            // |increment| <= denominator

  std::uint32_t* pixels = beginDirect();
  const std::uint32_t value = PixelValue(PenColor);
  const std::ptrdiff_t pitch = Stride() / 4;
  for (std::int64_t i = first; i <= last; ++i) {
    const std::int64_t major = majorStart + i * majorDir;
    const std::int64_t minor = minorStart + quotient;
    if (minor >= 0 && minor < minorSize) {
      const std::int64_t x = xMajor ? major : minor;
      const std::int64_t y = xMajor ? minor : major;
      pixels[y * pitch + x] = value;
    }
    remainder += increment;
    while (remainder >= denominator) {
      remainder -= denominator;
      ++quotient;
    }
    while (remainder < 0) {
      remainder += denominator;
      --quotient;
    }
  }
}

// A line of the pen's width with round ends and joins, centred on the pixel centres. The
// segment is first cut to the surface and a margin, so that Cairo never sees far coordinates.
void Canvas::wideLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  const long double margin = PenWidth + 2;
  const long double minX = -margin;
  const long double maxX = width_ + margin;
  const long double minY = -margin;
  const long double maxY = height_ + margin;
  long double ax = x0 + 0.5L;
  long double ay = y0 + 0.5L;
  long double bx = x1 + 0.5L;
  long double by = y1 + 0.5L;
  if (!ClipSegment(ax, ay, bx, by, minX, minY, maxX, maxY))
    return;
  beginCairo();
  setSource(PenColor);
  cairo_set_line_width(cr_, PenWidth);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr_, static_cast<double>(ax), static_cast<double>(ay));
  cairo_line_to(cr_, static_cast<double>(bx), static_cast<double>(by));
  cairo_stroke(cr_);
}

const unsigned char* Canvas::Pixels() {
  cairo_surface_flush(surface_);
  cairoDrew_ = false;
  return cairo_image_surface_get_data(surface_);
}

int Canvas::Stride() const {
  return cairo_image_surface_get_stride(surface_);
}

TColor Canvas::PixelAt(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return clBlack;
  }
  const unsigned char* pixel = Pixels() + static_cast<std::ptrdiff_t>(y) * Stride() + 4 * x;
  return MakeColor(pixel[2], pixel[1], pixel[0]);
}

bool Canvas::WritePng(const std::string& path) {
  beginCairo();
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}
