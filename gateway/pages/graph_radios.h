// The test choices of the graph page: one radio input per test of a graph-data reply, whose
// click hands the chart parameters of that test to the page script "showgraph".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "messages/talvenorchatunit.h"

class TServiceinfo;

namespace gateway::graph {

// One test of a graph-data reply as the graph page offers it.
struct TestChoice {
  std::string code;  // the radio input's value
  std::string name;  // the label behind the input
  // The chart request handed to "showgraph", beginning with "&": x and y ranges, the series
  // count, the reference lines, the y title and the points of series 1.
  std::string parameters;
};

// Reads the tests of a graph-data reply one by one, carrying the last real that converted from
// test to test as the choices are built.
class GraphReplyReader {
 public:
  explicit GraphReplyReader(const TMMessage& message) : message_(message) {}

  // False when the test count (cell 3) or the point count (cell 4) is not an integer.
  bool ReadCounts();
  // The number of tests worth reading: the test count, less the tests that lie wholly beyond
  // the reply (their cells are all empty, so they have no value and never give a choice).
  std::int64_t TestsToRead() const;
  // The choice of test `test` (from 0), or nothing when it has fewer than two values. Raises
  // rtl::EConvertError when the date of its first point is not a date.
  std::optional<TestChoice> ReadTest(std::int64_t test);

 private:
  std::string Cell(std::int64_t n) const;
  bool ConvertReal(const std::string& text, double& value);

  const TMMessage& message_;
  std::int64_t tests_ = 0;
  std::int64_t points_ = 0;
  double lastReal_ = 0;
};

// The radio input of one choice, its label and the line end behind it. Every text is written
// safely for its place: the code and label as HTML, the parameters as a single-quoted script
// string inside an HTML attribute, so that "showgraph" receives them exactly.
std::string RadioInput(const TestChoice& choice);

}  // namespace gateway::graph

// The replacement of the graph page's tag GRAPHRADIO: the radio inputs of every test with at
// least two values, or "Bad Data" when the reply's counts are not integers. Raises
// rtl::EConvertError when a test's first point date is not a date, which ends the page.
std::string BuildGraphRadios(TServiceinfo& slot);
