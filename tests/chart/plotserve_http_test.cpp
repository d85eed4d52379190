// The chart extension through the real isapi-host: "/graph" answers (empty, error page, JPEG
// image, image file and page), the request log of "/log" and the deletions of "/killimage".
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

#include "chart/chart_budget.h"
#include "chart/request_log.h"
#include "host_process.h"
#include "jpeg_decode.h"
#include "platform/web/form_fields.h"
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
    startHost({});
  }
  // (Re)starts the host with the image folder and `environment` in its environment.
  void startHost(std::vector<std::pair<std::string, std::string>> environment) {
    host_.reset();
    environment.emplace_back("PLOTSERVE_IMAGE_FOLDER", images().string() + "/");
    host_ = std::make_unique<HostProcess>(
        std::vector<std::string>{"--site", (root_ / "site").string(), "--extensions",
                                 PLOTSERVES_DIR, "--alias", "/images/=" + images().string()},
        environment);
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
  EXPECT_NE(log.find("<br>Drew the graph ok<br>Image failed to create<br>Created Streams ok</p>"),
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
  // POST is not dispatched to the action: it is refused as a method the address does not take.
  const HttpReply posted =
      host_->Request("POST", "/scripts/Plotserves.so/killimage?imfile=kept.jpg", "", "");
  EXPECT_EQ(posted.status, 405);
  EXPECT_TRUE(fs::exists(images() / "kept.jpg"));
}

TEST_F(PlotserveHttpTest, LogShowsTheRequestLinesAndStaysWithinItsLimit) {
  get(std::string("/graph?") + kLineChart + "&gtitle=Potassium&xtitle=Days&ytitle=<b>");
  const std::string log = get("/log").body;
  // One paragraph for the request, its lines escaped and joined by "<br>".
  const std::string expected[] = {"<p>Nothing logged</p><p>new request ",
                                  "<br>Graph Title: Potassium",
                                  "<br>xTitle: Days",
                                  "<br>yTitle: &lt;b&gt;",
                                  "<br>Query Data: xmin=0&amp;xmax=10",
                                  "<br>Content Data:",
                                  "<br>Created Image OK",
                                  "<br>Drew the graph ok",
                                  "<br>Created Streams ok</p>"};
  std::size_t at = 0;
  for (const std::string& piece : expected) {
    const std::size_t found = log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << log;
    at = found + piece.size();
  }
  EXPECT_EQ(at, log.size());
  // Long titles push the log past its limit: it keeps whole entries of the latest requests.
  for (int i = 0; i < 8; ++i) {
    get(std::string("/graph?") + kLineChart + "&gtitle=" + std::string(600, 'a' + i));
  }
  const std::string trimmed = get("/log").body;
  EXPECT_LE(trimmed.size(), 10000u);
  EXPECT_GT(trimmed.size(), 5000u);
  EXPECT_EQ(trimmed.substr(0, 3), "<p>");
  EXPECT_EQ(trimmed.substr(trimmed.size() - 26), "<br>Created Streams ok</p>");
  EXPECT_NE(trimmed.find("Graph Title: " + std::string(600, 'h')), std::string::npos);
  EXPECT_EQ(trimmed.find("Potassium"), std::string::npos);
}

// The paragraphs of a log text ("<p>" ... "</p>"), in order.
std::vector<std::string> LogEntries(const std::string& log) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find("</p>", at);
    if (log.compare(at, 3, "<p>") != 0 || end == std::string::npos) {
      ADD_FAILURE() << "not a sequence of paragraphs: " << log.substr(at, 200);
      break;
    }
    entries.push_back(log.substr(at + 3, end - at - 3));
    at = end + 4;
  }
  return entries;
}

// A form of `count` fields: the chart's own fields first, then filler fields of `fillerBytes`
// letters each (fields no one asked for are passed over).
std::string ManyFieldForm(const std::string& chartText, std::size_t count,
                          std::size_t fillerBytes) {
  std::string form = "graphdata=" + test_support::PercentEncode(chartText) + "&webpath=/images";
  for (std::size_t i = 2; i < count; ++i) {
    form += "&f" + std::to_string(i) + "=" + std::string(fillerBytes, 'q');
  }
  return form;
}

