// CPU time of whole "/graph" requests for charts of every shape: size, series, points, line
// widths, dot sizes, grid counts, texts, fonts and request size. Each case is sent over HTTP to
// the real isapi-host with Plotserves.so loaded (started by the bench on a loopback port, with
// its default workers), one request at a time, and timed with the host process's CPU clock: the
// reading, drawing, JPEG encoding and request log of the chart, and everything the host adds
// (the connection, the memory its worker threads get from the kernel). Each is printed beside the
// work the chart's budget counts for it, so that the budget's weights and limit can be checked
// against this machine.
//
//   chart_cost_bench [--repeat N] [--filter TEXT] [--typical-only | --worst-only]
//
// Two parts. The typical cases: columns case, answer (image, empty or error page), the host's
// CPU ms of the fastest and of the median run, the host's page faults in the median run, budget
// units, and nanoseconds of CPU per budget unit (median run); a case over the budget is answered
// without drawing, its time shows what refusing costs. Then the search for the worst accepted
// chart of each kind of work: for every variant (bitmap shape, direction and pen width of the
// segments, dot size, grid format, title, font, request text) the largest chart the budget still
// accepts is found by bisection on its size (counted in process) and measured through the host;
// the column "ratio" is its median CPU time over the stated limit (kChartWorkLimit, in ns). The
// median, not the fastest run: each request may land on another of the host's workers, and the
// budget must hold for the run that does. The bench prints the load average at its start and
// end, and exits with status 1 when an accepted chart (typical or found) takes more than 1.5
// times the limit.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "chart/chart_budget.h"
#include "chart/chart_request.h"
#include "chart/ktchart.h"
#include "chart/plotserve.h"
#include "tests/chart/host_process.h"
#include "tests/support/percent_encoding.h"

