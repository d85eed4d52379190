// Time per chart on this machine: drawing (reader included), encoding the drawn bitmap, the
// bare libjpeg encode of a 575 x 430 RGB picture with the same settings (alone, and eight at
// once on eight threads: the anchor of the chart's throughput with eight connections), and one
// whole "/graph" request answered from memory by the web module (alone, and eight at once).
// bench/chart/run.sh checks the targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "chart/chart_request.h"
#include "chart/jpeg_writer.h"
#include "chart/ktchart.h"
#include "chart/plotserve.h"
#include "platform/web/application.h"
#include "platform/web/recording_sink.h"

namespace {

// A chart as the results gateway asks for it: a date axis over a year, twenty results, two
// reference lines, grids on both axes.
std::string TypicalRequest() {
  std::string data;
  for (int i = 0; i < 20; ++i) {
    data += std::to_string(38353 + i * 18) + "," + std::to_string(3.6 + (i * 7 % 13) * 0.12) + ";";
  }
  data.pop_back();
  return "xmin=38353&xmax=38718&ymin=3.3&ymax=5.5&xgcount=6&ygcount=5&xisdate=y&counts=3"
         "&s2.cval=3.5&s2.lthkn=1&s2.lcol=yellow&s3.cval=5.2&s3.lthkn=2&s3.lcol=red"
         "&gtitle=Potassium&xtitle=Date&ytitle=mmol/L&s1.data=" +
         data;
}

void DrawChart(benchmark::State& state) {
  const std::string text = TypicalRequest();
  for (auto _ : state) {
    Tgraphmodule chart;
    std::string imageFile;
    plotserve::ReadChartRequest(text, chart, imageFile, [](const std::string&) {});
    benchmark::DoNotOptimize(chart.DrawGraph());
  }
}
BENCHMARK(DrawChart)->Unit(benchmark::kMicrosecond);

void EncodeChart(benchmark::State& state) {
  Tgraphmodule chart;
  std::string imageFile;
  plotserve::ReadChartRequest(TypicalRequest(), chart, imageFile, [](const std::string&) {});
  if (chart.DrawGraph() != 0) {
    state.SkipWithError("drawing failed");
    return;
  }
  Canvas& canvas = *chart.Bitmap.GetCanvas();
  for (auto _ : state) {
    const JpegOutcome jpeg =
        EncodeJpeg(canvas.Pixels(), canvas.Width(), canvas.Height(), canvas.Stride());
    benchmark::DoNotOptimize(jpeg.bytes.data());
  }
}
BENCHMARK(EncodeChart)->Unit(benchmark::kMicrosecond);

// libjpeg alone on a 24-bit RGB copy of the same chart: quality 90, baseline, float DCT.
void BareLibjpegEncode(benchmark::State& state) {
  Tgraphmodule chart;
  std::string imageFile;
  plotserve::ReadChartRequest(TypicalRequest(), chart, imageFile, [](const std::string&) {});
  chart.DrawGraph();
  Canvas& canvas = *chart.Bitmap.GetCanvas();
  std::vector<unsigned char> rgb(575 * 430 * 3);
  for (int y = 0; y < 430; ++y) {
    for (int x = 0; x < 575; ++x) {
      const TColor c = canvas.PixelAt(x, y);
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * 575 + x) * 3];
      p[0] = RedOf(c);
      p[1] = GreenOf(c);
      p[2] = BlueOf(c);
    }
  }
  for (auto _ : state) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 575;
    info.image_height = 430;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * 575 * 3];
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(size);
    std::free(buffer);
  }
}
BENCHMARK(BareLibjpegEncode)->Unit(benchmark::kMicrosecond);
// Eight encodes at once: the time each takes while all eight run (wall clock per thread).
BENCHMARK(BareLibjpegEncode)->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

// A whole "/graph" request through the web module, answered from memory.
void GraphRequest(benchmark::State& state) {
  web::TWebApplication application(
      []() -> std::unique_ptr<web::TWebModule> { return std::make_unique<TWebModule1>(); });
  const std::string text = TypicalRequest();
  for (auto _ : state) {
    web::RequestData data;
    data.pathInfo = "/graph";
    data.query = text;
    web::TWebRequest request(std::move(data));
    web::RecordingSink sink;
    application.HandleRequest(request, sink);
    benchmark::DoNotOptimize(sink.body.data());
  }
}
BENCHMARK(GraphRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(GraphRequest)->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
