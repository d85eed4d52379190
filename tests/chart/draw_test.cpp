// Drawing a chart: pixel checks on the bitmap for the axes, grid lines, ticks, labels, constant
// lines, dots and segments, and the steps that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "chart/axis_label.h"
#include "chart/ktchart.h"
#include "platform/rtl/datetime.h"

namespace {

constexpr TColor kBlue = MakeColor(0, 0, 255);
constexpr TColor kSilver = MakeColor(192, 192, 192);

// A default chart with both axes from 0 to 10.
Tgraphmodule TenByTen(std::int32_t gridCount) {
  Tgraphmodule chart;
  chart.XAxis.Max = 10;
  chart.YAxis.Max = 10;
  chart.XAxis.GridCount = gridCount;
  chart.YAxis.GridCount = gridCount;
  return chart;
}

Canvas& CanvasOf(Tgraphmodule& chart) {
  Canvas* canvas = chart.Bitmap.GetCanvas();
  EXPECT_NE(canvas, nullptr);
  return *canvas;
}

bool ColumnHas(Canvas& canvas, int x, int y0, int y1, TColor color) {
  for (int y = y0; y < y1; ++y) {
    if (canvas.PixelAt(x, y) == color) {
      return true;
    }
  }
  return false;
}

TEST(ChartDrawTest, XGridLinesFallOnTruncatedAccumulatedOffsets) {
  Tgraphmodule chart = TenByTen(5);
  chart.XAxis.GridColor = kBlue;
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  const int gridXs[] = {149, 241, 333, 425, 518};
  for (const int x : gridXs) {
    // The grid line runs from the plot area's top row (which the top Y grid line paints over
    // later) down to, not including, its bottom row.
    EXPECT_EQ(canvas.PixelAt(x, 44), kBlue) << x;
    EXPECT_EQ(canvas.PixelAt(x, 200), kBlue) << x;
    EXPECT_EQ(canvas.PixelAt(x, 386), kBlue) << x;
    EXPECT_NE(canvas.PixelAt(x - 1, 200), kBlue) << x;
    EXPECT_NE(canvas.PixelAt(x + 1, 200), kBlue) << x;
    // A black tick of five pixels below the plot area.
    for (int y = 387; y < 392; ++y) {
      EXPECT_EQ(canvas.PixelAt(x, y), clBlack) << x << "," << y;
    }
  }
  int blueColumns = 0;
  for (int x = 0; x < 575; ++x) {
    blueColumns += canvas.PixelAt(x, 200) == kBlue ? 1 : 0;
  }
  EXPECT_EQ(blueColumns, 5);
}

TEST(ChartDrawTest, YGridLinesRunFromTheRightEdgeToTheLeftEdge) {
  Tgraphmodule chart = TenByTen(5);
  chart.YAxis.GridColor = kBlue;
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  // 387 - k * 68.8, truncated.
  const int gridYs[] = {318, 249, 180, 111, 43};
  for (const int y : gridYs) {
    EXPECT_EQ(canvas.PixelAt(518, y), kBlue) << y;
    EXPECT_EQ(canvas.PixelAt(300, y), kBlue) << y;
    EXPECT_EQ(canvas.PixelAt(58, y), kBlue) << y;
    // Its end point at the left edge stays; the tick goes on from there to x = 53.
    for (int x = 53; x <= 57; ++x) {
      EXPECT_EQ(canvas.PixelAt(x, y), clBlack) << x << "," << y;
    }
  }
}

TEST(ChartDrawTest, FrameBackgroundAndPlotArea) {
  Tgraphmodule chart = TenByTen(0);
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  // A one-pixel black frame around the silver picture; its right column and bottom row lie
  // outside the bitmap.
  EXPECT_EQ(canvas.PixelAt(0, 100), clBlack);
  EXPECT_EQ(canvas.PixelAt(100, 0), clBlack);
  EXPECT_EQ(canvas.PixelAt(574, 100), clBlack);
  EXPECT_EQ(canvas.PixelAt(100, 429), clBlack);
  EXPECT_EQ(canvas.PixelAt(540, 100), kSilver);
  // The plot area from (57, 43) to (518, 387): frame on 57 and 517, 43 and 386.
  EXPECT_EQ(canvas.PixelAt(57, 200), clBlack);
  EXPECT_EQ(canvas.PixelAt(517, 200), clBlack);
  EXPECT_EQ(canvas.PixelAt(518, 200), kSilver);
  EXPECT_EQ(canvas.PixelAt(300, 43), clBlack);
  EXPECT_EQ(canvas.PixelAt(300, 386), clBlack);
  EXPECT_EQ(canvas.PixelAt(300, 387), kSilver);
  EXPECT_EQ(canvas.PixelAt(300, 200), clWhite);
  // With a grid count of 0 there is no grid line and no tick.
  EXPECT_EQ(canvas.PixelAt(149, 389), kSilver);
}

// Whether the chart shows exactly `text` with its box's top-left corner at (x, y): the same text
// written alone on a fresh canvas gives the same pixels over the whole box.
bool ShowsTextAt(Canvas& chart, std::int64_t x, std::int64_t y, const std::string& text, int points,
                 TColor color, TColor background, int rows = 1000) {
  Canvas reference(chart.Width(), chart.Height());
  reference.SetFont("Courier New", points, color);
  reference.BrushColor = background;
  reference.TextOut(x, y, text);
  const int width = reference.TextWidth(text);
  const int height = std::min(rows, reference.TextHeight(text));
  for (int py = static_cast<int>(y); py < y + height; ++py) {
    for (int px = static_cast<int>(x); px < x + width; ++px) {
      if (chart.PixelAt(px, py) != reference.PixelAt(px, py)) {
        return false;
      }
    }
  }
  return width > 0;
}

TEST(ChartDrawTest, XLabelsStandUnderTheGridLinesAndTheMinimumFivePixelsLower) {
  Tgraphmodule chart = TenByTen(5);
  chart.XAxis.TextColor = kBlue;
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  canvas.SetFont("Courier New", 10, clBlack);
  // The minimum label 0.00 at x = Trunc(57 - tw * 0.5), y = 392 + 5.
  const int minWidth = canvas.TextWidth("0.00");
  EXPECT_TRUE(
      ShowsTextAt(canvas, static_cast<int>(57 - minWidth * 0.5), 397, "0.00", 10, kBlue, kSilver));
  // The grid labels centred under x = 57 + k * 92.2, at y = 392.
  const char* const labels[] = {"2.00", "4.00", "6.00", "8.00", "10.00"};
  double offset = 0;
  for (const char* label : labels) {
    offset += 92.2;
    const int width = canvas.TextWidth(label);
    const auto x = static_cast<std::int64_t>(57 + offset - width * 0.5);
    EXPECT_TRUE(ShowsTextAt(canvas, x, 392, label, 10, kBlue, kSilver)) << label;
    EXPECT_FALSE(ShowsTextAt(canvas, x + 1, 392, label, 10, kBlue, kSilver)) << label;
  }
}

TEST(ChartDrawTest, DateLabelsUseSmallerFonts) {
  Tgraphmodule chart;
  chart.XAxis.IsDate = true;
  chart.XAxis.Min = rtl::EncodeDate(2004, 3, 5);
  chart.XAxis.Max = chart.XAxis.Min + 10;
  chart.XAxis.GridCount = 2;
  chart.YAxis.Max = 1;
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  canvas.SetFont("Courier New", 9, clBlack);
  const int minWidth = canvas.TextWidth("5Mar04");
  EXPECT_TRUE(ShowsTextAt(canvas, static_cast<int>(57 - minWidth * 0.5), 397, "5Mar04", 9, clBlack,
                          kSilver));
  canvas.SetFont("Courier New", 8, clBlack);
  const int width = canvas.TextWidth("10Mar04");
  EXPECT_TRUE(ShowsTextAt(canvas, static_cast<int>(57 + 230.5 - width * 0.5), 392, "10Mar04", 8,
                          clBlack, kSilver));
}

TEST(ChartDrawTest, ConstantLineSpansThePlotAreaWithoutItsEndPixel) {
  Tgraphmodule chart = TenByTen(0);
  chart.Series.resize(1);
  chart.Series[0].ConstValue = 4.5;
  chart.Series[0].Points = {{1, 1}, {9, 9}};
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  const int y = 232;  // Trunc(387 - 4.5 * 34.4)
  for (int x = 57; x <= 517; ++x) {
    ASSERT_EQ(canvas.PixelAt(x, y), clRed) << x;
  }
  EXPECT_NE(canvas.PixelAt(56, y), clRed);
  EXPECT_NE(canvas.PixelAt(518, y), clRed);
  EXPECT_NE(canvas.PixelAt(57, y - 1), clRed);
  EXPECT_NE(canvas.PixelAt(57, y + 1), clRed);
  // Its points are not drawn.
  EXPECT_NE(canvas.PixelAt(104, 352), clBlack);
}

int CountColor(Canvas& canvas, TColor color, int x0, int x1, int y0, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      count += canvas.PixelAt(x, y) == color ? 1 : 0;
    }
  }
  return count;
}

