// The chart model: defaults, the plot area, the grid step of an axis and colour names.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "chart/ktchart.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

// The bitmap is built in the member initializer, before the body runs, so CalcPlotArea reads its
// real width and height; the axes are then numbered 1 for X and 2 for Y.
Tgraphmodule::Tgraphmodule() : Bitmap(kDefaultWidth, kDefaultHeight) {
  CalcPlotArea();
  XAxis.AxisNo = 1;
  YAxis.AxisNo = 2;
}

void Tgraphmodule::CalcPlotArea() {
  const int width = Bitmap.Width();
  const int height = Bitmap.Height();
  // Integer margins of a tenth on each side: an 800 x 600 bitmap gives PlotLeft 80, PlotTop 60,
  // PlotRight 720, PlotBottom 540, so the plot is 640 x 480.
  PlotLeft = width / 10;
  PlotTop = height / 10;
  PlotRight = width - PlotLeft;
  PlotBottom = height - PlotTop;
  PlotWidth = static_cast<std::int32_t>(PlotRight - PlotLeft);
  PlotHeight = static_cast<std::int32_t>(PlotBottom - PlotTop);
}

// A set GridStep wins over GridCount: Min 0, Max 10 and GridStep 3 give GridCount trunc(3.33) = 3.
// With GridStep 0 and GridCount 4, GridStep becomes 2.5. When both are 0, only Range is updated.
void T_axis::CalcStep() {
  // The platform stops on a floating-point overflow; an infinite range or count is that
  // overflow here.
  Range = Max - Min;
  if (!std::isfinite(Range)) {
    throw rtl::Exception("Floating point overflow");
  }
  if (GridStep != 0) {
    const double count = std::trunc(Range / GridStep);
    // The negated test is also true for NaN, so a NaN count raises instead of reaching the cast to
    // a 32-bit integer.
    if (!(std::fabs(count) <= std::numeric_limits<std::int32_t>::max())) {
      throw rtl::Exception("Floating point overflow");
    }
    GridCount = static_cast<std::int32_t>(count);
  } else if (GridCount != 0) {
    GridStep = Range / GridCount;
  }
}

TColor NameToColor(std::string_view name) {
  // Linear scan over 18 distinct names, so the order of the entries does not affect the result.
  static constexpr std::array<std::pair<std::string_view, TColor>, 18> kNames{{
      {"black", MakeColor(0, 0, 0)},
      {"white", MakeColor(255, 255, 255)},
      {"blue", MakeColor(0, 0, 255)},
      {"red", MakeColor(255, 0, 0)},
      {"green", MakeColor(0, 128, 0)},
      {"yellow", MakeColor(255, 255, 0)},
      {"gray", MakeColor(128, 128, 128)},
      {"ltgray", MakeColor(192, 192, 192)},
      {"dkgray", MakeColor(128, 128, 128)},  // the same as gray, not darker
      {"silver", MakeColor(192, 192, 192)},
      {"purple", MakeColor(128, 0, 128)},
      {"aqua", MakeColor(0, 255, 255)},
      {"navy", MakeColor(0, 0, 128)},
      {"maroon", MakeColor(128, 0, 0)},
      {"lime", MakeColor(0, 255, 0)},
      {"olive", MakeColor(128, 128, 0)},
      {"fuchsia", MakeColor(255, 0, 255)},
      {"teal", MakeColor(0, 128, 128)},
  }};
  // The name is lower-cased and trimmed before the lookup, so "Red" finds "red".
  const std::string key = rtl::Trim(rtl::LowerCase(name));
  for (const auto& [candidate, color] : kNames) {
    if (key == candidate) {
      return color;
    }
  }
  // Any unknown name, including an empty one, gives clBlack rather than an error.
  return clBlack;
}
