// The chart's bitmap: a size that requests may change, and the pixel surface with its canvas,
// made when drawing begins ("make the bitmap a colour bitmap").
#pragma once

#include <memory>

#include "chart/canvas.h"

class TBitmap {
 public:
  // The largest width and height a bitmap may be made with; a request for more is a bitmap the
  // canvas cannot get (the drawing step that makes it fails), so that one request cannot claim
  // unbounded memory.
  static constexpr int kMaxSide = 4096;

  TBitmap(int width, int height) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  // A new size drops the pixels made for the old one.
  void SetWidth(int width);
  void SetHeight(int height);

  // Makes a fresh colour surface of the current size and answers its canvas; its pixels are
  // undefined until painted (drawing paints all of them first). Raises rtl::Exception when the size
  // is negative or above kMaxSide, or when the surface cannot be had.
  Canvas& MakeColourBitmap();

  // The canvas made by MakeColourBitmap, or nullptr before.
  Canvas* GetCanvas() { return canvas_.get(); }
  const Canvas* GetCanvas() const { return canvas_.get(); }

 private:
  int width_;
  int height_;
  std::unique_ptr<Canvas> canvas_;
};
