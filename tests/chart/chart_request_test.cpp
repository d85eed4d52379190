// Reading the chart request text: keys, series rules, value forms and the pass-by-pass cutting.
#include <gtest/gtest.h>

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "chart/chart_request.h"
#include "platform/rtl/datetime.h"

namespace {

// What one reading leaves behind: the chart, the image file name, and each line the reader passed
// to its log callback.
struct Read {
  Tgraphmodule chart;
  std::string imageFile;
  std::vector<std::string> log;
};

// Reads `text` into a new chart.
std::unique_ptr<Read> ReadText(const std::string& text) {
  // The log callback holds a reference into this heap-allocated Read, which keeps its address when
  // the pointer is returned.
  auto read = std::make_unique<Read>();
  plotserve::ReadChartRequest(text, read->chart, read->imageFile,
                              [&log = read->log](const std::string& line) { log.push_back(line); });
  return read;
}

struct Case {
  std::string text;
  std::function<void(const Read&)> check;
};

// Reads each case's text into its own new chart and runs that case's check, with the text traced
// on failure.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(*ReadText(c.text));
  }
}

TEST(ChartRequestTest, ChartKeys) {
  RunCases({
      {"gsize=800",
       [](const Read& r) {
         // Only a width is given, so the height keeps its default of 430.
         EXPECT_EQ(r.chart.Bitmap.Width(), 800);
         EXPECT_EQ(r.chart.Bitmap.Height(), 430);
       }},
      {"GSIZE=800,600",
       [](const Read& r) {
         EXPECT_EQ(r.chart.Bitmap.Width(), 800);
         EXPECT_EQ(r.chart.Bitmap.Height(), 600);
       }},
      {"gsize=x,600",
       [](const Read& r) {
         // An unreadable width leaves the size at 575 by 430, and the height of 600 is not applied
         // either.
         EXPECT_EQ(r.chart.Bitmap.Width(), 575);
         EXPECT_EQ(r.chart.Bitmap.Height(), 430);
       }},
      {"gsize=700,y",
       [](const Read& r) {
         // The width is read while the unreadable height falls back to 430.
         EXPECT_EQ(r.chart.Bitmap.Width(), 700);
         EXPECT_EQ(r.chart.Bitmap.Height(), 430);
       }},
      {"imfile=c.jpg", [](const Read& r) { EXPECT_EQ(r.imageFile, "c.jpg"); }},
      {"gtitle=Potassium%20mmol",
       [](const Read& r) {
         EXPECT_EQ(r.chart.Title, "Potassium%20mmol");  // not decoded
         EXPECT_EQ(r.log, std::vector<std::string>{"Graph Title: Potassium%20mmol"});
       }},
      {"gtitle=a=b", [](const Read& r) { EXPECT_EQ(r.chart.Title, "a=b"); }},
      {"gTitle= spaced ", [](const Read& r) { EXPECT_EQ(r.chart.Title, " spaced "); }},
      {" gtitle=x", [](const Read& r) { EXPECT_EQ(r.chart.Title, ""); }},  // blanks stay in keys
      {"tcol=blue&bcol=navy&gcol=Yellow&gridcol=red",
       [](const Read& r) {
         // Colour names are read without regard to case.
         EXPECT_EQ(r.chart.TitleColor, MakeColor(0, 0, 255));
         EXPECT_EQ(r.chart.BackColor, MakeColor(0, 0, 128));
         EXPECT_EQ(r.chart.GraphColor, MakeColor(255, 255, 0));
         EXPECT_EQ(r.chart.GridColor, MakeColor(255, 0, 0));
       }},
      {"bcol=grey", [](const Read& r) { EXPECT_EQ(r.chart.BackColor, clBlack); }},
      {"font=Liberation Sans",
       [](const Read& r) { EXPECT_EQ(r.chart.FontName, "Liberation Sans"); }},
      {"gridshow=no", [](const Read& r) { EXPECT_FALSE(r.chart.ShowGrid); }},
      {"gridshow=yes", [](const Read& r) { EXPECT_TRUE(r.chart.ShowGrid); }},
      {"unknown=1&gtitle=T", [](const Read& r) { EXPECT_EQ(r.chart.Title, "T"); }},
  });
}

