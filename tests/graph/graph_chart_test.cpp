// The chart requests of the graph page as the chart extension reads and draws them: the ranges,
// the reference lines and the points arrive as the gateway wrote them, and with the site's
// default keys in front the chart draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"
#include "chart/ktchart.h"
#include "gateway/pages/graph_radios.h"
#include "gateway/slots.h"
#include "tests/graph/graph_reply.h"

namespace {

using graph_test::GraphReply;
using graph_test::ReadChoices;
using graph_test::TestBlock;

// The defaults the demo site puts in front of every chart request: date labels on the X axis
// and grid lines on both axes. (An on/off value holding the letter n switches off, so date
// labels are switched on with "yes", not "on".)
const std::string kSiteDefaults = "xisdate=yes&xgcount=4&ygcount=5&gtitle=Trend";

std::vector<graph_test::Choice> Choices(const std::vector<TestBlock>& tests) {
  TServiceinfo slot;
  slot.FMessage.FReply = GraphReply(tests);
  return ReadChoices(BuildGraphRadios(slot));
}

Tgraphmodule ChartOf(const std::string& request) {
  Tgraphmodule chart;
  std::string imageFile;
  plotserve::ReadChartRequest(request, chart, imageFile, [](const std::string&) {});
  EXPECT_EQ(imageFile, "");
  return chart;
}

TEST(GraphChartTest, ChartReadsTheRangesReferenceLinesAndPointsAsWritten) {
  const auto choices =
      Choices({{"K",
                "Potassium",
                "mmol/L",
                {"3.5", "5.2", "2.5", "6.5"},
                {{"1 Jan 2005", "4.1"}, {"5 Jan 2005", ""}, {"11 Jan 2005 12:00", "4.4"}}}});
  ASSERT_EQ(choices.size(), 1u);
  const Tgraphmodule chart = ChartOf(choices[0].parameters);

  EXPECT_DOUBLE_EQ(chart.XAxis.Min, 38353);
  EXPECT_DOUBLE_EQ(chart.XAxis.Max, 38363.5);
  EXPECT_DOUBLE_EQ(chart.YAxis.Min, 2.1);
  EXPECT_DOUBLE_EQ(chart.YAxis.Max, 6.9);
  EXPECT_EQ(chart.YAxis.Title, "Potassium%20mmol/L");  // the page script puts the blank back

  ASSERT_EQ(chart.Series.size(), 5u);
  const std::vector<T_DataPoint>& points = chart.Series[0].Points;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].X, 38353);
  EXPECT_DOUBLE_EQ(points[0].Y, 4.1);
  EXPECT_DOUBLE_EQ(points[1].X, 38363.5);
  EXPECT_DOUBLE_EQ(points[1].Y, 4.4);

  struct Line {
    double value;
    int width;
    const char* colour;
  };
  const Line lines[] = {{3.5, 1, "yellow"}, {5.2, 1, "yellow"}, {2.5, 2, "red"}, {6.5, 2, "red"}};
  for (std::size_t i = 0; i < 4; ++i) {
    const T_Series& series = chart.Series[i + 1];
    EXPECT_DOUBLE_EQ(series.ConstValue, lines[i].value) << "series " << i + 2;
    EXPECT_EQ(series.LineWidth, lines[i].width) << "series " << i + 2;
    EXPECT_EQ(series.LineColor, NameToColor(lines[i].colour)) << "series " << i + 2;
    // Every reference line lies inside the widened range, so the chart draws it.
    EXPECT_GT(series.ConstValue, chart.YAxis.Min);
    EXPECT_LT(series.ConstValue, chart.YAxis.Max);
  }
}

TEST(GraphChartTest, EveryChoiceDrawsWithTheSiteDefaults) {
  const auto choices =
      Choices({{"K",
                "Potassium",
                "mmol/L",
                {"3.5", "5.2", "2.5", "6.5"},
                {{"3 Mar 2024 08:15", "4.1"}, {"12 Apr 2024", "5.9"}, {"30 May 2024", "4.4"}}},
               {"NA",
                "Sodium",
                "mmol/L",
                {"135", "145", "", ""},
                {{"3 Mar 2024 08:15", "139"}, {"12 Apr 2024", ""}, {"30 May 2024", "141"}}},
               {"TSH", "TSH", "mU/L", {}, {{"3 Mar 2024", "1.8"}, {"12 Apr 2024", "2.1"}}}});
  ASSERT_EQ(choices.size(), 3u);
  for (const auto& choice : choices) {
    Tgraphmodule chart = ChartOf(kSiteDefaults + choice.parameters);
    EXPECT_TRUE(chart.XAxis.IsDate) << choice.code;
    EXPECT_LT(chart.XAxis.Min, chart.XAxis.Max) << choice.code;
    EXPECT_EQ(chart.DrawGraph(), 0) << choice.code;
    EXPECT_EQ(chart.Bitmap.Width(), 575) << choice.code;
    EXPECT_EQ(chart.Bitmap.Height(), 430) << choice.code;
  }
}

// The largest chart the graph page asks for: a test with a hundred values over a year and all
// four reference values, with the demo site's default keys in front. It must stay well inside
// the chart's work budget (a tenth of it), so that no real chart is ever refused.
TEST(GraphChartTest, TheGraphPagesLargestChartFitsTheWorkBudgetAndDraws) {
  TestBlock test{"K", "Potassium", "mmol/L", {"3.5", "5.2", "2.5", "6.5"}, {}};
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 100; ++i) {
    test.points.emplace_back(std::to_string(1 + i % 9 * 3) + " " + months[i / 9] +
                                 " 2024 08:" + std::to_string(10 + i % 50),
                             std::to_string(3.1 + (i * 7 % 31) * 0.1));
  }
  const auto choices = Choices({test});
  ASSERT_EQ(choices.size(), 1u);
  const std::string request =
      "xisdate=yes&xgcount=5&ygcount=5&xtitle=Date&" + choices[0].parameters;
  Tgraphmodule chart = ChartOf(request);
  ASSERT_EQ(chart.Series.size(), 5u);
  EXPECT_EQ(chart.Series[0].Points.size(), 100u);

  const plotserve::ChartWork work = plotserve::CountChartWork(chart, request.size());
  EXPECT_EQ(work.failingStep, 0);
  EXPECT_LT(work.total, plotserve::kChartWorkLimit / 10);
  EXPECT_EQ(plotserve::StepOverBudget(chart, request.size()), 0);
  EXPECT_EQ(chart.DrawGraph(), 0);
}

}  // namespace
