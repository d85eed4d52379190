// JPEG encoding of a drawn chart: decodes back at full size in colour, baseline, and keeps the
// chart's colours; a screenshot of the chart goes to build/artifacts/.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "chart/jpeg_writer.h"
#include "chart/ktchart.h"
#include "jpeg_decode.h"

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Builds a dated X axis spanning 30 days and a Y range of 3 to 6. It adds one five-point series
// and two constant series at 3.5 and 5.2; the one at 5.2 keeps the default red but is two pixels
// wide.
Tgraphmodule SampleChart() {
  Tgraphmodule chart;
  chart.Title = "Potassium";
  chart.XAxis.Title = "Date";
  chart.XAxis.Min = 38353;  // 1 Jan 2005
  chart.XAxis.Max = 38383;
  chart.XAxis.GridCount = 5;
  chart.XAxis.IsDate = true;
  chart.YAxis.Title = "mmol/L";
  chart.YAxis.Min = 3;
  chart.YAxis.Max = 6;
  chart.YAxis.GridCount = 6;
  chart.Series.resize(3);
  chart.Series[0].Points = {{38354, 4.1}, {38360, 4.4}, {38366.5, 3.8}, {38375, 5.6}, {38381, 4.9}};
  chart.Series[1].ConstValue = 3.5;
  chart.Series[1].LineColor = MakeColor(255, 255, 0);
  chart.Series[2].ConstValue = 5.2;
  chart.Series[2].LineWidth = 2;
  return chart;
}

TEST(JpegWriterTest, ChartDecodesBackAtFullSizeInColour) {
  Tgraphmodule chart = SampleChart();
  // DrawGraph must return 0 here, because the drawn bitmap is what gets encoded.
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = *chart.Bitmap.GetCanvas();
  // The canvas pixel memory and its stride go straight to the encoder, with no copy.
  const JpegOutcome jpeg =
      EncodeJpeg(canvas.Pixels(), canvas.Width(), canvas.Height(), canvas.Stride());
  ASSERT_TRUE(jpeg.ok);
  const auto image = DecodeJpeg(jpeg.bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 575);
  EXPECT_EQ(image->height, 430);
  EXPECT_EQ(image->components, 3);
  EXPECT_FALSE(image->progressive);
  // (540, 100) lies right of the plot area, whose right edge is 518 by default, so it shows the
  // grey background; (300, 300) lies inside the white plot area.
  EXPECT_TRUE(Near(image->At(540, 100), MakeColor(192, 192, 192), 8));
  EXPECT_TRUE(Near(image->At(300, 300), clWhite, 8));
  // The constant line at 5.2: y = Trunc(387 - 2.2 * 114.666...) = 134, two pixels wide.
  EXPECT_TRUE(Near(image->At(300, 134), clRed, 90));

  const std::filesystem::path artifacts(CHART_ARTIFACTS_DIR);
  // The artifacts folder is created if it is missing. Both the decoded JPEG and the canvas itself
  // are saved as PNG so they can be compared by eye.
  std::filesystem::create_directories(artifacts);
  EXPECT_TRUE(WritePng(*image, (artifacts / "chart_sample.png").string()));
  EXPECT_TRUE(canvas.WritePng((artifacts / "chart_sample_bitmap.png").string()));
}

// The encoder, reading canvas pixels directly, must give exactly the bytes that plain libjpeg
// gives for a 24-bit RGB copy at quality 90 with the float DCT.
TEST(JpegWriterTest, QualityNinetyFromDirectPixelsEqualsTheRgbCopy) {
  Tgraphmodule chart = SampleChart();
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = *chart.Bitmap.GetCanvas();
  const JpegOutcome direct =
      EncodeJpeg(canvas.Pixels(), canvas.Width(), canvas.Height(), canvas.Stride());
  ASSERT_TRUE(direct.ok);

  // The same picture copied to 24-bit RGB and encoded with the plain libjpeg settings.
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
  // TRUE limits the quantisation table values to the baseline range.
  jpeg_set_quality(&info, 90, TRUE);
  // Must match the DCT method the encoder uses, or the output bytes would differ.
  info.dct_method = JDCT_FLOAT;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * 575 * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const std::string copy(reinterpret_cast<const char*>(buffer), size);
  // jpeg_mem_dest allocated the output buffer with malloc, so it is released with free.
  std::free(buffer);
  EXPECT_EQ(direct.bytes, copy);
}

TEST(JpegWriterTest, EmptyPictureReportsLibjpegsMessageNumber) {
  const unsigned char pixel[4] = {};
  // libjpeg refuses a 0 x 0 picture, and its message number comes back in errorCode.
  const JpegOutcome jpeg = EncodeJpeg(pixel, 0, 0, 0);
  EXPECT_FALSE(jpeg.ok);
  EXPECT_EQ(jpeg.errorCode, JERR_EMPTY_IMAGE);
}

// A thread keeps its output buffer from one chart to the next: what a thread encoded before (a
// failure, a picture far larger than a chart, one large enough that the buffer is given back)
// never shows in the next chart's bytes.
TEST(JpegWriterTest, EachThreadsNextChartIsTheSameWhateverItEncodedBefore) {
  Tgraphmodule chart = SampleChart();
  ASSERT_EQ(chart.DrawGraph(), 0);
  Canvas& canvas = *chart.Bitmap.GetCanvas();
  const auto encodeChart = [&canvas] {
    return EncodeJpeg(canvas.Pixels(), canvas.Width(), canvas.Height(), canvas.Stride());
  };
  // Random bytes compress poorly, so a noise picture of side 600 or 1400 gives a JPEG far larger
  // than a chart. The fixed seed makes the picture the same on each run.
  const auto noise = [](int side) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side * 4);
    std::minstd_rand random(7);
    for (unsigned char& byte : pixels)
      byte = static_cast<unsigned char>(random());
    return pixels;
  };
  JpegOutcome fresh;
  // The reference bytes come from a fresh thread that has encoded nothing before.
  std::thread([&] { fresh = encodeChart(); }).join();
  ASSERT_TRUE(fresh.ok);

  for (const int side : {0, 600, 1400}) {
    SCOPED_TRACE("before it: a picture of side " + std::to_string(side));
    JpegOutcome before;
    JpegOutcome after;
    // Each case runs on its own thread, so the chart is always that thread's second encoding.
    std::thread([&] {
      // At least one pixel is allocated, so pixels.data() points at real memory even for the 0 x 0
      // case.
      const std::vector<unsigned char> pixels = noise(side == 0 ? 1 : side);
      before = EncodeJpeg(pixels.data(), side, side, side * 4);
      after = encodeChart();
    }).join();
    EXPECT_EQ(before.ok, side != 0);
    if (side != 0) {
      // Checks that the noise really produced an output larger than 64 KiB.
      EXPECT_GT(before.bytes.size(), 64u * 1024u);
    }
    ASSERT_TRUE(after.ok);
    // Any bytes left over from the earlier encoding would make these differ.
    EXPECT_EQ(after.bytes, fresh.bytes);
  }
}

}  // namespace