TEST(ChartDrawTest, PointsOutsideTheXRangeAreSkippedAndTheLineJoinsTheirNeighbours) {
  Tgraphmodule chart = TenByTen(0);
  chart.Series.resize(1);
  chart.Series[0].Points = {{1, 1}, {-1, 5}, {9, 9}};
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  // (1, 1) lies at (103.1, 352.6): a 4 x 4 black square from (101, 350) to (104, 353), which
  // the red line then leaves from its centre (103, 352) up to the right.
  for (int y = 350; y <= 353; ++y) {
    for (int x = 101; x <= 104; ++x) {
      const bool onLine = (x == 103 && y == 352) || (x == 104 && y == 351);
      EXPECT_EQ(canvas.PixelAt(x, y), onLine ? clRed : clBlack) << x << "," << y;
    }
  }
  EXPECT_NE(canvas.PixelAt(100, 352), clBlack);
  EXPECT_NE(canvas.PixelAt(102, 354), clBlack);
  // (9, 9) lies at (471.9, 77.4): its square from (469, 75) to (472, 78).
  EXPECT_EQ(canvas.PixelAt(469, 75), clBlack);
  EXPECT_EQ(canvas.PixelAt(472, 78), clBlack);
  EXPECT_NE(canvas.PixelAt(473, 77), clBlack);
  // One straight red segment from (103, 352) to (471, 77): at x = 287 it is half-way.
  EXPECT_TRUE(ColumnHas(canvas, 287, 213, 217, clRed));
  // Nothing goes to the skipped point left of the plot area.
  EXPECT_EQ(CountColor(canvas, clRed, 0, 57, 0, 430), 0);
  // One pixel per column between the two dots.
  EXPECT_EQ(CountColor(canvas, clRed, 200, 300, 0, 430), 100);
}

