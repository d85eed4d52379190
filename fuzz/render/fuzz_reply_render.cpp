// Rendering of results-server replies: the input is split into reply cells at the field
// separator, and every tag that writes reply cells into a page (the rows of the four lists, the
// button data, the graph page's radio inputs, the error fields, the patient and doctor fields)
// is filled from them, before and after the report is cut into the slot's fields.
//
// A cell is written into a page as text or as an attribute value, so what a cell holds must come
// out escaped: the gateway itself never writes a tag "<x" (in either case), so one in the output
// came raw from a cell and is a finding. The report text and what is cut from it
// are HTML by contract and are rendered (for crashes) but not judged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/common/reply_cells.h"
#include "gateway/report_cut.h"
#include "gateway/slots.h"
#include "platform/rtl/exceptions.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// Tags whose text comes from reply cells and must be escaped.
const char* const kJudgedTags[] = {
    "PTLIST",   "DOCLIST",   "PTRESULTLIST", "DOCRESULTLIST", "buttondata", "GRAPHRADIO",
    "ERRORNUM", "ERRORDESC", "MESGTYPE",     "ERRORDATA",     "URCODE",     "PTNAME",
    "PTGENDER", "PTSURNAME", "PTGIVENNAMES", "PTADDRESS",     "PTDOB",      "ADDRESS",
    "DOCNAME",  "DOCPROV",   "DOCCODE",      "DOCADDRESS",    "DAYSLEFT"};
// Tags that show the report or what is cut from it: HTML by contract.
const char* const kReportTags[] = {"PTRESULT",     "VIEWINGDETAILS", "COLLECTIONDATE",
                                   "REPORTEDDATE", "PRIMARYRESULT",  "ONLINEDATE"};

struct Gateway {
  Gateway() : sandbox("scripts=/scripts\r\ngraphdefaults=xisdate=yes&xgcount=6\r\n") {}
  gateway_test::GatewaySandbox sandbox;
};

bool HasRawMarker(const std::string& text) {
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    const char c = text[at];
    const char next = text[at + 1];
    if (c == '<' && (next == 'x' || next == 'X'))
      return true;
  }
  return false;
}

std::string Render(TServiceinfo& slot, const char* tag) {
  try {
    return slot.FProducer.ContentFromString(std::string("<#") + tag + ">");
  } catch (const rtl::EConvertError&) {
    return std::string();  // the graph page ends on a first point that is not a date
  }
}

void RenderJudged(TServiceinfo& slot) {
  for (const char* tag : kJudgedTags) {
    const std::string text = Render(slot, tag);
    if (HasRawMarker(text)) {
      std::fprintf(stderr, "raw cell text in tag %s:\n%s\n", tag, text.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Gateway* gateway = new Gateway();  // one process state, as in the web server
  (void)gateway;
  TServiceinfo slot;
  slot.FMessage.FReply = fuzz_support::ReplyCells(data, size);
  RenderJudged(slot);
  gateway::CutReport(slot);
  for (const char* tag : kReportTags)
    (void)Render(slot, tag);
  RenderJudged(slot);
  return 0;
}
