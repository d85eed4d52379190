// Counting a chart's work before it is drawn. The counts follow what drawing does (see
// ktchart_draw.cpp and canvas.cpp): each weight is the CPU one unit of that work took, rounded
// up, measured with bench/chart/chart_cost_bench in a release build.
#include "chart/chart_budget.h"

#include <algorithm>
#include <cmath>

#include "chart/segment_clip.h"

namespace plotserve {
namespace {

// Making the chart, its fixed texts and labels, the log lines of the request: 0.15 ms.
constexpr double kUnitsPerChart = 300'000;

// Painting and JPEG-encoding one pixel takes 2.5 to 3 ns (the encoding is nine tenths of it),
// on pixel memory an earlier chart already used (chart/pixel_memory.h keeps it); memory fresh
// from the kernel in 4 KiB pages cost 15 to 30 ns a pixel more. The weight is 6 so that the
// budget never admits a bitmap above about 8 million pixels (32 MiB), two of which the kept
// memory holds.
constexpr double kUnitsPerPixel = 6;

// Each character of a title is logged, measured and walked through (the Y title character by
// character): 76 ns a character, up to 90 ns for a chart title of 370,000 characters besides
// its reading.
constexpr double kUnitsPerTitleCharacter = 120;

// A face other than the default one is looked up through fontconfig and its glyphs rendered
// at each of the chart's font sizes the first time it is asked for (3.5 ms), and then kept
// with a few others; a stream of new names pays this every time, so every other face is
// counted as new. A long name costs fontconfig about 30 ns a character more, and through the web
// server, where its copies are fresh memory, up to 100 ns more than its bytes as text.
constexpr double kUnitsPerOtherFace = 4'000'000;
constexpr double kUnitsPerFaceNameCharacter = 100;
constexpr const char* kDefaultFace = "Courier New";

// One grid line with its tick and label: 2.3 µs, up to 5.6 µs for labels of many decimals;
// its line costs as a one-pixel line besides.
constexpr double kUnitsPerGridLine = 6'000;

// Moving a line on to the next row of the bitmap lands on another cache line, on bitmaps whose
// rows are a power of two apart (256 pixels wide, say) on the same few cache sets, and on wide
// bitmaps on another memory page: a step down cost 5.5 ns on a 256-pixel-wide bitmap, 1.8 ns on
// a 1,448-pixel-wide one and 15 ns on a 4,096-pixel-wide one. Each row a line moves to counts
// 6, and 3 more for every 1,000 pixels of the bitmap's width.
constexpr double kUnitsPerRowStep = 6;
constexpr double kUnitsPerRowStepPerThousandColumns = 3;

// A one-pixel line: a fixed part, 2 for each pixel step along its longer side and a row step
// for each row it moves to, counted on the part of the line that lies on the bitmap.
constexpr double kUnitsPerThinLine = 100;
constexpr double kUnitsPerThinLineStep = 2;

// A line wider than one pixel is stroked by Cairo with round ends, cut first to the bitmap and
// a margin of its width. Its work is a fixed part (more for a wide pen, whose round ends have
// more corners), a part for every row of the bitmap its outline covers and a part for every
// pixel it covers, its round ends included, all counted on the part that lies on the bitmap.
// A row is a row step where the line runs straight down; where it slants, however slightly,
// Cairo works out the coverage of the cells along each slanted edge in sub-rows, 20 to 50 ns
// a row (a two-pixel line from corner to corner of a 256 x 4,096 bitmap took 33 to 66 us). A
// three-pixel zig-zag down a tall bitmap is nearly all rows, a wide horizontal line nearly all
// pixels (0.2 to 0.8 ns each).
constexpr double kUnitsPerWideLine = 5'000;
constexpr double kUnitsPerWideLinePenPixel = 150;
constexpr double kUnitsPerWideLineSlantedRow = 50;
constexpr double kUnitsPerWideLinePixel = 0.8;

// A point of a series: read and skipped when outside the X range, placed and joined when in
// it (0.3 µs with its share of the reading).
constexpr double kUnitsPerPoint = 50;
constexpr double kUnitsPerDrawnPoint = 400;

// A dot is a filled square of side 2 x DotSize + 1, cut to the bitmap: 0.06 to 0.1 ns a
// pixel for a grey, more for a colour.
constexpr double kUnitsPerDot = 200;
constexpr double kUnitsPerDotPixel = 0.2;

// Coordinates whose truncation drawing refuses (it fails its step there).
constexpr long double kCoordinateLimit = 9.2e18L;

bool Drawable(long double value) {
  return value > -kCoordinateLimit && value < kCoordinateLimit;
}

// The number of grid lines drawing will draw for an axis, after its CalcStep; -1 when the
// axis's grid step fails (a zero or endless range), so that nothing behind it is drawn.
long double GridLines(const T_axis& axis) {
  const double range = axis.Max - axis.Min;
  if (!std::isfinite(range) || range == 0) {
    return -1;
  }
  long double count = axis.GridCount;
  if (axis.GridStep != 0) {
    count = std::trunc(range / axis.GridStep);
  }
  // More lines than drawing allows fail the step before any is drawn.
  return count > Tgraphmodule::kMaxGridCount ? 0 : std::max<long double>(count, 0);
}

class Counter {
 public:
  Counter(const Tgraphmodule& chart, std::size_t requestBytes)
      : chart_(chart),
        width_(std::max(chart.Bitmap.Width(), 0)),
        height_(std::max(chart.Bitmap.Height(), 0)) {
    // The plot area as drawing places it for the bitmap's size.
    const int left = width_ / 10;
    const int top = height_ / 10;
    plotLeft_ = left;
    plotTop_ = top;
    plotRight_ = width_ - left;
    plotBottom_ = height_ - top;
    work_.byStep[1] = RequestUnits(requestBytes);
  }