TEST(ChartRequestTest, AxisKeys) {
  RunCases({
      {"xtitle=Days&ytitle=mmol/L",
       [](const Read& r) {
         EXPECT_EQ(r.chart.XAxis.Title, "Days");
         EXPECT_EQ(r.chart.YAxis.Title, "mmol/L");
         EXPECT_EQ(r.log, (std::vector<std::string>{"xTitle: Days", "yTitle: mmol/L"}));
       }},
      {"xtcol=red&xgcol=blue&ytcol=lime&ygcol=teal",
       [](const Read& r) {
         EXPECT_EQ(r.chart.XAxis.TextColor, MakeColor(255, 0, 0));
         EXPECT_EQ(r.chart.XAxis.GridColor, MakeColor(0, 0, 255));
         EXPECT_EQ(r.chart.YAxis.TextColor, MakeColor(0, 255, 0));
         EXPECT_EQ(r.chart.YAxis.GridColor, MakeColor(0, 128, 128));
       }},
      {"xgcount=5&ygcount=-3",
       [](const Read& r) {
         // Grid counts are stored as given, even when negative. A later value that is not a whole
         // number, such as 5.5, leaves the earlier count in place.
         EXPECT_EQ(r.chart.XAxis.GridCount, 5);
         EXPECT_EQ(r.chart.YAxis.GridCount, -3);
       }},
      {"xgcount=5&xgcount=5.5", [](const Read& r) { EXPECT_EQ(r.chart.XAxis.GridCount, 5); }},
      {"xmin=1.5&xmax=2e3&ymin=-7&ymax=x",
       [](const Read& r) {
         EXPECT_EQ(r.chart.XAxis.Min, 1.5);
         EXPECT_EQ(r.chart.XAxis.Max, 2000);
         EXPECT_EQ(r.chart.YAxis.Min, -7);
         // An unreadable bound reads as 0.
         EXPECT_EQ(r.chart.YAxis.Max, 0);
       }},
      {"xmin=05-03-2004&xmax=5/03/2004 12:00",
       [](const Read& r) {
         // Dates are read day first, so "05-03-2004" and "5/03/2004" are both 5 March 2004; a time
         // of 12:00 adds half a day.
         EXPECT_EQ(r.chart.XAxis.Min, rtl::EncodeDate(2004, 3, 5));
         EXPECT_EQ(r.chart.XAxis.Max, rtl::EncodeDate(2004, 3, 5) + 0.5);
       }},
      {"xisdate=y&yisdate=on",
       [](const Read& r) {
         EXPECT_TRUE(r.chart.XAxis.IsDate);
         EXPECT_FALSE(r.chart.YAxis.IsDate);  // "on" holds an n
       }},
      {"xdec=4&ydec=z",
       [](const Read& r) {
         EXPECT_EQ(r.chart.XAxis.Digits, 4);
         // An unreadable digit count gives 2.
         EXPECT_EQ(r.chart.YAxis.Digits, 2);
       }},
      {"xformat=1&yformat=5",
       [](const Read& r) {
         // Format numbers map as 1 to General, 2 to Exponent, 4 to Number and 5 to Currency.
         EXPECT_EQ(r.chart.XAxis.NumFormat, rtl::FloatFormat::General);
         EXPECT_EQ(r.chart.YAxis.NumFormat, rtl::FloatFormat::Currency);
       }},
      {"xformat=2&yformat=4",
       [](const Read& r) {
         EXPECT_EQ(r.chart.XAxis.NumFormat, rtl::FloatFormat::Exponent);
         EXPECT_EQ(r.chart.YAxis.NumFormat, rtl::FloatFormat::Number);
       }},
      {"xformat=1&xformat=6",
       [](const Read& r) {
         // xformat=6 makes the axis a date axis and leaves the General format set by the earlier
         // xformat=1.
         EXPECT_TRUE(r.chart.XAxis.IsDate);
         EXPECT_EQ(r.chart.XAxis.NumFormat, rtl::FloatFormat::General);
       }},
      {"xformat=7&yformat=0&xformat=x",
       [](const Read& r) {
         // Values such as 7, 0 or unreadable text end at Fixed, and the axis is then not a date
         // axis.
         EXPECT_FALSE(r.chart.XAxis.IsDate);
         EXPECT_EQ(r.chart.XAxis.NumFormat, rtl::FloatFormat::Fixed);
         EXPECT_EQ(r.chart.YAxis.NumFormat, rtl::FloatFormat::Fixed);
       }},
  });
}

