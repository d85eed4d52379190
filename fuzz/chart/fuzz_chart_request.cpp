// Reads any text as a chart request, draws the chart and checks what must always hold: the
// reader never raises, drawing answers 0 to 9 and never raises, the series and point limits
// hold, and a drawn bitmap has the chart's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