TEST(ChartDrawTest, FirstPointOutsideTheXRangeGetsNoLineAndADotOnlyOnTheRight) {
  {
    Tgraphmodule chart = TenByTen(0);
    chart.Series.resize(1);
    chart.Series[0].Points = {{-2, 5}};
    ASSERT_EQ(chart.DrawGraph(), 0);
    Canvas& canvas = CanvasOf(chart);
    // px = -35.2: no dot, no line.
    EXPECT_EQ(CountColor(canvas, clRed, 0, 575, 0, 430), 0);
    EXPECT_EQ(CountColor(canvas, clBlack, 58, 517, 44, 386), 0);
  }
  {
    Tgraphmodule chart = TenByTen(0);
    chart.Series.resize(1);
    chart.Series[0].Points = {{11, 5}};
    ASSERT_EQ(chart.DrawGraph(), 0);
    Canvas& canvas = CanvasOf(chart);
    // px = 564.1, py = 215: the dot of the first point, but no line.
    EXPECT_EQ(canvas.PixelAt(563, 214), clBlack);
    EXPECT_EQ(CountColor(canvas, clRed, 0, 575, 0, 430), 0);
  }
}

TEST(ChartDrawTest, DotsOffDrawTheLineAlone) {
  Tgraphmodule chart = TenByTen(0);
  chart.Series.resize(1);
  chart.Series[0].ShowDots = false;
  chart.Series[0].Points = {{1, 1}, {9, 9}};
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  EXPECT_EQ(canvas.PixelAt(103, 352), clRed);
  EXPECT_EQ(CountColor(canvas, clBlack, 58, 517, 44, 386), 0);
}

TEST(ChartDrawTest, ReferenceSeriesWithoutPointsDrawsNothing) {
  Tgraphmodule chart = TenByTen(0);
  chart.Series.resize(1);
  chart.Series[0].ConstValue = 0;  // at the Y minimum: not a constant line
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  EXPECT_EQ(CountColor(canvas, clRed, 0, 575, 0, 430), 0);
  EXPECT_EQ(CountColor(canvas, clBlack, 58, 517, 44, 386), 0);
}

TEST(ChartDrawTest, ZeroXRangeFailsStepFiveAndZeroYRangeStepEight) {
  Tgraphmodule chart;
  EXPECT_EQ(chart.DrawGraph(), 5);
  Tgraphmodule onlyX;
  onlyX.XAxis.Max = 10;
  EXPECT_EQ(onlyX.DrawGraph(), 8);
  // Drawing stopped there; what was drawn stays (the Y title step 6 was reached).
  EXPECT_EQ(CanvasOf(onlyX).PixelAt(300, 200), clWhite);
}

