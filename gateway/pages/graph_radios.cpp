// The graph page's test choices, built from the graph-data reply (RESGQ) held in the slot.
//
// Reply layout: cell 3 the number of tests a, cell 4 the number of points b; from cell 5, a
// blocks of 2b + 9 cells: code, name, units, four reference values, two cells not read, then b
// pairs of a free-text date and a value (the value may be empty). Cells the reply does not hold
// read as empty.
//
// Each test with at least two values becomes one radio input whose click calls
// showgraph('<chart request>'): series 1 holds the points (x the date-time value, y the value),
// series 2 onwards one horizontal line per reference value present, the first two thin and
// yellow, the last two thick and red. The y range takes in values and reference values and is
// widened by a tenth of its width at both ends.
#include "gateway/pages/graph_radios.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/KtStringManip.h"
#include "common/txttopitdefUnit.h"
#include "gateway/html.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace gateway::graph {

namespace {

// Cells of a test block, relative to its start.
constexpr std::int64_t kCodeCell = 0;
constexpr std::int64_t kNameCell = 1;
constexpr std::int64_t kUnitsCell = 2;
constexpr std::int64_t kFirstReferenceCell = 3;
constexpr int kReferenceValues = 4;
constexpr std::int64_t kFirstPointCell = 9;
constexpr std::int64_t kFixedBlockCells = 9;
constexpr std::int64_t kFirstBlockCell = 5;

// Numbers in the chart request: the general form with 15 significant digits and the locale's
// decimal separator, which the chart extension reads back.
std::string Number(long double value) {
  return rtl::FloatToStr(value);
}

// The x and y ranges of one test.
struct Ranges {
  rtl::TDateTime xMin = 0;
  rtl::TDateTime xMax = 0;
  double yMin = 0;
  double yMax = 0;
  bool yTaken = false;

  void TakeX(rtl::TDateTime x) {
    if (x < xMin)
      xMin = x;
    if (x > xMax)
      xMax = x;
  }
  void TakeY(double y) {
    if (!yTaken) {
      yMin = yMax = y;
      yTaken = true;
      return;
    }
    if (y < yMin)
      yMin = y;
    if (y > yMax)
      yMax = y;
  }
  void WidenForReference(double r) {
    if (r < yMin)
      yMin = r;
    if (r > yMax)
      yMax = r;
  }
};

// The point date's x, or nothing when the date parser raises its conversion error (the point is
// then skipped). A text it does not understand reads as 0.
std::optional<rtl::TDateTime> PointX(const std::string& date) {
  try {
    return FreeTextToDateTime(date);
  } catch (const rtl::EConvertError&) {
    return std::nullopt;
  }
}

// The text as a single-quoted script string literal's content: backslash, quote and control
// characters escaped, so that the script reads back exactly the text.
std::string ScriptStringContent(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\\' || ch == '\'') {
      escaped += '\\';
      escaped += ch;
    } else if (byte < 0x20 || byte == 0x7F) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += ch;
    }
  }
  return escaped;
}

}  // namespace

bool GraphReplyReader::ReadCounts() {
  int tests = 0;
  int points = 0;
  if (!rtl::TryStrToInt(Cell(3), tests) || !rtl::TryStrToInt(Cell(4), points))
    return false;
  tests_ = tests;
  points_ = points;
  return true;
}

std::int64_t GraphReplyReader::TestsToRead() const {
  if (tests_ < 1 || points_ < 1)
    return 0;
  // A test whose block begins behind the last cell has only empty cells: no value, no choice,
  // and nothing converts. Counting only the others keeps a reply that announces far more tests
  // than it holds from keeping the request busy.
  const std::int64_t blockCells = 2 * points_ + kFixedBlockCells;
  const auto cells = static_cast<std::int64_t>(message_.FReply.size());
  const std::int64_t held =
      cells > kFirstBlockCell ? (cells - kFirstBlockCell + blockCells - 1) / blockCells : 0;
  return std::min(tests_, held);
}

