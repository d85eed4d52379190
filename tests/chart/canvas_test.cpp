// The canvas conventions the chart's geometry relies on: rectangles without their right column
// and bottom row, lines without their end point, texts on an opaque box.
#include <gtest/gtest.h>

#include "chart/canvas.h"

namespace {

constexpr TColor kBlue = MakeColor(0, 0, 255);
constexpr TColor kGreen = MakeColor(0, 128, 0);

// The surface starts black; (3, 2) is the last pixel of a 4 by 3 canvas.
TEST(CanvasTest, NewSurfaceIsBlack) {
  Canvas canvas(4, 3);
  EXPECT_EQ(canvas.PixelAt(0, 0), clBlack);
  EXPECT_EQ(canvas.PixelAt(3, 2), clBlack);
}

TEST(CanvasTest, RectangleLeavesItsRightColumnAndBottomRowUnpainted) {
  Canvas canvas(20, 20);
  canvas.PenColor = kBlue;
  canvas.BrushColor = kGreen;
  // Corners (5,5) and (10,9) paint columns 5 to 9 and rows 5 to 8: a one-pixel pen border around a
  // brush fill.
  canvas.Rectangle(5, 5, 10, 9);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 5 && x < 10 && y >= 5 && y < 9;
      const bool border = inside && (x == 5 || x == 9 || y == 5 || y == 8);
      const TColor expected = !inside ? clBlack : border ? kBlue : kGreen;
      ASSERT_EQ(canvas.PixelAt(x, y), expected) << x << "," << y;
    }
  }
}

TEST(CanvasTest, RectangleCornersInAnyOrderGiveTheSameRectangle) {
  Canvas a(20, 20);
  Canvas b(20, 20);
  a.PenColor = b.PenColor = kBlue;
  a.Rectangle(3, 4, 8, 9);
  // Swapped corners give the same pixels, so the canvas orders the corners before painting.
  b.Rectangle(8, 9, 3, 4);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(a.PixelAt(x, y), b.PixelAt(x, y)) << x << "," << y;
    }
  }
}

struct LineCase {
  int x0, y0, x1, y1;
};

TEST(CanvasTest, LineToPaintsEveryPixelButItsEndPoint) {
  const LineCase cases[] = {
      {2, 5, 12, 5},  {12, 5, 2, 5}, {5, 2, 5, 12}, {5, 12, 5, 2}, {2, 2, 12, 12},
      {12, 12, 2, 2}, {2, 3, 14, 8}, {14, 8, 2, 3}, {3, 2, 8, 14},
  };
  for (const LineCase& c : cases) {
    Canvas canvas(20, 20);
    canvas.PenColor = kBlue;
    canvas.MoveTo(c.x0, c.y0);
    // The start pixel is painted and the end pixel is not; for example, (2,3) to (14,8) paints 12
    // pixels, one per step along x.
    canvas.LineTo(c.x1, c.y1);
    EXPECT_EQ(canvas.PixelAt(c.x0, c.y0), kBlue);
    EXPECT_EQ(canvas.PixelAt(c.x1, c.y1), clBlack);
    int painted = 0;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        painted += canvas.PixelAt(x, y) == kBlue ? 1 : 0;
      }
    }
    // One pixel per step along the longer axis.
    EXPECT_EQ(painted, std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0)))
        << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
}

TEST(CanvasTest, LinesFarOutsideTheSurfaceAreClippedNotLost) {
  Canvas canvas(20, 20);
  canvas.PenColor = kBlue;
  // Coordinates far beyond int range are clipped to the surface, so the line still covers all 20
  // columns of row 10.
  canvas.MoveTo(-1000000000000LL, 10);
  canvas.LineTo(1000000000000LL, 10);
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(canvas.PixelAt(x, 10), kBlue) << x;
  }
  // With a pen 3 pixels wide, the clipped vertical line still reaches both the top and the bottom
  // row.
  canvas.PenWidth = 3;
  canvas.MoveTo(5, -1000000000000LL);
  canvas.LineTo(5, 1000000000000LL);
  EXPECT_EQ(canvas.PixelAt(5, 0), kBlue);
  EXPECT_EQ(canvas.PixelAt(5, 19), kBlue);
}

TEST(CanvasTest, TextIsWrittenOnAnOpaqueBoxOfItsExtent) {
  Canvas canvas(200, 60);
  canvas.SetFont("Courier New", 10, clBlack);
  // 10 points at 96 pixels per inch is 13.33 pixels, taken as 13.
  EXPECT_EQ(canvas.FontHeight(), 13);
  const int width = canvas.TextWidth("12.00");
  const int height = canvas.TextHeight("12.00");
  // A monospaced face: every character advances equally.
  EXPECT_EQ(width, 5 * canvas.TextWidth("0"));
  EXPECT_GT(width, 0);
  EXPECT_GE(height, 13);
  canvas.BrushColor = kGreen;
  // Text is drawn from its top-left corner (10,20) over a box of its width and height filled with
  // the brush; every pixel outside the box stays black.
  canvas.TextOut(10, 20, "12.00");
  int ink = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 200; ++x) {
      const bool inBox = x >= 10 && x < 10 + width && y >= 20 && y < 20 + height;
      const TColor pixel = canvas.PixelAt(x, y);
      if (!inBox) {
        ASSERT_EQ(pixel, clBlack) << x << "," << y;
      } else {
        ASSERT_TRUE(pixel == kGreen || pixel == clBlack) << x << "," << y;
        // Black pixels inside the box are glyph ink in the font colour; more than 20 of them show
        // that text was actually drawn.
        ink += pixel == clBlack ? 1 : 0;
      }
    }
  }
  EXPECT_GT(ink, 20);
}

TEST(CanvasTest, FontSizesArePointsAtNinetySixPixelsPerInch) {
  Canvas canvas(10, 10);
  // Points times 96/72, rounded to the nearest pixel: 8 gives 10.67 so 11, 9 gives 12, and 14
  // gives 18.67 so 19.
  const std::pair<int, int> sizes[] = {{8, 11}, {9, 12}, {10, 13}, {14, 19}};
  for (const auto& [points, pixels] : sizes) {
    canvas.SetFont("Courier New", points, clBlack);
    EXPECT_EQ(canvas.FontHeight(), pixels) << points;
  }
}

}  // namespace