// However many fields a form has, the request adds one entry to the log, no longer than the
// entry limit; a chart refused for its work budget adds one short entry without its data. A
// form of more fields than the bound is refused by the framework before the chart sees it.
TEST_F(PlotserveHttpTest, EachRequestAddsOneBoundedLogEntry) {
  struct Case {
    std::string name;
    std::string form;
    int status;
    std::string contentType;
    bool logged;   // the request adds an entry
    bool refused;  // ... the short one of a refused chart
  };
  const std::string overBudget = std::string(kLineChart) + "&gsize=4096,4096";
  const std::vector<Case> cases = {
      {"fields at the bound", ManyFieldForm(kLineChart, web::kMaxFormFields, 40), 200, "image/jpeg",
       true, false},
      {"one field past the bound", ManyFieldForm(kLineChart, web::kMaxFormFields + 1, 40), 413,
       "text/html", false, false},
      {"a long chart form", ManyFieldForm(kLineChart, 1000, 200), 200, "image/jpeg", true, false},
      {"over the work budget", ManyFieldForm(overBudget, 1000, 200), 200, "text/html", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = LogEntries(get("/log").body).size();
    const HttpReply reply = host_->Request("POST", "/scripts/Plotserves.so/graph", c.form,
                                           "application/x-www-form-urlencoded");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Header("Content-Type"), c.contentType);
    const std::vector<std::string> entries = LogEntries(get("/log").body);
    ASSERT_EQ(entries.size(), before + (c.logged ? 1 : 0));
    if (!c.logged) {
      continue;
    }
    const std::string& entry = entries.back();
    EXPECT_EQ(entry.rfind("new request ", 0), 0u) << entry;
    EXPECT_LE(entry.size(), plotserve::RequestLogEntry::kLimit);
    if (c.refused) {
      EXPECT_NE(entry.find("<br>Refused: over the work budget"), std::string::npos) << entry;
      EXPECT_EQ(entry.find("qqq"), std::string::npos) << entry;
      EXPECT_LE(entry.size(), 80u) << entry;
    } else {
      EXPECT_NE(entry.find("<br>f2=qqq"), std::string::npos) << entry;
      EXPECT_EQ(entry.substr(entry.size() - 3), "...");
    }
  }
}

// The log shows the latest charts' data: only the diagnostic addresses may read it. The host
// sees the client's own address; the client connects from 127.0.0.1 or 127.0.0.2.
TEST_F(PlotserveHttpTest, LogAnswersOnlyTheDiagnosticAddresses) {
  struct Case {
    const char* setting;  // nullptr: the variable is not set
    std::string client;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {nullptr, "127.0.0.1", true},
      {nullptr, "127.0.0.2", false},
      {"", "127.0.0.1", true},
      {"", "127.0.0.2", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {" 127.0.0.2 , ::1", "127.0.0.2", true},
      {" 127.0.0.2 , ::1", "127.0.0.1", false},
      {"::ffff:127.0.0.2", "127.0.0.2", true},
      {"none", "127.0.0.1", false},
      {" , ,", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(
        std::string(c.setting == nullptr ? "(not set)" : "\"" + std::string(c.setting) + "\"") +
        " from " + c.client);
    std::vector<std::pair<std::string, std::string>> environment;
    if (c.setting != nullptr) {
      environment.emplace_back("PLOTSERVE_DIAGNOSTIC_ADDRESSES", c.setting);
    }
    startHost(environment);
    ASSERT_EQ(get(std::string("/graph?") + kLineChart + "&gtitle=Potassium").status, 200);
    const HttpReply reply = host_->Request("GET", "/scripts/Plotserves.so/log", "", "", c.client);
    EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
    if (c.allowed) {
      EXPECT_EQ(reply.status, 200);
      EXPECT_NE(reply.body.find("Graph Title: Potassium"), std::string::npos);
    } else {
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.body,
                "<html><head><title>403 Forbidden</title></head><body><h1>403 "
                "Forbidden</h1></body></html>");
    }
  }
}

// No answer of the chart is kept by a browser or proxy: each names or shows a patient's results,
// or tells of one request.
TEST_F(PlotserveHttpTest, EveryAnswerIsSentNoStore) {
  touch(images() / "old.jpg");
  const std::vector<std::tuple<std::string, HttpReply, int>> answers = {
      {"image", get(std::string("/graph?") + kLineChart), 200},
      {"image from a form", postGraphData(kLineChart), 200},
      {"image file page", get(std::string("/graph?") + kLineChart + "&imfile=c.jpg"), 200},
      {"error page", get(std::string("/graph?") + kLineChart + "&imfile=index.htm"), 200},
      {"failed drawing", get("/graph?xmin=1&xmax=1"), 200},
      {"failed drawing page", get("/graph?xmin=1&xmax=1&imfile=c.jpg"), 200},
      {"log", get("/log"), 200},
      {"deleted image", get("/killimage?imfile=old.jpg"), 200},
      {"missing image", get("/killimage?imfile=old.jpg"), 200},
      {"too many fields",
       host_->Request("POST", "/scripts/Plotserves.so/graph",
                      ManyFieldForm(kLineChart, web::kMaxFormFields + 1, 1),
                      "application/x-www-form-urlencoded"),
       413},
      {"unknown address", get("/nosuch"), 404},
      {"image deletion posted", host_->Request("POST", "/scripts/Plotserves.so/killimage"), 405},
  };
  for (const auto& [name, reply, status] : answers) {
    EXPECT_EQ(reply.status, status) << name;
    EXPECT_EQ(reply.Header("Cache-Control"), "no-store") << name;
  }
}

// An address the chart does not answer, or asked with a method it does not take, gets a short
// page that says so and leads to the site's logon page, instead of the web server's empty error.
TEST_F(PlotserveHttpTest, UnknownAddressesAnswerAShortPageThatLeadsToTheLogon) {
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string allow;
  };
  const std::vector<Case> cases = {
      {"GET", "/nosuch", 404, ""},  {"POST", "/nosuch", 404, ""},
      {"GET", "/resgq", 404, ""},   {"GET", "", 404, ""},
      {"GET", "/graph/", 404, ""},  {"POST", "/killimage", 405, "GET"},
      {"HEAD", "/nosuch", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const HttpReply reply =
        host_->Request(c.method, "/scripts/Plotserves.so" + c.path + "?imfile=kept.jpg");
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Header("Allow"), c.allow);
    EXPECT_EQ(reply.Header("Content-Type"), "text/html");
    if (c.method == "HEAD") {
      continue;
    }
    for (const char* part : {"<!DOCTYPE html>", "<html lang=\"en\">", "<title>", "<main",
                             "<a href=\"/corvanelogon.htm\">"}) {
      EXPECT_NE(reply.body.find(part), std::string::npos) << part << "\n" << reply.body;
    }
  }
}