// ShowDots is off when the value holds an n in either case: "on" and "N" hide the dots, while
// "false" shows them.
TEST(ChartRequestTest, SeriesKeysApplyOnlyToSeriesThatExist) {
  // counts sets how many series there are. It keeps the earlier count on -1, unreadable text or
  // anything over 100, and 0 empties the chart. A repeated counts remakes the series, so their
  // earlier points are lost.
  RunCases({
      {"counts=3", [](const Read& r) { EXPECT_EQ(r.chart.Series.size(), 3u); }},
      {"counts=2&counts=-1", [](const Read& r) { EXPECT_EQ(r.chart.Series.size(), 2u); }},
      {"counts=2&counts=0", [](const Read& r) { EXPECT_TRUE(r.chart.Series.empty()); }},
      {"counts=2&counts=x", [](const Read& r) { EXPECT_EQ(r.chart.Series.size(), 2u); }},
      {"counts=100", [](const Read& r) { EXPECT_EQ(r.chart.Series.size(), 100u); }},
      {"counts=2&counts=101", [](const Read& r) { EXPECT_EQ(r.chart.Series.size(), 2u); }},
      {"counts=2&counts=2000000000", [](const Read& r) { EXPECT_EQ(r.chart.Series.size(), 2u); }},
      {"s1.lcol=blue&counts=1",
       [](const Read& r) { EXPECT_EQ(r.chart.Series.at(0).LineColor, clRed); }},
      {"counts=1&s1.data=1,1;9,9&counts=1",
       [](const Read& r) { EXPECT_TRUE(r.chart.Series.at(0).Points.empty()); }},
      {"counts=2&s3.lcol=blue&s0.lcol=blue&sx.lcol=blue&s.lcol=blue",
       [](const Read& r) {
         // Series keys apply only to series that exist when the key is read. s1.lcol before
         // counts=1, s3 with two series, s0 and malformed indices all leave the default clRed.
         EXPECT_EQ(r.chart.Series.at(0).LineColor, clRed);
         EXPECT_EQ(r.chart.Series.at(1).LineColor, clRed);
       }},
      {"counts=2&S2.LCOL=blue",
       [](const Read& r) {
         // Series keys ignore case, and lcol also sets the dot colour, so a dcol must come after
         // the lcol to differ from it.
         EXPECT_EQ(r.chart.Series.at(1).LineColor, MakeColor(0, 0, 255));
         EXPECT_EQ(r.chart.Series.at(1).DotColor, MakeColor(0, 0, 255));
       }},
      {"counts=1&s1.lcol=blue&s1.dcol=lime",
       [](const Read& r) {
         EXPECT_EQ(r.chart.Series.at(0).LineColor, MakeColor(0, 0, 255));
         EXPECT_EQ(r.chart.Series.at(0).DotColor, MakeColor(0, 255, 0));
       }},
      {"counts=1&s1.dcol=lime&s1.lcol=blue",
       [](const Read& r) { EXPECT_EQ(r.chart.Series.at(0).DotColor, MakeColor(0, 0, 255)); }},
      {"counts=1&s1.name=K&s1.cval=4.5&s1.lthkn=258&s1.dsize=3",
       [](const Read& r) {
         const T_Series& s = r.chart.Series.at(0);
         EXPECT_EQ(s.Name, "K");
         EXPECT_EQ(s.ConstValue, 4.5);
         // A line width of 258 is kept as 2, its value modulo 256.
         EXPECT_EQ(s.LineWidth, 2);
         EXPECT_EQ(s.DotSize, 3);
       }},
      {"counts=1&s1.cval=x&s1.lthkn=1.5&s1.dsize=",
       [](const Read& r) {
         const T_Series& s = r.chart.Series.at(0);
         // An unreadable cval gives -99999999, a width of 1.5 gives 1, and an empty dot size gives
         // 2.
         EXPECT_EQ(s.ConstValue, -99999999.0);
         EXPECT_EQ(s.LineWidth, 1);
         EXPECT_EQ(s.DotSize, 2);
       }},
      {"counts=1&s1.showdot=on",
       [](const Read& r) { EXPECT_FALSE(r.chart.Series.at(0).ShowDots); }},
      {"counts=1&s1.showdot=false",
       [](const Read& r) { EXPECT_TRUE(r.chart.Series.at(0).ShowDots); }},
      {"counts=1&s1.showdot=N", [](const Read& r) { EXPECT_FALSE(r.chart.Series.at(0).ShowDots); }},
  });
}

