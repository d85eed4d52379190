// The chart's work budget in process: charts larger than the graph page's still fit, a chart
// that fails in an earlier step on its own keeps that step, and counting changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"

namespace {

Tgraphmodule ChartOf(const std::string& text) {
  Tgraphmodule chart;
  std::string imageFile;
  plotserve::ReadChartRequest(text, chart, imageFile, [](const std::string&) {});
  return chart;
}

// `series` series of `points` points along a gentle wave, as measured data runs.
std::string Series(int series, int points, int lineWidth) {
  std::string text = "xmin=0&xmax=" + std::to_string(points) + "&ymin=0&ymax=10&xgcount=10" +
                     "&ygcount=10&counts=" + std::to_string(series);
  for (int s = 1; s <= series; ++s) {
    const std::string key = "&s" + std::to_string(s);
    text += key + ".lthkn=" + std::to_string(lineWidth) + key + ".data=";
    for (int i = 0; i < points; ++i) {
      text += std::to_string(i) + "," + std::to_string(5 + (i * 7 + s) % 5 * 0.3) + ";";
    }
  }
  return text;
}

TEST(ChartBudgetTest, LargerChartsThanTheGraphPagesFit) {
  const std::string texts[] = {
      Series(5, 1000, 2) + "&gsize=1000,750",
      Series(5, 200, 1) + "&gsize=2000,2000&gtitle=Trend&xtitle=Date&ytitle=mmol/L",
      Series(20, 500, 1) + "&gsize=1200,900&font=DejaVu Sans",
      Series(100, 100, 1),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(text.size() - 60));
    Tgraphmodule chart = ChartOf(text);
    const plotserve::ChartWork work = plotserve::CountChartWork(chart, text.size());
    EXPECT_EQ(work.failingStep, 0) << work.total;
    EXPECT_EQ(plotserve::StepOverBudget(chart, text.size()), 0);
    EXPECT_EQ(chart.DrawGraph(), 0);
  }
}

// Charts whose drawing took several times the limit while their old count stayed under it: wide
// segments are counted by the rows and pixels they cover on the bitmap, so each is refused in
// the series step.
TEST(ChartBudgetTest, WideSegmentsAcrossTallBitmapsAreCountedByWhatTheyCover) {
  // One series in a pen of `width` pixels zig-zagging between +-1e6 (far beyond the bitmap,
  // cut there) on a `size` bitmap, `points` points.
  const auto zigZag = [](const std::string& size, int width, int points) {
    std::string text = "gsize=" + size + "&xmin=0&xmax=10&ymin=0&ymax=10&counts=1&s1.showdot=no" +
                       "&s1.lthkn=" + std::to_string(width) + "&s1.data=";
    for (int i = 0; i < points; ++i) {
      text += std::to_string(10.0 * i / (points - 1)) + (i % 2 ? ",1e6;" : ",-1e6;");
    }
    text.pop_back();
    return text;
  };
  const std::string texts[] = {
      zigZag("256,4096", 3, 5345),  // 163 to 171 ms of CPU
      zigZag("256,4096", 2, 5345),
      zigZag("256,4096", 5, 4000),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    const Tgraphmodule chart = ChartOf(text);
    const plotserve::ChartWork work = plotserve::CountChartWork(chart, text.size());
    EXPECT_GT(work.total, plotserve::kChartWorkLimit);
    EXPECT_EQ(work.failingStep, 9);
  }
}

// A wide segment that slants costs Cairo 20 to 50 ns for every row of the bitmap it crosses,
// whatever its length and width: one narrow segment from the bottom-left to the top-right of the
// plot counts at least 50 a row, on every bitmap shape.
TEST(ChartBudgetTest, SlantedWideSegmentsCountTheRowsTheyCross) {
  struct Case {
    int width;
    int height;
    int pen;
  };
  const Case cases[] = {{256, 4096, 2}, {256, 4096, 3}, {575, 430, 2}, {4096, 256, 2}};
  for (const Case& c : cases) {
    const std::string text =
        "gsize=" + std::to_string(c.width) + "," + std::to_string(c.height) +
        "&xmin=0&xmax=10&ymin=0&ymax=10&counts=1&s1.showdot=no&s1.lthkn=" + std::to_string(c.pen) +
        "&s1.data=0,0;10,10";
    SCOPED_TRACE(text);
    const plotserve::ChartWork work = plotserve::CountChartWork(ChartOf(text), text.size());
    // The plot area is the bitmap less a tenth on each side.
    const double rowsCrossed = c.height - 2 * (c.height / 10);
    EXPECT_GE(work.byStep[9], 50 * rowsCrossed);
  }
}

// The graph page's own charts (575 x 430, the data series and four reference lines, a hundred
// results) stay well inside the budget.
TEST(ChartBudgetTest, GraphPageChartsUseLittleOfTheBudget) {
  std::string data;
  for (int i = 0; i < 100; ++i) {
    data += std::to_string(38353 + i * 3.65) + "," + std::to_string(3.6 + (i * 7 % 13) * 0.12) +
            (i + 1 < 100 ? ";" : "");
  }
  const std::string text =
      "xisdate=yes&xgcount=5&ygcount=5&xtitle=Date&xmin=38353&xmax=38718&ymin=3.1&ymax=5.7"
      "&counts=5&s2.cval=3.5&s2.lthkn=1&s3.cval=5.1&s3.lthkn=1&s4.cval=3.2&s4.lthkn=2"
      "&s5.cval=5.6&s5.lthkn=2&ytitle=Potassium mmol/L&s1.lthkn=2&s1.data=" +
      data;
  const plotserve::ChartWork work = plotserve::CountChartWork(ChartOf(text), text.size());
  EXPECT_LT(work.total, plotserve::kChartWorkLimit / 10);
}

TEST(ChartBudgetTest, ChartsThatFailOnTheirOwnKeepTheirStep) {
  // No X range: drawing stops in step 5, so the heavy series behind it count nothing.
  Tgraphmodule chart = ChartOf(Series(100, 2000, 255) + "&xmax=0");
  EXPECT_EQ(plotserve::StepOverBudget(chart, 1000), 0);
  EXPECT_EQ(chart.DrawGraph(), 5);
}

TEST(ChartBudgetTest, CountingLeavesTheChartAsItWas) {
  Tgraphmodule chart = ChartOf(Series(3, 50, 2) + "&gsize=800,600");
  const plotserve::ChartWork work = plotserve::CountChartWork(chart, 0);
  EXPECT_GT(work.total, 0);
  EXPECT_EQ(chart.PlotWidth, 461);  // the plot area of 575 x 430, until drawing places it anew
  EXPECT_EQ(chart.XAxis.GridStep, 0);
  EXPECT_EQ(chart.Bitmap.GetCanvas(), nullptr);
}

}  // namespace