namespace {

// The CPU time the process `pid` has used so far, all its threads, in ms.
double ProcessCpuMs(pid_t pid) {
  clockid_t clock = 0;
  timespec now{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) {
    return 0;
  }
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The page faults of the process `pid` so far: minor ones (pages the kernel hands out, fresh
// memory mostly) and major ones.
long long ProcessFaults(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Behind the command name: state (field 3) ... minflt (10), cminflt (11), majflt (12).
  for (int i = 3; i < 10; ++i) {
    fields >> field;
  }
  long long minor = 0;
  long long childMinor = 0;
  long long major = 0;
  fields >> minor >> childMinor >> major;
  return minor + major;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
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

// `total` points spread over as few series as hold them (10,000 points a series at most); the
// point i of all is (x(i), y(i)).
std::string Points(int total, int width, int dotSize, bool dots,
                   const std::function<std::string(int i, int total)>& point) {
  const int series = std::max(1, (total + 9999) / 10000);
  std::string text = "&counts=" + std::to_string(series);
  int done = 0;
  for (int s = 1; s <= series; ++s) {
    const int count = total / series + (s <= total % series ? 1 : 0);
    const std::string key = "&s" + std::to_string(s);
    text += key + ".lthkn=" + std::to_string(width) + key + ".dsize=" + std::to_string(dotSize);
    if (!dots) {
      text += key + ".showdot=no";
    }
    text += key + ".data=";
    for (int i = 0; i < count; ++i, ++done) {
      text += point(done, total) + (i + 1 < count ? ";" : "");
    }
  }
  return text;
}

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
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
        "4096,2048", "4096,4096", "4096,16", "16,4096", "2022,4096", "2877,2877"}) {
    add(std::string("bitmap ") + size, kAxes + "&gsize=" + size);
  }
  add("2000 x 2000, 2740 dots",
      kAxes + "&gsize=2000,2000" + Points(2740, 1, 2, true, [](int i, int total) {
        const double along = 10.0 * i / std::max(total - 1, 1);
        return Number(along) + "," + Number(10 - along);
      }));
  add("1000 x 4096, 595 X grid lines", kAxes + "&gsize=1000,4096&xgcount=595");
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
  long long faults = 0;  // page faults of the median run
  // Every run was answered by the chart (status 200); a request the web server or the
  // framework refuses (414, 413: a longer request line than the host reads, more form fields
  // than the framework reads) never reaches the chart and is no accepted chart.
  bool reachedChart = true;
};

// Texts of the typical cases and kinds are raw query strings, as the graph page's script sends
// them; one with a space (a font name, a date with its time) cannot be a request line, and goes
// as the form the graph page posts.
bool SentAsForm(const Case& c) {
  return c.asForm || c.text.find(' ') != std::string::npos;
}

Measured Run(HostProcess& host, const Case& c, int repeat) {
  struct Time {
    double cpuMs;
    long long faults;
    bool operator<(const Time& other) const { return cpuMs < other.cpuMs; }
  };
  std::vector<Time> times;
  std::string answer;
  bool reachedChart = true;
  static int fontNumber = 0;
  for (int i = 0; i < repeat; ++i) {
    std::string text = c.text;
    if (c.newFont) {
      text += std::to_string(++fontNumber);
    }
    const pid_t pid = host.Pid();
    const double start = ProcessCpuMs(pid);
    const long long startFaults = ProcessFaults(pid);
    const HttpReply reply =
        SentAsForm(c) ? host.Request("POST", "/scripts/Plotserves.so/graph", FormEncode(text),
                                     "application/x-www-form-urlencoded")
                      : host.Request("GET", "/scripts/Plotserves.so/graph?" + text);
    times.push_back({ProcessCpuMs(pid) - start, ProcessFaults(pid) - startFaults});
    reachedChart = reachedChart && reply.status == 200;
    if (reply.status != 200) {
      answer = std::to_string(reply.status);
    } else if (reply.body.empty()) {
      answer = "empty";
    } else if (reply.body.compare(0, 2, "\xFF\xD8") == 0) {
      answer = "image";
    } else {
      answer = reply.body.substr(0, 40);
    }
  }
  std::sort(times.begin(), times.end());
  const Time& median = times[times.size() / 2];
  return {answer, times.front().cpuMs, median.cpuMs, median.faults, reachedChart};
}

// The search for the worst accepted chart of each kind of work.

// A kind of work: the chart text for a size n (1..maxN), larger n meaning more of that work.
struct Kind {
  std::string name;
  std::function<std::string(int n)> text;
  int maxN = 1;
  bool asForm = false;
  bool newFont = false;
};

// Segments of every direction: each runs across the whole plot, or (vertical) across the whole
// bitmap and beyond it, cut there, as the reported worst chart did; "short" segments are a
// pixel or two long, where each segment's own work outweighs its pixels.
std::string Segment(const std::string& direction, int i, int total) {
  const double along = 10.0 * i / std::max(total - 1, 1);
  const bool odd = i % 2 != 0;
  if (direction == "vertical") {
    return Number(along) + (odd ? ",1e6" : ",-1e6");
  }
  if (direction == "horizontal") {
    return (odd ? "10," : "0,") + Number(along);
  }
  if (direction == "diagonal") {
    return odd ? "10,10" : "0,0";
  }
  if (direction == "steep") {  // from the bottom of the plot to far above the bitmap
    return Number(along) + (odd ? ",1e6" : ",0");
  }
  return Number(along) + "," + Number(along);  // short
}

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds;
  const std::string axes = kAxes;
  for (const std::string shape : {"square", "wide", "tall"}) {
    kinds.push_back({"bitmap " + shape,
                     [axes, shape](int n) {
                       const std::string side = std::to_string(n);
                       return axes + "&gsize=" +
                              (shape == "square" ? side + "," + side
                               : shape == "wide" ? "4096," + side
                                                 : side + ",4096");
                     },
                     4096});
  }
  const std::vector<std::string> bitmaps = {"575,430", "256,4096", "4096,256", "1448,1448"};
  for (const std::string& bitmap : bitmaps) {
    for (const std::string direction : {"vertical", "horizontal", "diagonal", "steep", "short"}) {
      for (const int width : {1, 2, 3, 5, 8, 16, 64, 255}) {
        kinds.push_back({"pen " + std::to_string(width) + " " + direction + " on " + bitmap,
                         [=](int n) {
                           return axes + "&gsize=" + bitmap +
                                  Points(n, width, 0, false, [&](int i, int total) {
                                    return Segment(direction, i, total);
                                  });
                         },
                         100000});
      }
    }
    for (const int dot : {1, 2, 8, 32, 128, 255}) {
      kinds.push_back({"dot " + std::to_string(dot) + " on " + bitmap,
                       [=](int n) {
                         return axes + "&gsize=" + bitmap +
                                Points(n, 1, dot, true, [](int i, int total) {
                                  const double along = 10.0 * i / std::max(total - 1, 1);
                                  return Number(along) + "," + Number(10 - along);
                                });
                       },
                       100000});
    }
  }
  // Dots of every size on a large bitmap: the bitmap's own cost and the dots' together.
  for (const int dot : {1, 2, 8, 32, 255}) {
    kinds.push_back({"dot " + std::to_string(dot) + " on 2000,2000",
                     [=](int n) {
                       return axes + "&gsize=2000,2000" +
                              Points(n, 1, dot, true, [](int i, int total) {
                                const double along = 10.0 * i / std::max(total - 1, 1);
                                return Number(along) + "," + Number(10 - along);
                              });
                     },
                     100000});
  }
  // X grid lines, each running down a tall bitmap.
  kinds.push_back({"X grid lines on 1000,4096",
                   [axes](int n) { return axes + "&gsize=1000,4096&xgcount=" + std::to_string(n); },
                   1000});
  // Grids of the most lines, on bitmaps of growing size, in the dearest label formats.
  for (const std::string format :
       {"", "&xdec=300&ydec=300", "&xformat=1&yformat=1", "&xformat=2&xdec=18&yformat=2&ydec=18",
        "&xmin=38353&xmax=38718&ymin=38353&ymax=38718&xisdate=y&yisdate=y"}) {
    for (const std::string shape : {"square", "wide", "tall"}) {
      kinds.push_back({"grid 1000" + format + " " + shape,
                       [axes, shape, format](int n) {
                         const std::string side = std::to_string(n);
                         return axes + "&xgcount=1000&ygcount=1000" + format + "&gsize=" +
                                (shape == "square" ? side + "," + side
                                 : shape == "wide" ? "4096," + side
                                                   : side + ",4096");
                       },
                       4096});
    }
  }
  for (const std::string title : {"gtitle", "xtitle", "ytitle"}) {
    kinds.push_back(
        {"title " + title,
         [axes, title](int n) { return axes + "&" + title + "=" + std::string(n, 'W'); }, 1000000});
  }
  kinds.push_back({"titles on a large bitmap",
                   [axes](int n) {
                     const std::string text(static_cast<std::size_t>(n), 'W');
                     return axes + "&gsize=2000,2000&gtitle=" + text + "&xtitle=" + text +
                            "&ytitle=" + text;
                   },
                   300000});
  kinds.push_back({"font, a new name each time",
                   [axes](int n) { return axes + "&font=" + std::string(n, 'f'); }, 1000000, false,
                   true});
  for (const std::string pair :
       {"&xmin=05-03-2004 10:00:00", "&xmin=05-03-2004 99:99", "&s1.lcol= Silver ", "&counts=100",
        "&s1.data=1,2;3,4", "&s1.data=x,2;3,y", "&ymax=1.5e3", "&s1.lcol=red", "&gtitle=a"}) {
    for (const bool form : {false, true}) {
      kinds.push_back({std::string("text of \"") + pair.substr(1) + "\"" + (form ? ", form" : ""),
                       [pair](int n) {
                         std::string text = "counts=1";
                         for (int i = 0; i < n; ++i) {
                           text += pair;
                         }
                         return text;
                       },
                       static_cast<int>(plotserve::kMaxChartRequestBytes / pair.size()), form});
    }
  }
  return kinds;
}