  ChartWork Count() {
    const double pixels = static_cast<double>(width_) * height_;
    Add(1, kUnitsPerChart + kUnitsPerPixel * pixels + Title(chart_.Title));
    if (chart_.FontName != kDefaultFace) {
      Add(1, kUnitsPerOtherFace + kUnitsPerFaceNameCharacter * chart_.FontName.size());
    }
    Add(3, Title(chart_.XAxis.Title));
    const long double xLines = GridLines(chart_.XAxis);
    Add(5, Grid(xLines, plotBottom_ - plotTop_ + 5, true));
    if (xLines < 0) {
      return Finish();
    }
    Add(6, Title(chart_.YAxis.Title));
    const long double yLines = GridLines(chart_.YAxis);
    Add(8, Grid(yLines, plotRight_ - plotLeft_ + 5, false));
    if (yLines < 0) {
      return Finish();
    }
    for (const T_Series& series : chart_.Series) {
      if (!Series(series) || Over()) {
        break;
      }
    }
    return Finish();
  }

 private:
  static double Title(const std::string& text) {
    return kUnitsPerTitleCharacter * static_cast<double>(text.size());
  }

  // The count of one row a line moves down on this bitmap.
  double RowStep() const {
    return kUnitsPerRowStep + kUnitsPerRowStepPerThousandColumns * width_ / 1000.0;
  }

  // `lines` one-pixel grid lines of `length` pixels, running down the bitmap (X grid) or
  // across it (Y grid).
  double Grid(long double lines, long double length, bool down) const {
    if (lines <= 0) {
      return 0;
    }
    const long double rows = down ? length : 0;
    return static_cast<double>(lines * (kUnitsPerGridLine + kUnitsPerThinLine +
                                        kUnitsPerThinLineStep * length + RowStep() * rows));
  }

  void Add(int step, double units) { work_.byStep[static_cast<std::size_t>(step)] += units; }

  bool Over() const {
    double total = 0;
    for (const double units : work_.byStep) {
      total += units;
    }
    return total > kChartWorkLimit;
  }

  ChartWork Finish() {
    double total = 0;
    for (std::size_t step = 1; step < work_.byStep.size(); ++step) {
      total += work_.byStep[step];
      if (work_.failingStep == 0 && total > kChartWorkLimit) {
        work_.failingStep = static_cast<std::uint8_t>(step);
      }
    }
    work_.total = total;
    return work_;
  }