TEST(ChartDrawTest, OtherFailuresEndInTheirStep) {
  Tgraphmodule tooWide = TenByTen(0);
  tooWide.Bitmap.SetWidth(TBitmap::kMaxSide + 1);
  EXPECT_EQ(tooWide.DrawGraph(), 1);
  Tgraphmodule negative = TenByTen(0);
  negative.Bitmap.SetHeight(-1);
  EXPECT_EQ(negative.DrawGraph(), 1);
  Tgraphmodule badDate = TenByTen(0);
  badDate.XAxis.IsDate = true;
  badDate.XAxis.Min = -1e9;
  EXPECT_EQ(badDate.DrawGraph(), 4);
  Tgraphmodule overflow = TenByTen(0);
  overflow.YAxis.Min = -1.7e308;
  overflow.YAxis.Max = 1.7e308;
  EXPECT_EQ(overflow.DrawGraph(), 7);
  Tgraphmodule manyLines = TenByTen(0);
  manyLines.XAxis.GridCount = 2000000000;
  EXPECT_EQ(manyLines.DrawGraph(), 5);
  Tgraphmodule farPoint = TenByTen(0);
  farPoint.Series.resize(1);
  farPoint.Series[0].Points = {{1, 1e300}};
  EXPECT_EQ(farPoint.DrawGraph(), 9);
}

TEST(ChartDrawTest, AnyFontNameDrawsWithTheNearestFace) {
  for (const std::string& name :
       {std::string("Liberation Sans"), std::string("No Such Face"), std::string("Caf\xe9"),
        std::string(""), std::string("a\0b", 3)}) {
    Tgraphmodule chart = TenByTen(5);
    chart.FontName = name;
    chart.Title = "T\xe9st";
    EXPECT_EQ(chart.DrawGraph(), 0) << name;
  }
}

TEST(ChartDrawTest, EmptyBitmapDrawsWithoutFailing) {
  Tgraphmodule chart = TenByTen(5);
  chart.Bitmap.SetWidth(0);
  chart.Bitmap.SetHeight(0);
  EXPECT_EQ(chart.DrawGraph(), 0);
}

TEST(ChartDrawTest, YTitleCharactersStandOneLineApart) {
  Tgraphmodule chart = TenByTen(0);
  chart.YAxis.Title = "KmL";
  chart.YAxis.TextColor = kBlue;
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = CanvasOf(chart);
  canvas.SetFont("Courier New", 10, clBlack);
  ASSERT_EQ(canvas.FontHeight(), 13);
  // Trunc(215 - 1.5 * 13 + j * 13): boxes from y = 208, 221 and 234, each character centred on
  // x = 10. A box is taller than a line, so the next character covers the lower rows of the one
  // above; the first 13 rows of each stay.
  const std::pair<std::string, int> characters[] = {{"K", 208}, {"m", 221}, {"L", 234}};
  for (const auto& [character, y] : characters) {
    const int x = 10 - static_cast<int>(canvas.TextWidth(character) * 0.5);
    EXPECT_TRUE(ShowsTextAt(canvas, x, y, character, 10, kBlue, kSilver, 13)) << character;
    EXPECT_FALSE(ShowsTextAt(canvas, x, y + 1, character, 10, kBlue, kSilver, 13)) << character;
  }
  EXPECT_TRUE(ShowsTextAt(canvas, 10 - canvas.TextWidth("L") / 2, 234, "L", 10, kBlue, kSilver));
}

TEST(ChartDrawTest, LabelTextsFollowTheAxisFormat) {
  T_axis axis;
  EXPECT_EQ(AxisLabel(axis, 2), "2.00");
  EXPECT_EQ(AxisLabel(axis, 0), "0.00");
  axis.NumFormat = rtl::FloatFormat::General;
  EXPECT_EQ(AxisLabel(axis, 0.1), "0.100000000000000006");
  // Fixed down to 0.00001, scientific below.
  axis.Precision = 15;
  EXPECT_EQ(AxisLabel(axis, 0.00005), "0.00005");
  EXPECT_EQ(AxisLabel(axis, -0.000025), "-0.000025");
  EXPECT_EQ(AxisLabel(axis, 0.00001), "0.00001");
  EXPECT_EQ(AxisLabel(axis, 0.0001), "0.0001");
  EXPECT_EQ(AxisLabel(axis, 0.000005), "5E-06");
  EXPECT_EQ(AxisLabel(axis, 0.0000099), "9.9E-06");
  axis.Digits = 4;
  EXPECT_EQ(AxisLabel(axis, 0.00005), "0.00005");
  axis.Digits = 2;
  EXPECT_EQ(AxisLabel(axis, 0), "0");
  axis.Precision = 18;
  axis.NumFormat = rtl::FloatFormat::Number;
  EXPECT_EQ(AxisLabel(axis, 1234567), "1,234,567.00");
  axis.NumFormat = rtl::FloatFormat::Exponent;
  EXPECT_EQ(AxisLabel(axis, 10), "1.00000000000000000E+01");
  axis.IsDate = true;
  EXPECT_EQ(AxisLabel(axis, rtl::EncodeDate(2004, 3, 5)), "5Mar04");
  EXPECT_EQ(AxisLabel(axis, rtl::EncodeDate(2005, 1, 12) + 0.75), "12Jan05");
}

}  // namespace
