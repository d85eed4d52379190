// The chart request text ("ChartRequest"): key=value pairs joined by "&" that change a chart
// from its defaults, key by key in the order they come. Keys are matched without regard to the
// case of their letters; values are used as they stand (not trimmed, not decoded); a key that
// matches nothing, or a value that cannot be read, changes nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "chart/ktchart.h"

namespace plotserve {

// Upper limits that keep one request from claiming unbounded memory: "counts" above
// kMaxSeries is a value that fails (the series list stays as it was), and the pairs of a
// "data" value behind position kMaxPointsPerSeries are not read.
inline constexpr int kMaxSeries = 100;
inline constexpr int kMaxPointsPerSeries = 10000;

// Receives the reader's log lines ("Graph Title: ...", "xTitle: ...", "yTitle: ...") as plain
// text.
using ChartLog = std::function<void(const std::string& line)>;

// Applies every pair of `text` to `chart`. `imageFile` receives the value of "imfile" (it is
// left as it is when the text holds none). Every text is read; only a lack of memory raises.
void ReadChartRequest(std::string_view text, Tgraphmodule& chart, std::string& imageFile,
                      const ChartLog& log);

}  // namespace plotserve
