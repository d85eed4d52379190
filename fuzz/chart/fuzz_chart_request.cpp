// Reads any text as a chart request, counts its work, draws the chart when it fits its budget
// and checks what must always hold: the reader never raises, the budget and drawing answer 0
// to 9 and never raise, the series and point limits hold, and a drawn bitmap has the chart's
// size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"
#include "chart/ktchart.h"

// Fontconfig and Cairo keep what they found for a font name in caches that live as long as
// the process and stay bounded however many names are asked for; the leak checker would report
// those caches, not leaks of the chart.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Tgraphmodule chart;
  std::string imageFile;
  std::size_t logged = 0;
  plotserve::ReadChartRequest(text, chart, imageFile,
                              [&logged](const std::string& line) { logged += line.size(); });
  if (chart.Series.size() > static_cast<std::size_t>(plotserve::kMaxSeries)) {
    std::abort();
  }
  for (const T_Series& series : chart.Series) {
    if (series.Points.size() > static_cast<std::size_t>(plotserve::kMaxPointsPerSeries)) {
      std::abort();
    }
  }
  // The budget answers 0 or a drawing step; a chart over it is not drawn.
  const std::uint8_t over = plotserve::StepOverBudget(chart, size);
  if (over > 9) {
    std::abort();
  }
  if (over != 0) {
    return 0;
  }
  const std::uint8_t result = chart.DrawGraph();
  if (result > 9) {
    std::abort();
  }
  if (result == 0) {
    const Canvas* canvas = chart.Bitmap.GetCanvas();
    if (canvas == nullptr || canvas->Width() != chart.Bitmap.Width() ||
        canvas->Height() != chart.Bitmap.Height()) {
      std::abort();
    }
  }
  return 0;
}