// The X and Y of the first series' points, in their order.
std::vector<std::pair<double, double>> PointsOf(const Read& r) {
  std::vector<std::pair<double, double>> points;
  for (const T_DataPoint& p : r.chart.Series.at(0).Points) {
    points.emplace_back(p.X, p.Y);
  }
  return points;
}

using Points = std::vector<std::pair<double, double>>;

TEST(ChartRequestTest, DataPairsKeepTheirPositions) {
  RunCases({
      {"counts=1&s1.data=1,5.2;8,6.1",
       [](const Read& r) {
         EXPECT_EQ(PointsOf(r), (Points{{1, 5.2}, {8, 6.1}}));
       }},
      {"counts=1&s1.data=1,2;x,3;5,6",
       [](const Read& r) {
         // An unreadable X keeps its place in the series as (0,0).
         EXPECT_EQ(PointsOf(r), (Points{{1, 2}, {0, 0}, {5, 6}}));
       }},
      {"counts=1&s1.data=1,2;5,x",
       [](const Read& r) {
         // A last pair whose Y cannot be read is dropped, so the points end at the last pair that
         // was read.
         EXPECT_EQ(PointsOf(r), (Points{{1, 2}}));
       }},
      {"counts=1&s1.data=x,y", [](const Read& r) { EXPECT_TRUE(PointsOf(r).empty()); }},
      {"counts=1&s1.data=1,2;",
       [](const Read& r) {
         EXPECT_EQ(PointsOf(r), (Points{{1, 2}}));
       }},
      {"counts=1&s1.data=;;3,4",
       [](const Read& r) {
         // Empty places between ";" also become (0,0).
         EXPECT_EQ(PointsOf(r), (Points{{0, 0}, {0, 0}, {3, 4}}));
       }},
      // A second "data" keeps earlier points in places it cannot read and ends at its last
      // pair that was read.
      {"counts=1&s1.data=1,1;2,2;3,3&s1.data=x;9,9",
       [](const Read& r) {
         // The second data reads "x" at place 1, keeping (1,1), and 9,9 at place 2. The series is
         // then cut there, so (3,3) is gone.
         EXPECT_EQ(PointsOf(r), (Points{{1, 1}, {9, 9}}));
       }},
      {"counts=1&s1.data=1,1;2,2&s1.data=x;y",
       [](const Read& r) {
         // Neither place can be read, so the earlier points stay as they were.
         EXPECT_EQ(PointsOf(r), (Points{{1, 1}, {2, 2}}));
       }},
      {"counts=1&s1.data=38353,4.1;38363.5,4.4",
       [](const Read& r) {
         EXPECT_EQ(PointsOf(r), (Points{{38353, 4.1}, {38363.5, 4.4}}));
       }},
  });
}

TEST(ChartRequestTest, DataBeyondThePointLimitIsNotRead) {
  std::string data;
  // Five pairs more than one series may hold.
  for (int i = 0; i < plotserve::kMaxPointsPerSeries + 5; ++i) {
    data += std::to_string(i) + ",1;";
  }
  const auto read = ReadText("counts=1&s1.data=" + data);
  ASSERT_EQ(read->chart.Series.at(0).Points.size(),
            static_cast<std::size_t>(plotserve::kMaxPointsPerSeries));
  // The first pairs are kept: the last one kept is numbered kMaxPointsPerSeries - 1, counting from
  // 0.
  EXPECT_EQ(read->chart.Series.at(0).Points.back().X, plotserve::kMaxPointsPerSeries - 1);
}

