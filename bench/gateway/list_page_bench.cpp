// Cutting a result-list page down to the page-length limit, for replies of many tiny rows up to
// about 4 MiB (the most a reply may hold): the cost follows the reply's size, not the number of
// records times the page.
//
// Target: a 4 MiB reply of tiny rows answered in well under a second (under 100 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// A patient result list of `records` records of eight one-byte cells.
TStringarray TinyRowsReply(std::int64_t records) {
  TStringarray reply = {"", "10", rtl::IntToStr(static_cast<std::int32_t>(8 * records + 1)), ""};
  reply.reserve(static_cast<std::size_t>(8 * records + 5));
  for (std::int64_t i = 0; i < 8 * records; ++i)
    reply.emplace_back(1, static_cast<char>('a' + i % 26));
  reply.emplace_back("identifier");
  return reply;
}

void BM_CutTinyRows(benchmark::State& state) {
  gateway_test::GatewaySandbox sandbox;
  gateway_test::WriteText(sandbox.templates() / "resultstable.htm",
                          "<html><body><#buttondata><table><#PTRESULTLIST></table></body></html>");
  TCorvaneModule module;
  const std::int64_t records = state.range(0) / 16;  // 16 bytes of reply a record
  const TStringarray reply = TinyRowsReply(records);
  for (auto _ : state) {
    state.PauseTiming();
    const std::int32_t n = module.GetNextUser();
    TServiceinfo& slot = GatewayState().User(n);
    slot.FMessage.FReply = reply;
    slot.FMessage.FAccess = "access-token-of-the-user";
    web::RecordingSink sink;
    web::TWebResponse response(sink);
    state.ResumeTiming();
    gateway::AnswerUnderPageLimit(slot, response, "resultstable.htm", "missing");
    benchmark::DoNotOptimize(response.Content().data());
    state.PauseTiming();
    gateway::SlotRelease release(n);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CutTinyRows)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(4 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
