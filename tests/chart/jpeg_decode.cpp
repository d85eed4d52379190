/*
 * Decodes JPEG bytes back into RGB pixels and writes decoded pixels out as a PNG file, for tests
 * that check encoded charts. DecodeJpeg refuses empty input and otherwise passes the bytes to
 * Decode. Decode reads them from memory with libjpeg and requests RGB output, so rgb holds three
 * bytes per pixel, row after row. Any libjpeg error jumps back into Decode through setjmp and
 * becomes an empty result. Near compares colours one channel at a time, and WritePng copies the
 * pixels into a Cairo image surface before saving it.
 */
#include "jpeg_decode.h"

#include <cairo.h>

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace {

// The libjpeg error manager must stay the first member: info->err points at base, and Escape casts
// that pointer back to the whole struct to find the jump target.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

// Takes the place of libjpeg's default error_exit, which would end the process, and jumps back to
// the setjmp in Decode.
[[noreturn]] void Escape(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

// Drops libjpeg's warnings instead of printing them to stderr.
void Quiet(j_common_ptr) {}

// Plain C data only in this frame (the error handler jumps back into it).
bool Decode(const unsigned char* data, unsigned long size, DecodedImage* image) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = Escape;
  errors.base.output_message = Quiet;
  // Returns non-zero only when a libjpeg error has jumped back here, so the half-read decompressor
  // is destroyed and the bytes count as unreadable.
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  // Read after the header and before decompression starts; a colour chart gives 3 components.
  image->progressive = jpeg_has_multiple_scans(&info) != 0;
  image->components = info.num_components;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  // For a 575 x 430 chart this is 575 * 430 * 3 = 741750 bytes; the size_t cast keeps the product
  // out of int arithmetic.
  image->rgb.resize(static_cast<std::size_t>(image->width) * image->height * 3);
  // output_scanline advances by the rows actually read, and each row lands at its own offset in
  // rgb.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        image->rgb.data() + static_cast<std::size_t>(info.output_scanline) * image->width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<DecodedImage> DecodeJpeg(std::string_view bytes) {
  DecodedImage image;
  if (bytes.empty() ||
      !Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &image)) {
    return std::nullopt;
  }
  return image;
}

bool Near(TColor a, TColor b, int tolerance) {
  return std::abs(RedOf(a) - RedOf(b)) <= tolerance &&
         std::abs(GreenOf(a) - GreenOf(b)) <= tolerance &&
         std::abs(BlueOf(a) - BlueOf(b)) <= tolerance;
}

bool WritePng(const DecodedImage& image, const std::string& path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const TColor c = image.At(x, y);
      // Rows are stride bytes apart, and stride can exceed width * 4, so the row offset uses
      // stride. The bytes go blue, green, red and then one unused byte.
      unsigned char* pixel = data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x;
      pixel[0] = BlueOf(c);
      pixel[1] = GreenOf(c);
      pixel[2] = RedOf(c);
      pixel[3] = 0;
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}
