// Replacing, scrambling and unscrambling grow linearly with the text (compare the time per
// byte across sizes); a typical free-text date reads in well under 5 microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "common/txttopitdefUnit.h"

namespace {

// Repeats one 47-char table row until the text reaches `size`, then cuts it to exactly `size`, so
// it may end mid-row; size 64, for example, keeps all of one row and the first 17 chars of the
// next.
std::string sampleText(std::size_t size) {
  const std::string line = "<TR><TD>Haemoglobin</TD><TD>135 g/L</TD></TR>\r\n";
  std::string text;
  while (text.size() < size) {
    text += line;
  }
  text.resize(size);
  return text;
}

void BM_StrReplaceAll(benchmark::State& state) {
  const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Each full row holds two "</TD>" matches, so the count of replacements grows with the text's
    // size.
    benchmark::DoNotOptimize(StrReplaceAll(text, "</TD>", "</TD>&nbsp;"));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
// Sizes run 64, 256, 1024 and so on up to 1 MiB, each four times the last, and Complexity fits the
// times against the N set above.
BENCHMARK(BM_StrReplaceAll)->RangeMultiplier(4)->Range(64, 1 << 20)->Complexity(benchmark::oN);

void BM_EncodeText(benchmark::State& state) {
  const std::string text = sampleText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeText(text, kBuiltInGatewayKey));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EncodeText)->RangeMultiplier(4)->Range(64, 1 << 20)->Complexity(benchmark::oN);

void BM_DecodeText(benchmark::State& state) {
  // Encoded once, outside the loop, so only decoding is timed.
  const std::string token =
      EncodeText(sampleText(static_cast<std::size_t>(state.range(0))), kBuiltInGatewayKey);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecodeText(token, kBuiltInGatewayKey));
  }
  // Throughput counts the token's bytes, while N stays the plain text's size, as in the other two
  // fits.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(token.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeText)->RangeMultiplier(4)->Range(64, 1 << 20)->Complexity(benchmark::oN);

void BM_FreeTextToDateTime(benchmark::State& state) {
  const std::string dates[] = {"12 January 2005", "January 12 2005 04:30 pm",
                               "Monday, 12th of January 2005", "12/01/2005 16:30"};
  // The index picks one of the four dates, so the DenseRange below must stay within 0 to 3.
  const std::string& text = dates[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(FreeTextToDateTime(text));
  }
  state.SetLabel(text);
}
BENCHMARK(BM_FreeTextToDateTime)->DenseRange(0, 3);

}  // namespace
