// The pixel memory kept between charts: a chart reuses the memory of an earlier one, and what is
// kept stays within its bound however many large bitmaps were drawn at once.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

#include "chart/canvas.h"
#include "chart/pixel_memory.h"

namespace {

// The pages of this thread that the kernel handed out fresh so far.
long FreshPages() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Memory fresh from the kernel costs a page fault for each 4 KiB on its first write; the memory
// of an earlier chart costs none.
TEST(PixelMemoryTest, AChartReusesThePixelsOfAnEarlierOne) {
  { Canvas earlier(2000, 2000); }
  const long before = FreshPages();
  Canvas canvas(2000, 2000);  // paints all 16 MB black
  EXPECT_LT(FreshPages() - before, 100);
}

TEST(PixelMemoryTest, KeptMemoryStaysWithinItsBound) {
  struct Case {
    const char* name;
    int width;
    int height;
    int atOnce;
  };
  const Case cases[] = {
      {"graph-page charts", 575, 430, 80},
      {"the largest bitmaps the budget accepts", 2877, 2877, 3},
      {"a bitmap the size of the whole bound", 4096, 4096, 1},
      {"a bitmap beyond the bound", 4096, 4608, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Canvas>> canvases;
    for (int i = 0; i < c.atOnce; ++i) {
      canvases.push_back(std::make_unique<Canvas>(c.width, c.height, Canvas::Unpainted{}));
    }
    canvases.clear();
    EXPECT_LE(plotserve::KeptPixelBytes(), plotserve::kKeptPixelBytes);
  }
}

}  // namespace
