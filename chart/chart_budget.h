// The work budget of one chart request. Before a chart is drawn, the work its drawing and
// encoding will take is counted from the chart as read (bitmap size, texts, font, grid lines,
// and every series' dots and line segments as they will land on the bitmap) together with the
// length of the request text. A chart whose count passes the limit is not drawn: it fails in
// the drawing step where the count passed, and the request gives the answer of a failed
// drawing. So that no request can keep one of the web server's threads busy for long, whatever
// its parameters: the limit is about 50 ms of the web server's CPU on the machine the weights
// were measured on (bench/chart/chart_cost_bench sends charts to the real isapi-host, prints the
// host's CPU for each beside its count, and finds the dearest chart the budget accepts of each
// kind of work: it takes at most 1.5 times that).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "chart/ktchart.h"

namespace plotserve {

// One unit is about a nanosecond of CPU on the measuring machine (8 cores at 2.0 GHz, busy).
inline constexpr double kChartWorkLimit = 50'000'000;

// Reading the text, writing it to the request log and decoding it from a form cost the chart up
// to 45 ns a byte (a text of repeated "counts=100", which makes and frees a hundred series per
// pair, is the dearest); other texts cost 5 to 20 ns a byte. Through the web server, the bytes
// of a long text cost 60 to 250 ns each in all (a busy machine): beyond about 128 KiB, its
// copies (request line or body, the query, the fields, the parsed points) no longer fit in
// memory the web server's threads reuse and come fresh from the kernel, a page fault for every
// 4 KiB. So each byte counts 50, and each byte beyond the first 128 KiB 250.
inline constexpr double kUnitsPerRequestByte = 50;
inline constexpr std::size_t kShortRequestBytes = 128 * 1024;
inline constexpr double kUnitsPerLongRequestByte = 250;

// The units the reading of a text of `bytes` bytes counts.
constexpr double RequestUnits(std::size_t bytes) {
  const std::size_t longBytes = bytes > kShortRequestBytes ? bytes - kShortRequestBytes : 0;
  return kUnitsPerRequestByte * static_cast<double>(bytes - longBytes) +
         kUnitsPerLongRequestByte * static_cast<double>(longBytes);
}

// A request text, or a form body, longer than this would use the whole budget by being read
// (304,857 bytes), so it is not read at all: the chart fails in its first step.
inline constexpr std::size_t kMaxChartRequestBytes = static_cast<std::size_t>(
    (kChartWorkLimit - kUnitsPerRequestByte * kShortRequestBytes) / kUnitsPerLongRequestByte +
    kShortRequestBytes);
static_assert(RequestUnits(kMaxChartRequestBytes) <= kChartWorkLimit &&
              RequestUnits(kMaxChartRequestBytes + 1) > kChartWorkLimit);

// The counted work of one chart, by drawing step (index 1 to 9; steps 2, 4 and 7 count nothing
// of their own, their small fixed work is in step 1).
struct ChartWork {
  std::array<double, 10> byStep{};
  double total = 0;
  // The first step at which the running count passes kChartWorkLimit; 0 when it never does.
  std::uint8_t failingStep = 0;
};

// Counts the work of drawing and encoding `chart`, read from a text of `requestBytes` bytes.
// The chart is not changed. Counting stops early once the limit is passed.
ChartWork CountChartWork(const Tgraphmodule& chart, std::size_t requestBytes);

// 0 when `chart` fits in the budget; otherwise the drawing step (1 to 9) that fails for it.
std::uint8_t StepOverBudget(const Tgraphmodule& chart, std::size_t requestBytes);

}  // namespace plotserve
