#include "chart/font_cache.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace {

// Fonts kept for the process, most recently used first: a chart uses one face at four sizes.
constexpr std::size_t kKeptFonts = 16;

// Cairo 1.16 can trip over a scaled font that one thread releases while another renders with
// it, so every use of Cairo's font objects (making a font, rendering its glyphs, releasing it)
// happens under this lock. Drawing text afterwards only reads the finished tables.
// Never destroyed: fonts still kept when the library unloads release their Cairo objects under
// it.
std::recursive_mutex& CairoFontLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::string Latin1ToUtf8(unsigned char byte) {
  std::string utf8;
  if (byte < 0x80) {
    utf8 += static_cast<char>(byte);
  } else {
    utf8 += static_cast<char>(0xC0 | (byte >> 6));
    utf8 += static_cast<char>(0x80 | (byte & 0x3F));
  }
  return utf8;
}

// Draws one glyph with Cairo onto a small mask surface, with a pixel of margin around its ink
// box, and keeps the pixels it inked.
GlyphMask RenderGlyph(cairo_scaled_font_t* font, unsigned long index,
                      const cairo_text_extents_t& extents) {
  GlyphMask mask;
  if (extents.width <= 0 || extents.height <= 0) {
    return mask;
  }
  mask.left = static_cast<int>(std::floor(extents.x_bearing)) - 1;
  mask.top = static_cast<int>(std::floor(extents.y_bearing)) - 1;
  mask.width = static_cast<int>(std::ceil(extents.x_bearing + extents.width)) + 1 - mask.left;
  mask.height = static_cast<int>(std::ceil(extents.y_bearing + extents.height)) + 1 - mask.top;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_scaled_font(cr, font);
  const cairo_glyph_t glyph{index, static_cast<double>(-mask.left), static_cast<double>(-mask.top)};
  cairo_show_glyphs(cr, &glyph, 1);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  mask.ink.assign(static_cast<std::size_t>(mask.width) * mask.height, 0);
  if (data != nullptr) {
    for (int y = 0; y < mask.height; ++y) {
      for (int x = 0; x < mask.width; ++x) {
        mask.ink[static_cast<std::size_t>(y) * mask.width + x] =
            data[static_cast<std::ptrdiff_t>(y) * stride + x] >= 128 ? 1 : 0;
      }
    }
  }
  cairo_surface_destroy(surface);
  return mask;
}

std::shared_ptr<const CanvasFont> MakeFont(const std::string& faceName, int pixels) {
  const std::lock_guard<std::recursive_mutex> guard(CairoFontLock());
  auto made = std::make_shared<CanvasFont>();
  made->faceName = faceName;
  made->pixels = pixels;
  // Face names are 8-bit texts like every other; fontconfig reads UTF-8. A name with a NUL byte
  // is cut there, as a C string.
  std::string utf8Name;
  for (const char c : faceName) {
    utf8Name += Latin1ToUtf8(static_cast<unsigned char>(c));
  }
  cairo_font_face_t* face = cairo_toy_font_face_create(utf8Name.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                                       CAIRO_FONT_WEIGHT_NORMAL);
  cairo_matrix_t size;
  cairo_matrix_init_scale(&size, pixels, pixels);
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  made->font = cairo_scaled_font_create(face, &size, &identity, options);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
  if (cairo_scaled_font_status(made->font) != CAIRO_STATUS_SUCCESS) {
    throw rtl::Exception("Cannot make the font " + faceName);
  }
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(made->font, &extents);
  made->ascent = static_cast<int>(std::lround(extents.ascent));
  made->descent = static_cast<int>(std::lround(extents.descent));
  for (int byte = 0; byte < 256; ++byte) {
    const std::string utf8 = Latin1ToUtf8(static_cast<unsigned char>(byte));
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(made->font, 0, 0, utf8.data(),
                                         static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                         nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1) {
      cairo_text_extents_t glyphExtents;
      cairo_scaled_font_glyph_extents(made->font, glyphs, 1, &glyphExtents);
      made->advance[byte] = static_cast<int>(std::lround(glyphExtents.x_advance));
      made->glyph[byte] = RenderGlyph(made->font, glyphs[0].index, glyphExtents);
    }
    cairo_glyph_free(glyphs);
  }
  return made;
}

}  // namespace

CanvasFont::~CanvasFont() {
  const std::lock_guard<std::recursive_mutex> guard(CairoFontLock());
  cairo_scaled_font_destroy(font);
}

std::shared_ptr<const CanvasFont> FindCanvasFont(const std::string& faceName, int pixels) {
  static std::mutex keptLock;
  static std::vector<std::shared_ptr<const CanvasFont>> kept;
  const auto find = [&]() -> std::shared_ptr<const CanvasFont> {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& font) {
      return font->pixels == pixels && font->faceName == faceName;
    });
    if (found == kept.end()) {
      return nullptr;
    }
    std::rotate(kept.begin(), found, found + 1);
    return kept.front();
  };
  {
    const std::lock_guard<std::mutex> guard(keptLock);
    if (auto font = find()) {
      return font;
    }
  }
  // Made outside the list's lock: finding a face through fontconfig can take a while.
  std::shared_ptr<const CanvasFont> made = MakeFont(faceName, pixels);
  std::shared_ptr<const CanvasFont> dropped;
  {
    const std::lock_guard<std::mutex> guard(keptLock);
    if (auto font = find()) {
      dropped = std::move(made);  // another thread made it meanwhile
      return font;
    }
    kept.insert(kept.begin(), made);
    if (kept.size() > kKeptFonts) {
      dropped = std::move(kept.back());
      kept.pop_back();
    }
  }
  return made;
}
