// The chart of one "/graph" request: a bitmap with its colours, title and font, two axes, a list
// of data series and a legend that is made with every chart but never drawn. The chart is built
// with its defaults, changed field by field from the request, drawn once onto its bitmap and
// freed with everything it owns; nothing of it is shared between requests or threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/bitmap.h"
#include "chart/color.h"
#include "platform/rtl/convert.h"

// One axis. Min is the value at the plot area's left (X) or bottom (Y) edge, Max the value at
// its right or top edge.
class T_axis {
 public:
  T_axis() = default;

  double Min = 0;
  double Max = 0;
  std::int32_t GridCount = 0;  // number of grid intervals
  double GridStep = 0;         // axis units between two grid lines; derived, never requested
  TColor GridColor = clSilver;
  TColor TextColor = clBlack;  // axis title and labels
  std::uint8_t AxisNo = 0;     // which axis this is; nothing reads it
  double Range = 0;            // Max - Min, set by CalcStep
  std::string Title;
  bool IsDate = false;  // labels are dates ("dmmmyy") instead of numbers
  rtl::FloatFormat NumFormat = rtl::FloatFormat::Fixed;
  std::int32_t Precision = 18;  // significant digits of numeric labels
  std::int32_t Digits = 2;      // decimals of numeric labels

  // Range := Max - Min; then a set GridStep gives the count (Range / GridStep, truncated), or
  // else a set GridCount gives the step (Range / GridCount); with neither the axis has no grid.
  // Raises rtl::Exception when the range or the count is not a finite number (an overflow).
  void CalcStep();
};

// One point of a series; on a date axis X is a date-time value.
struct T_DataPoint {
  double X = 0;
  double Y = 0;
};

// One data series: dots joined by a polyline, or one horizontal line when ConstValue lies
// above the Y axis's minimum.
class T_Series {
 public:
  T_Series() = default;

  std::string Name;  // stored from the request; not drawn
  TColor LineColor = clRed;
  std::uint8_t LineWidth = 1;
  TColor DotColor = clBlack;
  double ConstValue = -99999999.0;
  bool ShowDots = true;
  std::uint8_t DotSize = 2;  // half the side of a point's square
  std::vector<T_DataPoint> Points;
};

struct T_LegendEntry {
  std::string Text;
  std::uint32_t Value = 0;
};

// Made with every chart and never read or drawn afterwards.
class T_legend {
 public:
  T_legend() = default;

  TColor Color = clWhite;
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  std::int32_t EntryHeight = 0;
  std::vector<T_LegendEntry> Entries;
};

// The chart.
class Tgraphmodule {
 public:
  static constexpr int kDefaultWidth = 575;
  static constexpr int kDefaultHeight = 430;
  // The most grid intervals an axis is drawn with; a larger count fails that axis's grid step.
  static constexpr std::int32_t kMaxGridCount = 1000;

  // A 575 x 430 bitmap, its plot area, silver background, white plot area, X axis 1, Y axis 2,
  // a legend, no series, an empty black title and the font "Courier New".
  Tgraphmodule();

  TBitmap Bitmap;
  TColor BackColor = clSilver;  // outside the plot area and behind every text
  TColor GraphColor = clWhite;  // the plot area
  TColor GridColor = clBlack;   // stored from the request; no drawing uses it
  std::string Title;
  TColor TitleColor = clBlack;
  std::string FontName = "Courier New";
  double PlotLeft = 0;
  double PlotTop = 0;
  double PlotRight = 0;
  double PlotBottom = 0;
  std::int32_t PlotWidth = 0;
  std::int32_t PlotHeight = 0;
  bool ShowGrid = true;  // stored from the request; no drawing uses it
  T_axis XAxis;
  T_axis YAxis;
  T_legend Legend;
  std::vector<T_Series> Series;  // drawn in list order

  // Places the plot area inside the bitmap's current size: margins of a tenth of the width on
  // the left and right and a tenth of the height at the top and bottom. Never fails.
  void CalcPlotArea();

  // Draws the whole chart onto the bitmap in nine steps (ktchart_draw.cpp). Answers 0 when all
  // went well, or the number of the step that failed; the bitmap keeps what was drawn so far.
  // Never raises.
  std::uint8_t DrawGraph() noexcept;

  // Draws Series[index] (step 9 of DrawGraph). Raises on failure.
  void DrawSeries(std::int32_t index);
};

// A colour name of a request ("silver", " Navy ") as a colour: letters compared without regard
// to case, blanks and control characters around the name ignored; an unknown name is black.
TColor NameToColor(std::string_view name);
