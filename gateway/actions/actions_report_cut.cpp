#include <string_view>

#include "common/KtStringManip.h"
#include "gateway/actions/action_support.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/pages/report_cut.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr std::size_t kReportCell = 4;

// The text with every blank in front of a line end removed and every run of three or more line
// ends (CR LF) shortened to two: what replacing " " + CR LF and three CR LF by two until none is
// left gives, in one pass so that a long run costs no more than its length.
std::string TidyLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t lineEndsInRow = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, kCrLf) == 0) {
      while (!out.empty() && out.back() == ' ')
        out.pop_back();
      if (++lineEndsInRow <= 2)
        out += kCrLf;
      i += 2;
      continue;
    }
    // Blanks may still vanish in front of a coming line end: they do not end the run yet.
    if (text[i] != ' ')
      lineEndsInRow = 0;
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// The result text: after the first blank line up to the viewing-details line, without blanks
// at line ends and with no more than one blank line in a row.
std::string ResultText(const std::string& report) {
  return TidyLineEnds(
      StrBetween(report, std::string(kCrLf) + kCrLf, std::string(kCrLf) + "Viewing details:"));
}

std::string UnvalidatedLine() {
  const std::string& image = GatewayState().UnvalidatedImage;
  if (image.empty())
    return "<p class=\"unvalidated\">Results Pending</p>";
  return "<p class=\"unvalidated\"><img " + image + "></p>";
}

}  // namespace

void ClearReportFields(TServiceinfo& slot) {
  slot.FPtResult.clear();
  slot.FViewingDetails.clear();
  slot.FCollectionDate.clear();
  slot.FResultDate.clear();
  slot.FOnlineDate.clear();
  slot.FReportedDate.clear();
  slot.FPrimaryResult.clear();
}

void CutReport(TServiceinfo& slot) {
  TStringarray& reply = slot.FMessage.FReply;
  const std::string report = StrBefore(ReplyCell(reply, kReportCell), "<H1>END OF REPORT");
  if (reply.size() > kReportCell)
    reply[kReportCell] = report;

  slot.FPtResult = ResultText(report);
  const bool unvalidated = report.find("<IMG SRC=notvalid.bmp>") != std::string::npos;
  if (unvalidated)
    slot.FPtResult = UnvalidatedLine();
  if (DebugLevelAbove(5)) {
    // The result identifier is what the request posted: escaped, as the list is shown as
    // markup by "/showerrors".
    LogServerError(unvalidated ? "Unvalidated Result" + slot.FPtResult
                               : "Validated Result " + HtmlEscape(slot.FMessage.FResultID));
  }

  slot.FViewingDetails = StrReplaceAll(
      rtl::Trim(StrAfter(report, std::string(kCrLf) + "Viewing details:")), kCrLf, "<br>");
  slot.FCollectionDate = StrBetween(report, "<font color=#000000>Collected:", "By:");
  slot.FResultDate = StrBetween(report, "First Reported:", "</font>");
  if (slot.FResultDate.empty())
    slot.FResultDate = StrBetween(report, "Report data as at:", "</font>");
  slot.FOnlineDate = StrBetween(report, "Online Since:", "</font>");
  slot.FReportedDate = rtl::Trim(StrAfter(slot.FResultDate, " "));
  slot.FPrimaryResult = StrBetween(report, "Primary result:</font> ", "<font color=#000000>");
  slot.FPatient.DateOfBirth = rtl::Trim(StrBetween(report, "DOB:</font>", "\r"));
  slot.FPatient.Gender = rtl::Trim(StrBetween(report, "Gender:</font>", "<font color=#000000>"));
  slot.FDocProv = rtl::Trim(StrBetween(report, "Prov#:", "</font>"));
}

}  // namespace gateway