std::optional<TestChoice> GraphReplyReader::ReadTest(std::int64_t test) {
  const std::int64_t block = kFirstBlockCell + test * (2 * points_ + kFixedBlockCells);
  const auto cells = static_cast<std::int64_t>(message_.FReply.size());
  const auto dateCell = [&](std::int64_t i) { return block + kFirstPointCell + 2 * i; };

  // The first point's date seeds the x range. Its conversion error is not caught here: a reply
  // whose first date names no calendar day ends the page.
  Ranges ranges;
  ranges.xMin = ranges.xMax = FreeTextToDateTime(Cell(dateCell(0)));

  std::string data;
  std::int64_t i = 0;
  for (; i < points_ && dateCell(i) < cells; ++i) {
    const std::optional<rtl::TDateTime> x = PointX(Cell(dateCell(i)));
    if (!x)
      continue;
    ranges.TakeX(*x);
    const std::string value = Cell(dateCell(i) + 1);
    if (value.empty())
      continue;
    data += Number(*x) + "," + value + ";";
    // A value that is not a number stays in the points as written; for the range it counts as
    // the last real that converted.
    double y = lastReal_;
    ConvertReal(value, y);
    ranges.TakeY(y);
  }
  // The points behind the last cell of a short reply have an empty date (x = 0) and no value:
  // together they only take 0 into the x range.
  if (i < points_)
    ranges.TakeX(0);

  // Fewer than two points with a value: no chart. Points are counted by the ";" behind each,
  // so a value that holds a ";" of its own counts once more.
  if (StrCount(data, ";") < 2)
    return std::nullopt;

  std::string references;
  int series = 1;
  for (int j = 0; j < kReferenceValues; ++j) {
    const std::string reference = Cell(block + kFirstReferenceCell + j);
    if (rtl::Trim(reference).empty())
      continue;
    ++series;
    const std::string key = "&s" + rtl::IntToStr(series);
    references += key + ".cval=" + reference;
    // The normal range (first two) thin and yellow, the critical values (last two) thick and red.
    references +=
        j < 2 ? key + ".lthkn=1" + key + ".lcol=yellow" : key + ".lthkn=2" + key + ".lcol=red";
    double r = 0;
    if (ConvertReal(reference, r))
      ranges.WidenForReference(r);
  }

  // Computed in extended precision, as the chart request's numbers are written from it.
  const long double margin =
      std::fabs((static_cast<long double>(ranges.yMax) - ranges.yMin) * 0.1L);
  TestChoice choice;
  choice.code = Cell(block + kCodeCell);
  choice.name = Cell(block + kNameCell);
  data.pop_back();  // the final ";", which the chart extension adds back itself
  choice.parameters = "&xmin=" + Number(ranges.xMin) + "&xmax=" + Number(ranges.xMax) +
                      "&ymin=" + Number(ranges.yMin - margin) +
                      "&ymax=" + Number(ranges.yMax + margin) + "&counts=" + rtl::IntToStr(series) +
                      references + "&ytitle=" + choice.name + "%20" + Cell(block + kUnitsCell) +
                      "&s1.data=" + data;
  return choice;
}

std::string GraphReplyReader::Cell(std::int64_t n) const {
  return gateway::tags::Cell(message_, n);
}

bool GraphReplyReader::ConvertReal(const std::string& text, double& value) {
  double converted = 0;
  if (!rtl::TryStrToFloat(text, converted))
    return false;
  value = lastReal_ = converted;
  return true;
}

std::string RadioInput(const TestChoice& choice) {
  return "<input type = \"radio\" name = \"testcode\" value =\"" + HtmlEscape(choice.code) +
         "\" onclick = \"showgraph('" + HtmlEscape(ScriptStringContent(choice.parameters)) +
         "')\">" + HtmlEscape(choice.name) + " \r\n";
}

}  // namespace gateway::graph

std::string BuildGraphRadios(TServiceinfo& slot) {
  gateway::graph::GraphReplyReader reader(slot.FMessage);
  if (!reader.ReadCounts())
    return "Bad Data";
  std::string answer;
  const std::int64_t tests = reader.TestsToRead();
  for (std::int64_t test = 0; test < tests; ++test) {
    // Every test with two values gets a complete input, whether or not it has a third
    // reference value.
    if (const auto choice = reader.ReadTest(test))
      answer += gateway::graph::RadioInput(*choice);
  }
  return answer;
}
