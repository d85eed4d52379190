// Graph-data replies cell by cell, and the graph page's radio inputs read back the way a
// browser reads them (HTML references and script string escapes undone).
#pragma once

#include <array>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "messages/talvenorchatunit.h"

namespace graph_test {

// One test of a reply: its cells +0 to +6 and its points (date, value).
struct TestBlock {
  std::string code;
  std::string name;
  std::string units;
  std::array<std::string, 4> references;
  std::vector<std::pair<std::string, std::string>> points;
};

// A RESGQ reply: cells 0 to 2, the test and point counts, then one block of 2b + 9 cells per
// test, b being the most points of any test (the others padded with empty points). The counts
// may be given as texts of their own; `messageId` adds the echoed identifier as the last cell.
inline TStringarray GraphReply(const std::vector<TestBlock>& tests, std::string testCount = "",
                               std::string pointCount = "", bool messageId = true) {
  std::size_t points = 0;
  for (const TestBlock& test : tests)
    points = std::max(points, test.points.size());
  if (testCount.empty())
    testCount = std::to_string(tests.size());
  if (pointCount.empty())
    pointCount = std::to_string(points);
  TStringarray cells{"", "17", std::to_string(2 + tests.size() * (2 * points + 9)), testCount,
                     pointCount};
  for (const TestBlock& test : tests) {
    cells.insert(cells.end(), {test.code, test.name, test.units});
    cells.insert(cells.end(), test.references.begin(), test.references.end());
    cells.insert(cells.end(), {"ELEC", std::to_string(test.points.size())});
    for (std::size_t i = 0; i < points; ++i) {
      if (i < test.points.size())
        cells.insert(cells.end(), {test.points[i].first, test.points[i].second});
      else
        cells.insert(cells.end(), {"", ""});
    }
  }
  if (messageId)
    cells.push_back("MSG0001");
  return cells;
}

// A radio input as the browser hands it on: its value, the text that its click passes to
// showgraph, and its label.
struct Choice {
  std::string code;
  std::string parameters;
  std::string label;
  bool operator==(const Choice&) const = default;
};

inline std::string HtmlUnescape(const std::string& text) {
  static const std::pair<const char*, const char*> kReferences[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [reference, character] : kReferences) {
      if (text.compare(i, std::char_traits<char>::length(reference), reference) == 0) {
        out += character;
        i += std::char_traits<char>::length(reference);
        replaced = true;
        break;
      }
    }
    if (!replaced)
      out += text[i++];
  }
  return out;
}

// The value of a single-quoted script string literal's content.
inline std::string ScriptUnescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size())
      throw std::runtime_error("dangling escape in " + text);
    if (text[i] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits the replacement of GRAPHRADIO into its inputs; throws when anything else stands in it,
// or when an attribute or the script string could be left early.
inline std::vector<Choice> ReadChoices(const std::string& html) {
  static const std::regex kInput(
      "<input type = \"radio\" name = \"testcode\" value =\"([^\"<>']*)\" onclick = "
      "\"showgraph\\('([^\"<>']*)'\\)\">([^\"<>'\\r\\n]*) \\r\\n");
  std::vector<Choice> choices;
  auto at = html.cbegin();
  std::smatch match;
  while (at != html.cend()) {
    if (!std::regex_search(at, html.cend(), match, kInput, std::regex_constants::match_continuous))
      throw std::runtime_error("not a radio input: " + std::string(at, html.cend()));
    choices.push_back(
        {HtmlUnescape(match[1]), ScriptUnescape(HtmlUnescape(match[2])), HtmlUnescape(match[3])});
    at = match[0].second;
  }
  return choices;
}

}  // namespace graph_test
