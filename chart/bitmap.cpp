#include "chart/bitmap.h"

#include "platform/rtl/exceptions.h"

void TBitmap::SetWidth(int width) {
  if (width != width_) {
    canvas_.reset();
  }
  width_ = width;
}

void TBitmap::SetHeight(int height) {
  if (height != height_) {
    canvas_.reset();
  }
  height_ = height;
}

Canvas& TBitmap::MakeColourBitmap() {
  canvas_.reset();
  if (width_ < 0 || height_ < 0 || width_ > kMaxSide || height_ > kMaxSide) {
    throw rtl::Exception("Out of system resources");
  }
  // Drawing begins by painting the whole picture, so the pixels need no clearing first.
  canvas_ = std::make_unique<Canvas>(width_, height_, Canvas::Unpainted{});
  return *canvas_;
}
