// Drawing a chart onto its bitmap: background and title, plot area, the X axis with title,
// grid, ticks and labels, the Y axis likewise with its vertical title, then every series.
//
// Coordinates follow the platform's arithmetic: expressions are evaluated in extended
// precision (long double), values kept in variables are doubles, and a real coordinate becomes
// a pixel by truncation toward zero. A truncation that has no 64-bit integer result (an
// infinite or undefined value) fails, as the platform's invalid-operation error does.
#include <cmath>
#include <cstdlib>
#include <string>

#include "chart/axis_label.h"
#include "chart/ktchart.h"
#include "platform/rtl/exceptions.h"

namespace {

std::int64_t Trunc(long double value) {
  constexpr long double kLimit = 9223372036854775807.0L;
  if (!(value > -kLimit && value < kLimit)) {
    throw rtl::Exception("Invalid floating point operation");
  }
  return static_cast<std::int64_t>(value);
}

// A zero axis range divides by zero.
void RequireRange(const T_axis& axis) {
  if (axis.Range == 0) {
    throw rtl::Exception("Floating point division by zero");
  }
}

// More grid intervals than this fail their step, so that one request cannot keep a worker busy
// for hours drawing billions of grid lines and labels.
void RequireGridCount(const T_axis& axis) {
  if (axis.GridCount > Tgraphmodule::kMaxGridCount) {
    throw rtl::Exception("Too many grid lines");
  }
}

int LabelFontSize(const T_axis& axis, int dateSize) {
  return axis.IsDate ? dateSize : 10;
}

}  // namespace

std::uint8_t Tgraphmodule::DrawGraph() noexcept {
  std::uint8_t step = 0;
  try {
    // 1. Background with a black frame, and the title centred in the top margin.
    step = 1;
    Canvas& canvas = Bitmap.MakeColourBitmap();
    const int width = Bitmap.Width();
    const int height = Bitmap.Height();
    canvas.PenColor = clBlack;
    canvas.PenWidth = 1;
    canvas.BrushColor = BackColor;
    canvas.Rectangle(0, 0, width, height);
    canvas.SetFont(FontName, 14, TitleColor);
    {
      const long double tw = canvas.TextWidth(Title);
      const long double th = canvas.TextHeight(Title);
      canvas.TextOut(Trunc(width / 2 - tw * 0.5L), Trunc((height / 10) / 2 - th * 0.5L), Title);
    }

    // 2. The plot area.
    step = 2;
    CalcPlotArea();
    canvas.BrushColor = GraphColor;
    canvas.PenColor = clBlack;
    canvas.Rectangle(Trunc(PlotLeft), Trunc(PlotTop), Trunc(PlotRight), Trunc(PlotBottom));

    // 3. The X axis title, centred at the bottom.
    step = 3;
    const std::int64_t xLabelY = Trunc(PlotBottom + 5.0L);
    canvas.SetFont(FontName, 10, XAxis.TextColor);
    canvas.BrushColor = BackColor;
    {
      const long double tw = canvas.TextWidth(XAxis.Title);
      const int th = canvas.TextHeight(XAxis.Title);
      canvas.TextOut(Trunc(width / 2 - tw * 0.5L), height - th - 1, XAxis.Title);
    }

    // 4. The label of the X minimum under the plot area's left edge.
    step = 4;
    XAxis.CalcStep();
    {
      const std::string text = AxisLabel(XAxis, XAxis.Min);
      canvas.SetFont(FontName, LabelFontSize(XAxis, 9), XAxis.TextColor);
      const long double tw = canvas.TextWidth(text);
      canvas.TextOut(Trunc(PlotLeft - tw * 0.5L), xLabelY + 5, text);
    }

    // 5. X grid lines, ticks and labels; the offset accumulates from one line to the next.
    step = 5;
    RequireRange(XAxis);
    RequireGridCount(XAxis);
    {
      const double gridStep =
          static_cast<double>(PlotWidth / static_cast<long double>(XAxis.Range) * XAxis.GridStep);
      double offset = 0;
      for (std::int32_t i = 1; i <= XAxis.GridCount; ++i) {
        offset = static_cast<double>(static_cast<long double>(offset) + gridStep);
        const std::int64_t x = Trunc(PlotLeft + static_cast<long double>(offset));
        canvas.PenColor = XAxis.GridColor;
        canvas.MoveTo(x, Trunc(PlotTop));
        canvas.LineTo(x, Trunc(PlotBottom));
        canvas.PenColor = clBlack;
        canvas.LineTo(x, xLabelY);
        const std::string text =
            AxisLabel(XAxis, i * static_cast<long double>(XAxis.GridStep) + XAxis.Min);
        canvas.SetFont(FontName, LabelFontSize(XAxis, 8), XAxis.TextColor);
        const long double tw = canvas.TextWidth(text);
        canvas.TextOut(Trunc(PlotLeft + static_cast<long double>(offset) - tw * 0.5L),
                       Trunc(PlotBottom + 5.0L), text);
      }
    }

    // 6. The Y axis title, one character per line, centred on the left margin.
    step = 6;
    const std::int64_t yLabelX = Trunc(PlotLeft - 5.0L);
    canvas.SetFont(FontName, 10, YAxis.TextColor);
    canvas.BrushColor = BackColor;
    {
      const long double lineHeight = std::abs(canvas.FontHeight());
      const std::size_t length = YAxis.Title.size();
      for (std::size_t j = 1; j <= length; ++j) {
        const std::int64_t y = Trunc(height / 2.0L - length * 0.5L * lineHeight + j * lineHeight);
        // Characters above or below the bitmap paint nothing; the lines only move down.
        if (y >= height) {
          break;
        }
        if (y + 4 * lineHeight + 100 < 0) {
          continue;
        }
        const std::string_view character(&YAxis.Title[j - 1], 1);
        const long double tw = canvas.TextWidth(character);
        canvas.TextOut(10 - Trunc(tw * 0.5L), y, character);
      }
    }

    // 7. The label of the Y minimum left of the plot area's bottom edge.
    step = 7;
    YAxis.CalcStep();
    {
      const std::string text = AxisLabel(YAxis, YAxis.Min);
      canvas.SetFont(FontName, LabelFontSize(YAxis, 9), YAxis.TextColor);
      const int tw = canvas.TextWidth(text);
      const long double th = canvas.TextHeight(text);
      canvas.TextOut(yLabelX - tw, Trunc(PlotBottom - th * 0.5L), text);
    }

    // 8. Y grid lines, ticks and labels, upward from the bottom edge.
    step = 8;
    RequireRange(YAxis);
    RequireGridCount(YAxis);
    {
      const double gridStep =
          static_cast<double>(PlotHeight / static_cast<long double>(YAxis.Range) * YAxis.GridStep);
      double offset = 0;
      for (std::int32_t k = 1; k <= YAxis.GridCount; ++k) {
        offset = static_cast<double>(static_cast<long double>(offset) - gridStep);
        const std::int64_t y = Trunc(PlotBottom + static_cast<long double>(offset));
        canvas.PenColor = YAxis.GridColor;
        canvas.MoveTo(Trunc(PlotRight), y);
        canvas.LineTo(Trunc(PlotLeft), y);
        canvas.PenColor = clBlack;
        canvas.LineTo(yLabelX, y);
        const std::string text =
            AxisLabel(YAxis, k * static_cast<long double>(YAxis.GridStep) + YAxis.Min);
        // The font size stays as step 7 left it.
        canvas.SetFontColor(YAxis.TextColor);
        const long double tw = canvas.TextWidth(text);
        const long double th = canvas.TextHeight(text);
        canvas.TextOut(Trunc(PlotLeft - 5.0L - tw),
                       Trunc(PlotBottom + static_cast<long double>(offset) - th * 0.5L), text);
      }
    }

    // 9. The series, in list order.
    step = 9;
    for (std::size_t i = 0; i < Series.size(); ++i) {
      DrawSeries(static_cast<std::int32_t>(i));
    }
  } catch (...) {
    // Any failure ends drawing with the number of its step; the caller reports it.
    return step;
  }
  return 0;
}

