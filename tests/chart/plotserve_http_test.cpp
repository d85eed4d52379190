// The chart extension through the real isapi-host: "/graph" answers (empty, error page, JPEG
// image, image file and page), the request log of "/log" and the deletions of "/killimage".
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "chart/chart_budget.h"
#include "host_process.h"
#include "jpeg_decode.h"
#include "tests/support/percent_encoding.h"

#include <jerror.h>

namespace {

namespace fs = std::filesystem;

const char* const kLineChart = "xmin=0&xmax=10&ymin=0&ymax=10&counts=1&s1.data=1,1;9,9";

// The strongest red near (x, y): JPEG smears a one-pixel line over its neighbours.
bool RedNear(const DecodedImage& image, int x, int y) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const TColor c = image.At(x + dx, y + dy);
      // A red line one pixel wide comes back darker (its chroma is averaged with the white
      // around it) but still far more red than green or blue.
      if (RedOf(c) - GreenOf(c) > 60 && RedOf(c) - BlueOf(c) > 60) {
        return true;
      }
    }
  }
  return false;
}

class PlotserveHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("plotserve_http_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "site");
    fs::create_directories(images());
    host_ = std::make_unique<HostProcess>(
        std::vector<std::string>{"--site", (root_ / "site").string(), "--extensions",
                                 PLOTSERVES_DIR, "--alias", "/images/=" + images().string()},
        std::vector<std::pair<std::string, std::string>>{
            {"PLOTSERVE_IMAGE_FOLDER", images().string() + "/"}});
  }
  void TearDown() override {
    host_.reset();
    fs::remove_all(root_);
  }

  fs::path images() const { return root_ / "images"; }
  void touch(const fs::path& path) { std::ofstream(path).put('x'); }
  HttpReply get(const std::string& pathAndQuery) {
    return host_->Get("/scripts/Plotserves.so" + pathAndQuery);
  }
  // The chart text posted as the form field graphdata, as the graph page's form sends it.
  HttpReply postGraphData(const std::string& text) {
    return host_->Request("POST", "/scripts/Plotserves.so/graph",
                          "graphdata=" + test_support::PercentEncode(text),
                          "application/x-www-form-urlencoded");
  }

  fs::path root_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(PlotserveHttpTest, LogBeforeAnyChartSaysNothingLogged) {
  const HttpReply reply = get("/log");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "text/html");
  EXPECT_EQ(reply.body, "<p>Nothing logged</p>");
}

TEST_F(PlotserveHttpTest, EmptyTextFailsDrawingAndAnswersAnEmptyPageOrTheErrorPage) {
  const HttpReply empty = get("/graph");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.Header("Content-Type"), "text/html");
  EXPECT_EQ(empty.body, "");
  const HttpReply named = get("/graph?imfile=c.jpg");
  EXPECT_EQ(named.status, 200);
  EXPECT_EQ(named.body, "<html><body><b>ERROR:</b> Data set returned error 5</body><html>");
  EXPECT_FALSE(fs::exists(images() / "c.jpg"));
  const HttpReply noYRange = get("/graph?xmax=10&imfile=c.jpg");
  EXPECT_EQ(noYRange.body, "<html><body><b>ERROR:</b> Data set returned error 8</body><html>");
}

TEST_F(PlotserveHttpTest, LineChartAnswersTheJpegImage) {
  const HttpReply reply = get(std::string("/graph?") + kLineChart);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "image/jpeg");
  EXPECT_EQ(reply.Header("Content-Length"), std::to_string(reply.body.size()));
  const auto image = DecodeJpeg(reply.body);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 575);
  EXPECT_EQ(image->height, 430);
  EXPECT_FALSE(image->progressive);
  // Two black dots joined by a red line: (1, 1) at (103, 352), (9, 9) at (471, 77).
  EXPECT_TRUE(Near(image->At(102, 351), clBlack));
  EXPECT_TRUE(Near(image->At(470, 76), clBlack));
  EXPECT_TRUE(RedNear(*image, 287, 215));
  EXPECT_TRUE(Near(image->At(200, 300), clWhite, 16));

  // Series keys before "counts" find no series; a second "counts" drops what was set.
  for (const std::string& text :
       {std::string("s1.data=1,1;9,9&xmin=0&xmax=10&ymin=0&ymax=10&counts=1"),
        std::string(kLineChart) + "&counts=1"}) {
    const HttpReply lineless = get("/graph?" + text);
    const auto picture = DecodeJpeg(lineless.body);
    ASSERT_TRUE(picture.has_value()) << text;
    EXPECT_FALSE(RedNear(*picture, 287, 215)) << text;
    EXPECT_TRUE(Near(picture->At(102, 351), clWhite, 16)) << text;
  }
}