std::size_t RequestBytes(const Case& c) {
  return SentAsForm(c) ? FormEncode(c.text).size() : c.text.size();
}

plotserve::ChartWork WorkOf(const Case& c) {
  if (RequestBytes(c) > plotserve::kMaxChartRequestBytes) {
    plotserve::ChartWork refused;
    refused.failingStep = 1;
    return refused;
  }
  Tgraphmodule chart;
  std::string imageFile;
  plotserve::ReadChartRequest(c.text, chart, imageFile, [](const std::string&) {});
  return plotserve::CountChartWork(chart, RequestBytes(c));
}

// The largest n whose chart the budget accepts (0 when none is).
int LargestAccepted(const Kind& kind) {
  const auto accepted = [&](int n) {
    return WorkOf(Case{kind.name, kind.text(n), kind.asForm, kind.newFont}).failingStep == 0;
  };
  if (!accepted(1)) {
    return 0;
  }
  if (accepted(kind.maxN)) {
    return kind.maxN;
  }
  int good = 1;
  int bad = kind.maxN;
  while (bad - good > std::max(1, good / 200)) {
    const int middle = good + (bad - good) / 2;
    (accepted(middle) ? good : bad) = middle;
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string filter;
  bool typical = true;
  bool worst = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
      filter = argv[++i];
    } else if (std::strcmp(argv[i], "--typical-only") == 0) {
      worst = false;
    } else if (std::strcmp(argv[i], "--worst-only") == 0) {
      typical = false;
    }
  }
  // The host with the chart extension, reading request lines and bodies long enough for the
  // longest chart text the budget reads.
  const std::filesystem::path site =
      std::filesystem::temp_directory_path() / ("chart_cost_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(site);
  HostProcess host({"--site", site.string(), "--extensions", PLOTSERVES_DIR, "--max-request-line",
                    "1100000", "--max-body", "4194304"},
                   {});
  std::printf("isapi-host with Plotserves.so, pid %d; load average at start %s\n",
              static_cast<int>(host.Pid()), LoadAverage().c_str());
  const double limitMs = plotserve::kChartWorkLimit / 1e6;
  constexpr double kMostRatio = 1.5;
  double worstRatio = 0;
  std::string worstName;
  const auto judge = [&](const std::string& name, double ratio) {
    if (ratio > worstRatio) {
      worstRatio = ratio;
      worstName = name;
    }
  };
  if (typical) {
    std::printf("%-44s %-8s %9s %9s %9s %14s %9s\n", "case", "answer", "fastest", "median",
                "faults", "budget units", "ns/unit");
    for (const Case& c : Cases()) {
      if (!filter.empty() && c.name.find(filter) == std::string::npos) {
        continue;
      }
      const plotserve::ChartWork work = WorkOf(c);
      const Measured measured = Run(host, c, repeat);
      std::printf("%-44s %-8s %9.2f %9.2f %9lld %14.0f %9.2f\n", c.name.c_str(),
                  measured.answer.substr(0, 8).c_str(), measured.fastestMs, measured.medianMs,
                  measured.faults, work.total,
                  work.total > 0 ? measured.medianMs * 1e6 / work.total : 0.0);
      std::fflush(stdout);
      if (work.failingStep == 0 && measured.reachedChart) {
        judge(c.name, measured.medianMs / limitMs);
      }
    }
  }
  if (worst) {
    std::printf("\nworst accepted chart of each kind (limit %.0f ms)\n", limitMs);
    std::printf("%-56s %8s %-8s %9s %9s %14s %7s\n", "kind", "n", "answer", "fastest", "median",
                "budget units", "ratio");
    for (const Kind& kind : Kinds()) {
      if (!filter.empty() && kind.name.find(filter) == std::string::npos) {
        continue;
      }
      const int n = LargestAccepted(kind);
      if (n == 0) {
        std::printf("%-56s %8s\n", kind.name.c_str(), "none");
        continue;
      }
      const Case c{kind.name, kind.text(n), kind.asForm, kind.newFont};
      const plotserve::ChartWork work = WorkOf(c);
      const Measured measured = Run(host, c, repeat);
      const double ratio = measured.medianMs / limitMs;
      std::printf("%-56s %8d %-8s %9.2f %9.2f %14.0f %7.2f%s\n", kind.name.c_str(), n,
                  measured.answer.substr(0, 8).c_str(), measured.fastestMs, measured.medianMs,
                  work.total, ratio,
                  !measured.reachedChart ? "  (refused before the chart)"
                  : ratio > kMostRatio   ? "  OVER"
                                         : "");
      std::fflush(stdout);
      if (measured.reachedChart) {
        judge(kind.name, ratio);
      }
    }
  }
  std::printf("\nworst accepted chart: %s, %.2f times the limit (at most %.1f)\n",
              worstName.c_str(), worstRatio, kMostRatio);
  std::printf("load average at end %s\n", LoadAverage().c_str());
  std::filesystem::remove_all(site);
  return worstRatio > kMostRatio ? 1 : 0;
}
