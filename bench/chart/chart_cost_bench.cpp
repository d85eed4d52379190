// CPU time of whole "/graph" requests for charts of every shape: size, series, points, line
// widths, dot sizes, grid counts, texts, fonts and request size. Each case is answered through
// the web module as isapi-host would call it (request log, reading, drawing, JPEG encoding),
// timed with the thread's CPU clock, and printed beside the work the chart's budget counts for
// it, so that the budget's weights and limit can be checked against this machine.
//
//   chart_cost_bench [--repeat N] [--filter TEXT]
//
// Columns: case, answer (image, empty or error page), CPU ms of the fastest and of the median
// run, the kernel's share of the median run, budget units, and nanoseconds of CPU per budget
// unit (fastest run). A case over the budget is answered without drawing; its
// time shows what refusing costs.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"
#include "chart/ktchart.h"
#include "chart/plotserve.h"
#include "platform/web/application.h"
#include "platform/web/recording_sink.h"
#include "tests/support/percent_encoding.h"

namespace {

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The kernel's share of the thread's CPU time (page faults of fresh memory, mostly).
double ThreadSystemMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// A zig-zag across the whole plot area: every segment runs from the bottom to the top edge, the
// longest a segment inside the plot can be for its x step.
std::string ZigZag(int points, double xMax) {
  std::string data;
  data.reserve(static_cast<std::size_t>(points) * 16);
  for (int i = 0; i < points; ++i) {
    data += std::to_string(xMax * i / std::max(points - 1, 1)) + "," + (i % 2 ? "10" : "0") + ";";
  }
  if (!data.empty()) {
    data.pop_back();
  }
  return data;
}

// The same points all on one spot: no line to draw, only dots (and the parsing).
std::string SameSpot(int points) {
  std::string data;
  data.reserve(static_cast<std::size_t>(points) * 8);
  for (int i = 0; i < points; ++i) {
    data += "5,5;";
  }
  if (!data.empty()) {
    data.pop_back();
  }
  return data;
}

const std::string kAxes = "xmin=0&xmax=10&ymin=0&ymax=10";

// `series` series, each with the same points, line width and dot size.
std::string Lines(int series, const std::string& data, int width, int dotSize, bool dots = true) {
  std::string text = kAxes + "&counts=" + std::to_string(series);
  for (int s = 1; s <= series; ++s) {
    const std::string key = "&s" + std::to_string(s);
    text += key + ".lthkn=" + std::to_string(width) + key + ".dsize=" + std::to_string(dotSize);
    if (!dots) {
      text += key + ".showdot=no";
    }
    text += key + ".data=" + data;
  }
  return text;
}

// The graph page's chart: the site's default keys, a date axis over a year, 100 results and the
// four reference lines.
std::string GraphPage(int points) {
  std::string data;
  for (int i = 0; i < points; ++i) {
    data +=
        std::to_string(38353 + i * 3.65) + "," + std::to_string(3.6 + (i * 7 % 13) * 0.12) + ";";
  }
  data.pop_back();
  return "xisdate=yes&xgcount=5&ygcount=5&xtitle=Date&xmin=38353&xmax=38718&ymin=3.1&ymax=5.7"
         "&counts=5&s2.cval=3.5&s2.lthkn=1&s2.lcol=yellow&s3.cval=5.1&s3.lthkn=1&s3.lcol=yellow"
         "&s4.cval=3.2&s4.lthkn=2&s4.lcol=red&s5.cval=5.6&s5.lthkn=2&s5.lcol=red"
         "&ytitle=Potassium mmol/L&s1.data=" +
         data;
}

struct Case {
  std::string name;
  std::string text;
  bool asForm = false;   // sent as the form field graphdata (URL-encoded) instead of the query
  bool newFont = false;  // the text ends in a font name; every run adds a new number to it
};

std::string FormEncode(const std::string& text) {
  return "graphdata=" + test_support::PercentEncode(text);
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const auto add = [&](std::string name, std::string text, bool asForm = false,
                       bool newFont = false) {
    cases.push_back({std::move(name), std::move(text), asForm, newFont});
  };
  add("graph page, 20 points", GraphPage(20));
  add("graph page, 100 points", GraphPage(100));
  add("graph page, 100 points, form", GraphPage(100), true);
  add("graph page, 1000 points", GraphPage(1000));
  add("larger: 2000 x 1500, 10 x 1000 points",
      Lines(10, ZigZag(1000, 10), 1, 2) + "&gsize=2000,1500");
  add("larger: 1000 x 750, 5 x 1000 points, width 2",
      Lines(5, ZigZag(1000, 10), 2, 2) + "&gsize=1000,750");
  for (const char* size :
       {"575,430", "1000,750", "1600,1200", "2000,2000", "2896,2896", "3500,3500", "4000,4000",
        "4096,2048", "4096,4096", "4096,16", "16,4096"}) {
    add(std::string("bitmap ") + size, kAxes + "&gsize=" + size);
  }
  for (const int points : {100, 1000, 10000}) {
    add("thin zig-zag, " + std::to_string(points) + " points",
        Lines(1, ZigZag(points, 10), 1, 2, false));
  }
  add("thin zig-zag, 100 x 10000 points", Lines(100, ZigZag(10000, 10), 1, 2, false));
  for (const int width : {2, 4, 16, 64, 255}) {
    for (const int points : {10, 100, 1000}) {
      add("width " + std::to_string(width) + " zig-zag, " + std::to_string(points) + " points",
          Lines(1, ZigZag(points, 10), width, 2, false));
    }
  }
  add("width 2 zig-zag, 10 x 1000 points", Lines(10, ZigZag(1000, 10), 2, 2, false));
  add("width 255, 100 x 10000 points", Lines(100, ZigZag(10000, 10), 255, 2, false));
  for (const int dot : {2, 8, 32, 128, 255}) {
    for (const int points : {10, 100, 1000}) {
      add("dot " + std::to_string(dot) + ", " + std::to_string(points) + " points",
          Lines(1, SameSpot(points), 1, dot));
    }
  }
  add("dot 255, 100 x 10000 points", Lines(100, SameSpot(10000), 1, 255));
  for (const int grid : {5, 50, 200, 1000}) {
    add("grid " + std::to_string(grid) + " x " + std::to_string(grid),
        kAxes + "&xgcount=" + std::to_string(grid) + "&ygcount=" + std::to_string(grid));
    add("date grid " + std::to_string(grid) + " x " + std::to_string(grid),
        "xmin=38353&xmax=38718&ymin=38353&ymax=38718&xisdate=y&yisdate=y&xgcount=" +
            std::to_string(grid) + "&ygcount=" + std::to_string(grid));
  }
  add("grid 1000, 300 decimals", kAxes + "&xgcount=1000&ygcount=1000&xdec=300&ydec=300");
  add("grid 1000, general", kAxes + "&xgcount=1000&ygcount=1000&xformat=1&yformat=1");
  for (const std::size_t length : {100U, 10000U, 1000000U}) {
    const std::string text(length, 'W');
    add("titles " + std::to_string(length) + " chars",
        kAxes + "&gtitle=" + text + "&xtitle=" + text + "&ytitle=" + text);
  }
  add("font Courier New", kAxes + "&font=Courier New");
  add("font DejaVu Sans", kAxes + "&font=DejaVu Sans");
  add("font 10000 chars", kAxes + "&font=" + std::string(10000, 'f'));
  add("font, a new name each time", kAxes + "&font=Face", false, true);
  add("font, a new 200000-char name each time", kAxes + "&font=" + std::string(200000, 'f'), false,
      true);
  // Many short segments: a line along the plot's diagonal.
  for (const int width : {1, 2, 16, 255}) {
    std::string data;
    for (int i = 0; i < 10000; ++i) {
      data += std::to_string(i / 1000.0) + "," + std::to_string(i / 1000.0) + ";";
    }
    data.pop_back();
    add("width " + std::to_string(width) + " diagonal, 10000 short segments",
        Lines(1, data, width, 2, false));
  }
  add("grid 1000, 100000000 decimals", kAxes + "&xgcount=1000&ygcount=1000&xdec=100000000");
  add("grid 1000, exponent 100000000 digits",
      kAxes + "&xgcount=1000&ygcount=1000&xformat=2&xdec=100000000");
  // Points outside the X range are read but not drawn: the reading alone.
  add("1 MiB of points outside the range", Lines(1, SameSpot(200000), 1, 2) + "&xmax=1");
  add("1 MiB of points outside the range, form", Lines(1, SameSpot(200000), 1, 2) + "&xmax=1",
      true);
  add("1 MiB of ignored keys", std::string(1 << 20, '&'));
  {
    std::string keys;
    while (keys.size() < (1U << 20)) {
      keys += "&s1.lcol=red";
    }
    add("1 MiB of series keys", kAxes + "&counts=1" + keys);
  }
  // Texts just under the longest that is read, of the pairs that cost the most to read.
  const auto repeated = [](const std::string& pair) {
    std::string text = "counts=1";
    while (text.size() + pair.size() < plotserve::kMaxChartRequestBytes) {
      text += pair;
    }
    return text;
  };
  add("longest text of dates", repeated("&xmin=05-03-2004 10:00:00"));
  add("longest text of bad dates", repeated("&xmin=05-03-2004 99:99"));
  add("longest text of colours", repeated("&s1.lcol= Silver "));
  add("longest text of counts", repeated("&counts=100"));
  add("longest text of data keys", repeated("&s1.data=1,2;3,4"));
  add("longest text of bad points", repeated("&s1.data=x,2;3,y"));
  add("longest text of reals", repeated("&ymax=1.5e3"));
  add("longest text of series keys, form", repeated("&s1.lcol=red"), true);
  add("1 MiB of counts", [] {
    std::string keys;
    while (keys.size() < (1U << 20)) {
      keys += "&counts=100";
    }
    return keys;
  }());
  return cases;
}

struct Measured {
  std::string answer;
  double fastestMs = 0;  // the least disturbed run
  double medianMs = 0;
  double systemMs = 0;  // kernel share of the median run
};

Measured Run(web::TWebApplication& application, const Case& c, int repeat) {
  std::vector<std::pair<double, double>> times;  // CPU ms, kernel ms
  std::string answer;
  for (int i = 0; i < repeat; ++i) {
    web::RequestData data;
    data.pathInfo = "/graph";
    if (c.asForm) {
      data.method = "POST";
      data.contentType = "application/x-www-form-urlencoded";
      data.content = FormEncode(c.text);
    } else {
      data.query = c.text;
    }
    if (c.newFont) {
      static int fontNumber = 0;
      (c.asForm ? data.content : data.query) += std::to_string(++fontNumber);
    }
    const double start = ThreadCpuMs();
    const double startSystem = ThreadSystemMs();
    web::TWebRequest request(std::move(data));
    web::RecordingSink sink;
    application.HandleRequest(request, sink);
    times.emplace_back(ThreadCpuMs() - start, ThreadSystemMs() - startSystem);
    if (sink.body.empty()) {
      answer = "empty";
    } else if (sink.body.compare(0, 2, "\xFF\xD8") == 0) {
      answer = "image";
    } else {
      answer = sink.body.substr(0, 40);
    }
  }
  std::sort(times.begin(), times.end());
  const auto& median = times[times.size() / 2];
  return {answer, times.front().first, median.first, median.second};
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string filter;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) {
      repeat = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--filter") == 0) {
      filter = argv[i + 1];
    }
  }
  web::TWebApplication application(
      []() -> std::unique_ptr<web::TWebModule> { return std::make_unique<TWebModule1>(); });
  std::printf("%-44s %-8s %9s %9s %9s %14s %9s\n", "case", "answer", "fastest", "median", "kernel",
              "budget units", "ns/unit");
  for (const Case& c : Cases()) {
    if (!filter.empty() && c.name.find(filter) == std::string::npos) {
      continue;
    }
    Tgraphmodule chart;
    std::string imageFile;
    plotserve::ReadChartRequest(c.text, chart, imageFile, [](const std::string&) {});
    const std::size_t bytes = c.asForm ? FormEncode(c.text).size() : c.text.size();
    const plotserve::ChartWork work = plotserve::CountChartWork(chart, bytes);
    const Measured measured = Run(application, c, repeat);
    std::printf("%-44s %-8s %9.2f %9.2f %9.2f %14.0f %9.2f\n", c.name.c_str(),
                measured.answer.substr(0, 8).c_str(), measured.fastestMs, measured.medianMs,
                measured.systemMs, work.total,
                work.total > 0 ? measured.fastestMs * 1e6 / work.total : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