TEST_F(PlotserveHttpTest, SizeKeysChangeTheImageSize) {
  const std::pair<std::string, std::pair<int, int>> cases[] = {
      {"&gsize=800", {800, 430}}, {"&GSIZE=800,600", {800, 600}}, {"&gsize=x,600", {575, 430}}};
  for (const auto& [key, size] : cases) {
    const auto image = DecodeJpeg(get(std::string("/graph?") + kLineChart + key).body);
    ASSERT_TRUE(image.has_value()) << key;
    EXPECT_EQ(image->width, size.first) << key;
    EXPECT_EQ(image->height, size.second) << key;
  }
}

TEST_F(PlotserveHttpTest, ImageFileIsWrittenAndThePagePointsAtIt) {
  const HttpReply page = get(std::string("/graph?") + kLineChart + "&imfile=chart1.jpg");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type"), "text/html");
  EXPECT_EQ(page.body, "<html><body><img src=\"chart1.jpg\"></body><html>");
  ASSERT_TRUE(fs::exists(images() / "chart1.jpg"));
  // The host publishes the image folder, so the page's image shows.
  const HttpReply served = host_->Get("/images/chart1.jpg");
  EXPECT_EQ(served.status, 200);
  const auto image = DecodeJpeg(served.body);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 575);
  EXPECT_EQ(image->height, 430);
}

TEST_F(PlotserveHttpTest, FormFieldsGiveTheTextAndTheWebPath) {
  const std::string form =
      "graphdata=" + test_support::PercentEncode(std::string(kLineChart) + "&imfile=chart2.jpg") +
      "&webpath=/images";
  const HttpReply page = host_->Request("POST", "/scripts/Plotserves.so/graph", form,
                                        "application/x-www-form-urlencoded");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<html><body><img src=\"/images/chart2.jpg\"></body><html>");
  EXPECT_TRUE(DecodeJpeg(host_->Get("/images/chart2.jpg").body).has_value());
  // The raw query wins over the form.
  const HttpReply queried =
      host_->Request("POST", std::string("/scripts/Plotserves.so/graph?") + kLineChart, form,
                     "application/x-www-form-urlencoded");
  EXPECT_EQ(queried.Header("Content-Type"), "image/jpeg");
}

TEST_F(PlotserveHttpTest, EmptyPictureCannotBeEncoded) {
  // A 0 x 0 bitmap draws but gives libjpeg nothing to encode.
  const HttpReply named = get(std::string("/graph?") + kLineChart + "&gsize=0,0&imfile=e.jpg");
  EXPECT_EQ(named.body, "<html><body><b>ERROR:</b> JPEG error #" +
                            std::to_string(JERR_EMPTY_IMAGE) + "</body><html>");
  EXPECT_FALSE(fs::exists(images() / "e.jpg"));
  const HttpReply inMemory = get(std::string("/graph?") + kLineChart + "&gsize=0,0");
  EXPECT_EQ(inMemory.Header("Content-Type"), "text/html");
  EXPECT_EQ(inMemory.body, "<p>Image Failed</p>");
  const std::string log = get("/log").body;
  EXPECT_NE(log.find("<p>Drew the graph ok</p><p>Image failed to create</p>"
                     "<p>Created Streams ok</p>"),
            std::string::npos);
}

TEST_F(PlotserveHttpTest, ImageFileNamesThatAreNotPlainWriteNothing) {
  touch(root_ / "victim.jpg");
  const std::string names[] = {"../victim.jpg", "a/b.jpg", "c:x.jpg", "a..b.jpg", "..%5Cx.jpg"};
  for (const std::string& name : names) {
    const HttpReply page = get(std::string("/graph?") + kLineChart + "&imfile=" + name);
    EXPECT_EQ(page.body, "<html><body><b>ERROR:</b> Cannot create file " + images().string() + "/" +
                             name + "</body><html>")
        << name;
  }
  EXPECT_TRUE(fs::is_empty(images()));
  std::ifstream victim(root_ / "victim.jpg");
  EXPECT_EQ(victim.get(), 'x');
}