TEST(ChartRequestTest, PairsAreCutPassByPass) {
  RunCases({
      // A pair without "=" is joined with the next key for one pass; the next pair still counts.
      {"flag&gtitle=T", [](const Read& r) { EXPECT_EQ(r.chart.Title, "T"); }},
      {"&gtitle=T&&xmin=3&",
       [](const Read& r) {
         // The empty pairs from a leading, a doubled and a trailing "&" are skipped.
         EXPECT_EQ(r.chart.Title, "T");
         EXPECT_EQ(r.chart.XAxis.Min, 3);
       }},
      // A last pair without "=" is ignored, even when it is a key name.
      {"gtitle=T&gtitle", [](const Read& r) { EXPECT_EQ(r.chart.Title, "T"); }},
      {"bcol=red&bcol", [](const Read& r) { EXPECT_EQ(r.chart.BackColor, clRed); }},
      {"", [](const Read& r) { EXPECT_EQ(r.chart.Title, ""); }},
      // Later keys overwrite earlier ones.
      {"gtitle=A&gtitle=B", [](const Read& r) { EXPECT_EQ(r.chart.Title, "B"); }},
      {"&xmin=38353&xmax=38363.5&ymin=3.33&ymax=5.37&counts=3&s2.cval=3.5&s2.lthkn=1"
       "&s2.lcol=yellow&s3.cval=5.2&s3.lthkn=2&s3.lcol=red&ytitle=Potassium%20mmol/L"
       "&s1.data=38353,4.1;38363.5,4.4;",
       [](const Read& r) {
         // A request shaped like the graph page's: the "%20" in ytitle stays undecoded, and s2
         // ends up as Series[1].
         EXPECT_EQ(r.chart.XAxis.Min, 38353);
         EXPECT_EQ(r.chart.YAxis.Max, 5.37);
         ASSERT_EQ(r.chart.Series.size(), 3u);
         EXPECT_EQ(r.chart.Series[1].ConstValue, 3.5);
         EXPECT_EQ(r.chart.Series[1].LineColor, MakeColor(255, 255, 0));
         EXPECT_EQ(r.chart.Series[2].LineWidth, 2);
         EXPECT_EQ(r.chart.YAxis.Title, "Potassium%20mmol/L");
         EXPECT_EQ(PointsOf(r), (Points{{38353, 4.1}, {38363.5, 4.4}}));
       }},
  });
}

// CPU time of the calling thread only, so load from other processes does not count against the
// bound.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(ChartRequestTest, LongRunsOfEmptyPassesKeepTheirMeaning) {
  const std::size_t length = 64 * 1024;
  // Runs of 65536 "&" or ";" must still read as empty passes. The title behind them is found, a
  // pair behind 65536 empty places lies past the point limit, and a "1" cut from its ",2" by the
  // run gives no point.
  RunCases({
      {std::string(length, '&') + "gtitle=T", [](const Read& r) { EXPECT_EQ(r.chart.Title, "T"); }},
      {std::string(length / 2, 'a') + std::string(length / 2, '&') + "x=1&gtitle=T",
       [](const Read& r) { EXPECT_EQ(r.chart.Title, "T"); }},
      {"counts=1&s1.data=" + std::string(length, ';') + "2,3",
       [](const Read& r) {
         // The pair stands behind more places than a series may hold: nothing is read.
         EXPECT_TRUE(r.chart.Series.at(0).Points.empty());
       }},
      {"counts=1&s1.data=4,5;" + std::string(length, ';'),
       [](const Read& r) {
         EXPECT_EQ(PointsOf(r), (Points{{4, 5}}));
       }},
      {"counts=1&s1.data=1" + std::string(length, ';') + ",2",
       [](const Read& r) { EXPECT_TRUE(r.chart.Series.at(0).Points.empty()); }},
  });
}

// Reading costs time in proportion to the text: pairs without "=" and points without ","
// must not make each pass look through the rest of the text. The CPU bound is a generous
// sanity check (reading the rest of a 2 MiB text on every pass takes minutes), not a speed
// target.
TEST(ChartRequestTest, LongTextsAreReadInLittleTime) {
  const std::size_t length = 2 * 1024 * 1024;
  // Two worst cases for the passes: 2 MiB of "&" before one key, and one point split by 2 MiB of
  // ";".
  for (const std::string& text : {std::string(length, '&') + "gtitle=T",
                                  "counts=1&s1.data=1" + std::string(length, ';') + ",2"}) {
    const double start = ThreadCpuSeconds();
    ReadText(text);
    EXPECT_LT(ThreadCpuSeconds() - start, 2.0) << text.substr(0, 40);
  }
}

}  // namespace