void Tgraphmodule::DrawSeries(std::int32_t index) {
  Canvas* canvas = Bitmap.GetCanvas();
  if (canvas == nullptr || index < 0 || static_cast<std::size_t>(index) >= Series.size()) {
    throw rtl::Exception("List index out of bounds");
  }
  const T_Series& series = Series[static_cast<std::size_t>(index)];
  RequireRange(XAxis);
  RequireRange(YAxis);
  const double yScale = static_cast<double>(PlotHeight / static_cast<long double>(YAxis.Range));
  const double xScale = static_cast<double>(PlotWidth / static_cast<long double>(XAxis.Range));
  const auto px = [&](const T_DataPoint& point) {
    return (static_cast<long double>(point.X) - XAxis.Min) * xScale + PlotLeft;
  };
  const auto py = [&](const T_DataPoint& point) {
    return PlotBottom - (static_cast<long double>(point.Y) - YAxis.Min) * yScale;
  };
  const std::int64_t dot = series.DotSize;

  canvas->BrushColor = series.DotColor;

  // A constant value above the Y minimum is one horizontal line; the points are not drawn.
  if (series.ConstValue > YAxis.Min) {
    canvas->PenColor = series.LineColor;
    canvas->PenWidth = series.LineWidth;
    const std::int64_t y =
        Trunc(PlotBottom - (static_cast<long double>(series.ConstValue) - YAxis.Min) * yScale);
    canvas->MoveTo(Trunc(PlotLeft), y);
    canvas->LineTo(Trunc(PlotRight), y);
    return;
  }
  if (series.Points.empty()) {
    return;
  }

  // The first point's dot, when it is not left of the X minimum.
  const T_DataPoint& first = series.Points.front();
  if (series.ShowDots && first.X >= XAxis.Min) {
    canvas->PenWidth = 1;
    canvas->PenColor = series.DotColor;
    canvas->Rectangle(Trunc(px(first) - dot), Trunc(py(first) + dot), Trunc(px(first)) + dot,
                      Trunc(py(first)) - dot);
  }

  canvas->PenWidth = series.LineWidth;
  canvas->PenColor = series.LineColor;
  bool drawnAny = false;
  for (const T_DataPoint& point : series.Points) {
    // Points outside the X range are skipped; the line joins the drawn neighbours.
    if (!(point.X >= XAxis.Min && point.X <= XAxis.Max)) {
      continue;
    }
    const long double x = px(point);
    const long double y = py(point);
    if (series.ShowDots) {
      canvas->PenColor = series.DotColor;
      canvas->PenWidth = 1;
      canvas->Rectangle(Trunc(x) - dot, Trunc(y + dot), Trunc(x + dot), Trunc(y) - dot);
      canvas->PenWidth = series.LineWidth;
    }
    if (!drawnAny) {
      canvas->MoveTo(Trunc(x), Trunc(y));
      drawnAny = true;
    }
    canvas->PenColor = series.LineColor;
    canvas->LineTo(Trunc(x), Trunc(y));
  }
}