  double Line(int penWidth, long double x0, long double y0, long double x1, long double y1) const {
    if (penWidth <= 1) {
      if (!ClipSegment(x0, y0, x1, y1, 0, 0, width_, height_)) {
        return kUnitsPerThinLine;
      }
      const long double dx = std::fabs(x1 - x0);
      const long double dy = std::fabs(y1 - y0);
      return static_cast<double>(kUnitsPerThinLine + kUnitsPerThinLineStep * std::max(dx, dy) +
                                 RowStep() * dy);
    }
    const long double fixed = kUnitsPerWideLine + kUnitsPerWideLinePenPixel * penWidth;
    // The part of the segment whose stroke can touch the bitmap: cut to the bitmap grown by
    // half the pen on every side.
    const long double reach = penWidth / 2.0L + 1;
    if (!ClipSegment(x0, y0, x1, y1, -reach, -reach, width_ + reach, height_ + reach)) {
      return static_cast<double>(fixed);
    }
    const long double dx = std::fabs(x1 - x0);
    const long double dy = std::fabs(y1 - y0);
    const long double rows = std::min<long double>(dy + penWidth, height_);
    // Drawing places both ends on whole pixels: a line that is not straight down moves at
    // least a pixel across.
    const long double rowUnits = RowStep() + (dx >= 1 ? kUnitsPerWideLineSlantedRow : 0);
    const long double area = std::min<long double>(
        std::hypot(dx, dy) * penWidth + static_cast<long double>(penWidth) * penWidth,
        static_cast<long double>(width_) * height_);
    return static_cast<double>(fixed + rowUnits * rows + kUnitsPerWideLinePixel * area);
  }

  double Dot(int dotSize) const {
    const double side = 2.0 * dotSize + 1;
    const double area =
        std::min(side, static_cast<double>(width_)) * std::min(side, static_cast<double>(height_));
    return kUnitsPerDot + kUnitsPerDotPixel * area;
  }

  // Adds the work of one series to step 9; false when drawing it fails (and drawing stops).
  bool Series(const T_Series& series) {
    const T_axis& x = chart_.XAxis;
    const T_axis& y = chart_.YAxis;
    const long double yScale = (plotBottom_ - plotTop_) / static_cast<long double>(y.Max - y.Min);
    const long double xScale = (plotRight_ - plotLeft_) / static_cast<long double>(x.Max - x.Min);
    const int penWidth = series.LineWidth;
    if (series.ConstValue > y.Min) {
      const long double cy = plotBottom_ - (series.ConstValue - y.Min) * yScale;
      if (!Drawable(cy)) {
        return false;
      }
      Add(9, Line(penWidth, plotLeft_, cy, plotRight_, cy));
      return true;
    }
    if (series.Points.empty()) {
      return true;
    }
    if (series.ShowDots && series.Points.front().X >= x.Min) {
      Add(9, Dot(series.DotSize));
    }
    const double dot = series.ShowDots ? Dot(series.DotSize) : 0;
    bool drawnAny = false;
    long double lastX = 0;
    long double lastY = 0;
    double units = 0;
    for (const T_DataPoint& point : series.Points) {
      units += kUnitsPerPoint;
      if (!(point.X >= x.Min && point.X <= x.Max)) {
        continue;
      }
      const long double px = std::trunc((point.X - x.Min) * xScale + plotLeft_);
      const long double py = std::trunc(plotBottom_ - (point.Y - y.Min) * yScale);
      if (!Drawable(px) || !Drawable(py)) {
        Add(9, units);
        return false;
      }
      units += kUnitsPerDrawnPoint + dot;
      if (drawnAny && (px != lastX || py != lastY)) {
        units += Line(penWidth, lastX, lastY, px, py);
      }
      drawnAny = true;
      lastX = px;
      lastY = py;
      // A series far over the limit need not be counted to its end.
      if (units > kChartWorkLimit) {
        break;
      }
    }
    Add(9, units);
    return true;
  }

  const Tgraphmodule& chart_;
  int width_;
  int height_;
  long double plotLeft_ = 0;
  long double plotTop_ = 0;
  long double plotRight_ = 0;
  long double plotBottom_ = 0;
  ChartWork work_;
};

}  // namespace

ChartWork CountChartWork(const Tgraphmodule& chart, std::size_t requestBytes) {
  return Counter(chart, requestBytes).Count();
}

std::uint8_t StepOverBudget(const Tgraphmodule& chart, std::size_t requestBytes) {
  return CountChartWork(chart, requestBytes).failingStep;
}

}  // namespace plotserve
