// A results server's reply as the report and list actions read it: the input is split into
// reply cells at FS bytes; the report is cut into the result page's fields and the list records
// are reversed in place. Nothing may crash, the cut fields come only from the report, and a
// reversal keeps the reply's cells (only their order may change).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/KtStringManip.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/report_cut.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/exceptions.h"

namespace {

TServiceinfo& Slot() {
  static const bool ready = [] {
    gateway::ReplaceGatewayStateForTests(std::make_unique<TGatewayState>());
    TGatewayState& state = GatewayState();
    state.Users.resize(2);
    state.Users[1] = std::make_unique<TServiceinfo>();
    return true;
  }();
  (void)ready;
  return GatewayState().User(1);
}

// The result text by replacing until nothing is left, the slow way the one-pass tidying must
// agree with.
std::string ReferenceResultText(const std::string& report) {
  std::string text = StrBetween(report, "\r\n\r\n", "\r\nViewing details:");
  while (text.find(" \r\n") != std::string::npos)
    text = StrReplaceAll(text, " \r\n", "\r\n");
  while (text.find("\r\n\r\n\r\n") != std::string::npos)
    text = StrReplaceAll(text, "\r\n\r\n\r\n", "\r\n\r\n");
  return text;
}

TStringarray Cells(const std::uint8_t* data, std::size_t size) {
  TStringarray cells(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1C)
      cells.emplace_back();
    else
      cells.back().push_back(static_cast<char>(data[i]));
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TServiceinfo& slot = Slot();
  const TStringarray cells = Cells(data, size);

  slot.FMessage.FReply = cells;
  gateway::ClearReportFields(slot);
  gateway::CutReport(slot);
  const std::string report = cells.size() > 4 ? StrBefore(cells[4], "<H1>END OF REPORT") : "";
  if (report.find("<IMG SRC=notvalid.bmp>") == std::string::npos &&
      slot.FPtResult != ReferenceResultText(report))
    std::abort();
  if (slot.FCollectionDate.size() > report.size() || slot.FPrimaryResult.size() > report.size())
    std::abort();

  for (const auto reverse : {&gateway::reverseptlist, &gateway::reverseptRESlist}) {
    slot.FMessage.FReply = cells;
    try {
      reverse(1);
    } catch (const rtl::EConvertError&) {
      continue;  // a count that is not a number
    }
    TStringarray before = cells;
    TStringarray after = slot.FMessage.FReply;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after)
      std::abort();
  }
  return 0;
}
