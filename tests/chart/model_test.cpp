// The chart model: defaults of a new chart, the grid step of an axis and colour names.
#include <gtest/gtest.h>

#include <string>

#include "chart/ktchart.h"

namespace {

// On a 575 x 430 bitmap the plot area is a truncated tenth in from each side: 57.5 becomes 57 on
// the left, 43 at the top, then 575 - 57 = 518 on the right and 430 - 43 = 387 at the bottom.
TEST(ChartModelTest, NewChartHasItsDefaults) {
  const Tgraphmodule chart;
  EXPECT_EQ(chart.Bitmap.Width(), 575);
  EXPECT_EQ(chart.Bitmap.Height(), 430);
  EXPECT_EQ(chart.PlotLeft, 57);
  EXPECT_EQ(chart.PlotTop, 43);
  EXPECT_EQ(chart.PlotRight, 518);
  EXPECT_EQ(chart.PlotBottom, 387);
  EXPECT_EQ(chart.PlotWidth, 461);
  EXPECT_EQ(chart.PlotHeight, 344);
  EXPECT_EQ(chart.BackColor, MakeColor(192, 192, 192));
  EXPECT_EQ(chart.GraphColor, MakeColor(255, 255, 255));
  EXPECT_EQ(chart.GridColor, clBlack);
  EXPECT_EQ(chart.TitleColor, clBlack);
  EXPECT_EQ(chart.Title, "");
  EXPECT_EQ(chart.FontName, "Courier New");
  EXPECT_TRUE(chart.ShowGrid);
  // A chart numbers its own two axes 1 and 2, while a lone T_axis keeps 0.
  EXPECT_EQ(chart.XAxis.AxisNo, 1);
  EXPECT_EQ(chart.YAxis.AxisNo, 2);
  EXPECT_TRUE(chart.Series.empty());
  EXPECT_EQ(chart.Legend.Color, clWhite);
  EXPECT_TRUE(chart.Legend.Entries.empty());
}

TEST(ChartModelTest, NewAxisAndSeriesHaveTheirDefaults) {
  const T_axis axis;
  EXPECT_EQ(axis.Min, 0);
  EXPECT_EQ(axis.Max, 0);
  EXPECT_EQ(axis.GridCount, 0);
  EXPECT_EQ(axis.GridStep, 0);
  EXPECT_EQ(axis.GridColor, MakeColor(192, 192, 192));
  EXPECT_EQ(axis.TextColor, clBlack);
  EXPECT_EQ(axis.AxisNo, 0);
  EXPECT_FALSE(axis.IsDate);
  EXPECT_EQ(axis.NumFormat, rtl::FloatFormat::Fixed);
  EXPECT_EQ(axis.Precision, 18);
  EXPECT_EQ(axis.Digits, 2);

  const T_Series series;
  EXPECT_EQ(series.LineColor, MakeColor(255, 0, 0));
  EXPECT_EQ(series.LineWidth, 1);
  EXPECT_EQ(series.DotColor, clBlack);
  EXPECT_EQ(series.ConstValue, -99999999.0);
  EXPECT_TRUE(series.ShowDots);
  EXPECT_EQ(series.DotSize, 2);
  EXPECT_TRUE(series.Points.empty());
}

// The plot area is only recomputed when CalcPlotArea is called after a resize. For 800 x 605: left
// 80, top Trunc(60.5) = 60, right 800 - 80 = 720, bottom 605 - 60 = 545, so the area is 640 wide
// and 485 high.
TEST(ChartModelTest, PlotAreaFollowsTheBitmapSize) {
  Tgraphmodule chart;
  chart.Bitmap.SetWidth(800);
  chart.Bitmap.SetHeight(605);
  chart.CalcPlotArea();
  EXPECT_EQ(chart.PlotLeft, 80);
  EXPECT_EQ(chart.PlotTop, 60);
  EXPECT_EQ(chart.PlotRight, 720);
  EXPECT_EQ(chart.PlotBottom, 545);
  EXPECT_EQ(chart.PlotWidth, 640);
  EXPECT_EQ(chart.PlotHeight, 485);
}

// One set of CalcStep inputs, with the range, count and step expected afterwards.
struct StepCase {
  double min, max;
  std::int32_t gridCount;
  double gridStep;
  double range;
  std::int32_t expectedCount;
  double expectedStep;
};

// Range is max - min. A count gives step = range / count: 10 / 4 = 2.5, 8 / 8 = 1, 10 / -2 = -5.
// With only a step set, count = Trunc(10 / 3) = 3 and the step itself is kept. A zero range gives
// 0 / 4 = 0.
TEST(ChartModelTest, CalcStepRelatesRangeCountAndStep) {
  const StepCase cases[] = {
      {0, 10, 4, 0, 10, 4, 2.5},   // the count gives the step
      {0, 10, 0, 0, 10, 0, 0},     // neither: no grid
      {0, 10, 0, 3, 10, 3, 3},     // a set step gives the count, truncated
      {5, 5, 4, 0, 0, 4, 0},       // no range: step 0, no failure
      {0, 10, -2, 0, 10, -2, -5},  // a negative count gives a negative step
      {-4, 4, 8, 0, 8, 8, 1},
  };
  for (const StepCase& c : cases) {
    T_axis axis;
    axis.Min = c.min;
    axis.Max = c.max;
    axis.GridCount = c.gridCount;
    axis.GridStep = c.gridStep;
    axis.CalcStep();
    EXPECT_EQ(axis.Range, c.range) << c.min << ".." << c.max;
    EXPECT_EQ(axis.GridCount, c.expectedCount) << c.min << ".." << c.max;
    // The step comes from a division, so it is compared with rounding allowed; Range is compared
    // exactly.
    EXPECT_DOUBLE_EQ(axis.GridStep, c.expectedStep) << c.min << ".." << c.max;
  }
}

// "gray" and "dkgray" give the same value, as do "ltgray" and "silver". An unknown spelling, the
// empty string and a hex code all give black, so a wrong name draws in black instead of failing.
TEST(ChartModelTest, NameToColorKnowsTheListAndFallsBackToBlack) {
  const std::pair<std::string, TColor> cases[] = {
      {"black", MakeColor(0, 0, 0)},
      {"white", MakeColor(255, 255, 255)},
      {"blue", MakeColor(0, 0, 255)},
      {"red", MakeColor(255, 0, 0)},
      {"green", MakeColor(0, 128, 0)},
      {"yellow", MakeColor(255, 255, 0)},
      {"gray", MakeColor(128, 128, 128)},
      {"ltgray", MakeColor(192, 192, 192)},
      {"dkgray", MakeColor(128, 128, 128)},
      {"silver", MakeColor(192, 192, 192)},
      {"purple", MakeColor(128, 0, 128)},
      {"aqua", MakeColor(0, 255, 255)},
      {"navy", MakeColor(0, 0, 128)},
      {"maroon", MakeColor(128, 0, 0)},
      {"lime", MakeColor(0, 255, 0)},
      {"olive", MakeColor(128, 128, 0)},
      {"fuchsia", MakeColor(255, 0, 255)},
      {"teal", MakeColor(0, 128, 128)},
      // Letter case and blanks or control characters around the name do not matter.
      {"SILVER", MakeColor(192, 192, 192)},
      {" Silver\t", MakeColor(192, 192, 192)},
      {"\r\nnavy ", MakeColor(0, 0, 128)},
      // Anything else is black.
      {"grey", clBlack},
      {"dark gray", clBlack},
      {"", clBlack},
      {"#C0C0C0", clBlack},
      {"sil ver", clBlack},
      {"silver2", clBlack},
  };
  for (const auto& [name, color] : cases) {
    // The name is printed in quotes so that surrounding blanks show in a failure message.
    EXPECT_EQ(NameToColor(name), color) << "'" << name << "'";
  }
}

// Red sits in the lowest byte, then green, then blue: MakeColor(1, 2, 3) = 3 * 65536 + 2 * 256 +
// 1.
TEST(ChartModelTest, ColourValuesHoldRedInTheLowestByte) {
  EXPECT_EQ(MakeColor(1, 2, 3), 0x030201u);
  EXPECT_EQ(RedOf(0x030201u), 1);
  EXPECT_EQ(GreenOf(0x030201u), 2);
  EXPECT_EQ(BlueOf(0x030201u), 3);
}

}  // namespace