TEST_F(PlotserveHttpTest, KillImageDeletesPlainNamesOnly) {
  touch(images() / "chart1.jpg");
  EXPECT_EQ(get("/killimage?imfile=chart1.jpg").body, "OK");
  EXPECT_FALSE(fs::exists(images() / "chart1.jpg"));
  EXPECT_EQ(get("/killimage?imfile=chart1.jpg").body, "chart1.jpg does not exists.");
  // A query that is only the file name, with or without "&" and "=", names it too.
  for (const std::string query : {"chart1.jpg", "=chart1.jpg&", "IMFILE=chart1.jpg"}) {
    touch(images() / "chart1.jpg");
    const HttpReply reply = get("/killimage?" + query);
    EXPECT_EQ(reply.status, 200) << query;
    EXPECT_EQ(reply.Header("Content-Type"), "text/html") << query;
    EXPECT_EQ(reply.body, "OK") << query;
    EXPECT_FALSE(fs::exists(images() / "chart1.jpg")) << query;
  }
  EXPECT_EQ(get("/killimage").body, "No file name submitted");
  EXPECT_EQ(get("/killimage?&=").body, "No file name submitted");
}

TEST_F(PlotserveHttpTest, KillImageRefusesTraversalAndIgnoresPost) {
  touch(root_ / "victim.jpg");
  touch(images() / "kept.jpg");
  fs::create_directories(images() / "folder");
  const std::pair<std::string, std::string> cases[] = {
      {"imfile=..%5Cvictim.jpg", "..\\victim.jpg"}, {"imfile=..%2Fvictim.jpg", "../victim.jpg"},
      {"imfile=c%3Avictim.jpg", "c:victim.jpg"},    {"imfile=%2Ftmp%2Fx", "/tmp/x"},
      {"../victim.jpg", "../victim.jpg"},           {"imfile=folder", "folder"},
      {"imfile=%3Cscript%3E", "&lt;script&gt;"},
  };
  for (const auto& [query, shown] : cases) {
    EXPECT_EQ(get("/killimage?" + query).body, shown + " does not exists.") << query;
  }
  EXPECT_TRUE(fs::exists(root_ / "victim.jpg"));
  EXPECT_TRUE(fs::exists(images() / "folder"));
  // POST is not dispatched to the action: nothing handles it.
  const HttpReply posted =
      host_->Request("POST", "/scripts/Plotserves.so/killimage?imfile=kept.jpg", "", "");
  EXPECT_NE(posted.status, 200);
  EXPECT_TRUE(fs::exists(images() / "kept.jpg"));
}

TEST_F(PlotserveHttpTest, LogShowsTheRequestLinesAndStaysWithinItsLimit) {
  get(std::string("/graph?") + kLineChart + "&gtitle=Potassium&xtitle=Days&ytitle=<b>");
  const std::string log = get("/log").body;
  const std::string expected[] = {"<p>Nothing logged</p><p>new request ",
                                  "<p><p> Query Data <br> xmin=0&amp;xmax=10",
                                  "<p><p> Content Data <br> </p>",
                                  "<p></p></p>",
                                  "<p>Created Image OK</p>",
                                  "<p>Graph Title: Potassium</p>",
                                  "<p>xTitle: Days</p>",
                                  "<p>yTitle: &lt;b&gt;</p>",
                                  "<p>Drew the graph ok</p>",
                                  "<p>Created Streams ok</p>"};
  std::size_t at = 0;
  for (const std::string& piece : expected) {
    const std::size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << log;
    at = found + piece.size();
  }
  // Long titles push the log past its limit: it keeps whole entries of the latest requests.
  for (int i = 0; i < 8; ++i) {
    get(std::string("/graph?") + kLineChart + "&gtitle=" + std::string(2000, 'a' + i));
  }
  const std::string trimmed = get("/log").body;
  EXPECT_LE(trimmed.size(), 10000u);
  EXPECT_GT(trimmed.size(), 5000u);
  EXPECT_EQ(trimmed.substr(0, 3), "<p>");
  EXPECT_EQ(trimmed.substr(trimmed.size() - 25), "<p>Created Streams ok</p>");
  EXPECT_NE(trimmed.find("Graph Title: " + std::string(2000, 'h')), std::string::npos);
  EXPECT_EQ(trimmed.find("Potassium"), std::string::npos);
}