// Image files are JPEG files of plain names: no other name is written into the published
// folder, or deleted from it.
TEST_F(PlotserveHttpTest, ImageFilesHavePlainJpegNames) {
  struct Case {
    std::string name;
    bool written;
  };
  const std::vector<Case> cases = {
      {"a.jpg", true},      {"Chart_2-1.JPEG", true},   {"x.v2.jpeg", true},  {"index.htm", false},
      {"../x.jpg", false},  {"with spaces.jpg", false}, {"a.jpg.htm", false}, {"chart.jpg ", false},
      {".jpg", false},      {"a<b>.jpg", false},        {"a%2F.jpg", false},  {"a\\b.jpg", false},
      {"dir/a.jpg", false}, {"a.php", false},           {"a..jpg", false},    {"photo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply page = postGraphData(std::string(kLineChart) + "&imfile=" + c.name);
    EXPECT_EQ(page.status, 200);
    if (c.written) {
      EXPECT_EQ(page.body, "<html><body><img src=\"" + c.name + "\"></body><html>");
      EXPECT_TRUE(fs::is_regular_file(images() / c.name));
      EXPECT_EQ(get("/killimage?imfile=" + c.name).body, "OK");
    } else {
      EXPECT_EQ(page.body.rfind("<html><body><b>ERROR:</b> Cannot create file ", 0), 0u)
          << page.body;
    }
    EXPECT_TRUE(fs::is_empty(images()));
  }
  // A file of another kind already in the folder is not deleted either.
  touch(images() / "index.htm");
  EXPECT_EQ(get("/killimage?imfile=index.htm").body, "index.htm does not exists.");
  EXPECT_TRUE(fs::exists(images() / "index.htm"));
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
      {"many Y grid lines on a large bitmap", lineChart + "&gsize=2700,2500&xgcount=5&ygcount=1000",
       8},
      {"100 series of 255-pixel lines", ZigZagChart(100, 60, 255, 2), 9},
      {"255-pixel dots", ZigZagChart(10, 1000, 1, 255), 9},
      {"one-pixel lines across the plot", ZigZagChart(15, 1500, 1, 0), 9},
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