// `series` series of `points` points each, zig-zagging from the bottom to the top of the plot
// area, with the given line width and dot size.
std::string ZigZagChart(int series, int points, int lineWidth, int dotSize) {
  std::string data;
  for (int i = 0; i < points; ++i) {
    data += std::to_string(i * 10 / points) + "." + std::to_string(i % 10) + "," +
            (i % 2 ? "10" : "0") + ";";
  }
  data.pop_back();
  std::string text = "xmin=0&xmax=10&ymin=0&ymax=10&counts=" + std::to_string(series);
  for (int s = 1; s <= series; ++s) {
    const std::string key = "&s" + std::to_string(s);
    text += key + ".lthkn=" + std::to_string(lineWidth) + key +
            ".dsize=" + std::to_string(dotSize) + key + ".data=" + data;
  }
  return text;
}

// Requests whose chart would take far more than its share of CPU: each is answered at once with
// the answer of a failed drawing (an empty page, or the error page with the failing step when
// it names an image file), and nothing is written. The CPU bound is a generous sanity check;
// drawing any of these charts takes seconds.
TEST_F(PlotserveHttpTest, ChartsOverTheWorkBudgetGetTheFailedDrawingAnswerAtOnce) {
  const std::string lineChart = kLineChart;
  struct Case {
    std::string name;
    std::string text;
    int step;
  };
  const std::vector<Case> cases = {
      {"largest bitmap", lineChart + "&gsize=4096,4096", 1},
      {"bitmap of 9 million pixels", lineChart + "&gsize=3000,3000", 1},
      {"long title on a large bitmap",
       lineChart + "&gsize=2800,2500&gtitle=" + std::string(100000, 'W'), 1},
      {"long X title on a large bitmap",
       lineChart + "&gsize=2800,2500&xtitle=" + std::string(100000, 'W'), 3},
      {"grid lines on a large bitmap", lineChart + "&gsize=2800,2500&xgcount=1000&ygcount=1000", 5},
      {"long Y title on a large bitmap",
       lineChart + "&gsize=2800,2500&ytitle=" + std::string(100000, 'W'), 6},
      {"many grid lines on a large bitmap",
       lineChart + "&gsize=2600,2400&xgcount=1000&ygcount=1000", 8},
      {"100 series of 255-pixel lines", ZigZagChart(100, 60, 255, 2), 9},
      {"255-pixel dots", ZigZagChart(10, 1000, 1, 255), 9},
      {"one-pixel lines across the plot", ZigZagChart(50, 1500, 1, 0), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool named : {false, true}) {
      const std::string text = c.text + (named ? "&imfile=big.jpg" : "");
      const double cpuBefore = host_->CpuSeconds();
      const HttpReply reply = postGraphData(text);
      EXPECT_LT(host_->CpuSeconds() - cpuBefore, 2.0);
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.Header("Content-Type"), "text/html");
      EXPECT_EQ(reply.body, named ? "<html><body><b>ERROR:</b> Data set returned error " +
                                        std::to_string(c.step) + "</body><html>"
                                  : "");
    }
  }
  EXPECT_TRUE(fs::is_empty(images()));
  // The same extension still draws an ordinary chart.
  EXPECT_EQ(get(std::string("/graph?") + kLineChart).Header("Content-Type"), "image/jpeg");
}

// A text too long to be read within the budget is not read at all: it fails in the first step,
// and as its image file name is not known either, the answer is the empty page.
TEST_F(PlotserveHttpTest, TextsTooLongToReadAreRefusedUnread) {
  // A pair without "=" is passed over; letters need no encoding in the form.
  const std::string padding = "&" + std::string(1000 * 1000, 'a') + "&";
  for (const std::string& text : {padding + kLineChart, std::string(kLineChart) + padding,
                                  "imfile=long.jpg" + padding + kLineChart}) {
    const double cpuBefore = host_->CpuSeconds();
    const HttpReply reply = postGraphData(text);
    EXPECT_LT(host_->CpuSeconds() - cpuBefore, 2.0);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), "text/html");
    EXPECT_EQ(reply.body, "");
  }
  EXPECT_TRUE(fs::is_empty(images()));
  // Half as long, the same chart is read and drawn.
  const std::string fits = "&" + std::string(plotserve::kMaxChartRequestBytes / 2, 'a') + "&";
  const HttpReply drawn = postGraphData(fits + kLineChart);
  EXPECT_EQ(drawn.Header("Content-Type"), "image/jpeg");
}

}  // namespace
