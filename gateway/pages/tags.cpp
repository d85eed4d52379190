// The tag handler of the work slots' page producers. It fills the transparent tags of the
// site's templates from the slot, its message and the settings. Tag names match case-sensitively;
// an unknown name is replaced by nothing.
//
// Escaping: values that come from the request or the results server are HTML-escaped, in page
// text and in attributes alike, so that a hidden field posts back exactly what it received and
// no value can add markup. Texts that are HTML by contract are written as they are: the report
// text of a result and the fields cut from it, the advice of an error page, the password
// response, and what the graph and registration builders write.
#include <string_view>
#include <unordered_map>

#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/logon/access_confirmation.h"
#include "gateway/logon/registration_views.h"
#include "gateway/pages/graph_radios.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/pages/tags_detail.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace {

using gateway::HtmlEscape;
using gateway::tags::Cell;

struct TagContext {
  TServiceinfo& slot;
  const std::vector<std::int32_t>& levels;
};

using TagWriter = std::string (*)(TagContext&);

std::string AsciiUpper(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

std::string PatientName(const TServiceinfo& slot) {
  const std::string name = AsciiUpper(slot.FPatient.Surname) + ", " + slot.FPatient.GivenNames;
  return name == ", " ? slot.FPatientName.get() : name;
}

// "M" becomes "Male" and "F" "Female" (any case), in the slot itself for later tags and rows.
std::string RewriteGender(TServiceinfo& slot) {
  const std::string upper = AsciiUpper(slot.FPatient.Gender);
  if (upper == "M")
    slot.FPatient.Gender = "Male";
  else if (upper == "F")
    slot.FPatient.Gender = "Female";
  return slot.FPatient.Gender;
}

std::string OrElse(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

std::string PageResult(const TServiceinfo& slot) {
  return "<input type = \"hidden\" name = \"RECORD\" value = \"" +
         HtmlEscape(slot.FMessage.FPageRecord) + "\">" +
         "<input type = \"hidden\" name = \"SDATE\" value = \"" +
         HtmlEscape(slot.FMessage.FPageDate) + "\">" + slot.FPtResult;
}

// The options of a rows-per-page choice, the count of this page selected (the default when
// the page asked none or one not offered), so that the choice stays from page to page.
template <std::size_t N>
std::string RowsPerPageOptions(const TMMessage& message, const int (&choices)[N]) {
  bool offered = false;
  for (const int count : choices)
    offered = offered || message.FReturnCount == std::to_string(count);
  const std::string chosen =
      offered ? message.FReturnCount : std::to_string(gateway::kDefaultRowsPerPage);
  std::string options;
  for (const int count : choices) {
    const std::string text = std::to_string(count);
    options +=
        std::string("<option") + (text == chosen ? " selected" : "") + ">" + text + "</option>";
  }
  return options;
}

// " checked" on the search form's choice of patient index that this page's request used (by
// date of birth for "D", otherwise by name), so that the choice stays from page to page.
std::string SearchIndexChecked(const TMMessage& message, bool byBirthDate) {
  const bool birth = gateway::tags::SearchIndexChoice(message) == "D";
  return birth == byBirthDate ? " checked" : "";
}

const std::unordered_map<std::string_view, TagWriter>& TagTable() {
  static const std::unordered_map<std::string_view, TagWriter> table = {
      {"TIMESTAMP",
       [](TagContext&) { return rtl::FormatDateTime("ddd mmm yyyy hh:nn:ss", rtl::Now()); }},
      {"SESSIONID", [](TagContext&) { return NewMessageID(); }},
      {"ACCESS", [](TagContext& c) { return HtmlEscape(c.slot.FMessage.FAccess); }},
      {"UName", [](TagContext& c) { return HtmlEscape(c.slot.FUName.get()); }},
      {"authorisationcode", [](TagContext& c) { return HtmlEscape(c.slot.FAuthorisationCode); }},
      {"URCODE", [](TagContext& c) { return HtmlEscape(c.slot.FMessage.FURCode); }},
      {"PTNAME", [](TagContext& c) { return HtmlEscape(PatientName(c.slot)); }},
      {"PTGENDER", [](TagContext& c) { return HtmlEscape(RewriteGender(c.slot)); }},
      {"PTSURNAME", [](TagContext& c) { return HtmlEscape(c.slot.FPatient.Surname); }},
      {"PTGIVENNAMES", [](TagContext& c) { return HtmlEscape(c.slot.FPatient.GivenNames); }},
      {"PTADDRESS", [](TagContext& c) { return HtmlEscape(c.slot.FPatient.Address); }},
      {"PTDOB", [](TagContext& c) { return HtmlEscape(c.slot.FPatient.DateOfBirth); }},
      {"ADDRESS", [](TagContext& c) { return HtmlEscape(c.slot.FAddress); }},
      {"DOCNAME", [](TagContext& c) { return HtmlEscape(c.slot.FDocName); }},
      {"DOCPROV",
       [](TagContext& c) { return HtmlEscape(OrElse(c.slot.FDocProv, c.slot.FDocAddress)); }},
      {"DOCCODE", [](TagContext& c) { return HtmlEscape(c.slot.FMessage.FDocCode); }},
      {"DOCADDRESS", [](TagContext& c) { return HtmlEscape(c.slot.FDocAddress); }},
      // The gateway's own advice of a transport failure is HTML (a link to the logon page); the
      // advice of the results server's error reply is text.
      {"whattodo",
       [](TagContext& c) {
         return c.slot.FAdviceHtml.empty() ? HtmlEscape(Cell(c.slot.FMessage, 2))
                                           : c.slot.FAdviceHtml;
       }},
      {"ERRORNUM", [](TagContext& c) { return HtmlEscape(Cell(c.slot.FMessage, 3)); }},
      {"ERRORDESC", [](TagContext& c) { return HtmlEscape(Cell(c.slot.FMessage, 4)); }},
      {"MESGTYPE", [](TagContext& c) { return HtmlEscape(Cell(c.slot.FMessage, 5)); }},
      {"ERRORDATA", [](TagContext& c) { return HtmlEscape(Cell(c.slot.FMessage, 6)); }},
      {"index", [](TagContext& c) { return rtl::IntToStr(c.slot.FIndex); }},
      {"METHOD", [](TagContext& c) { return HtmlEscape(c.slot.FMethod); }},
      {"PTRESULT", [](TagContext& c) { return PageResult(c.slot); }},
      // The fields cut from the report are HTML by contract, like the report itself.
      {"VIEWINGDETAILS", [](TagContext& c) { return c.slot.FViewingDetails; }},
      {"COLLECTIONDATE", [](TagContext& c) { return c.slot.FCollectionDate; }},
      {"REPORTEDDATE",
       [](TagContext& c) { return OrElse(c.slot.FReportedDate, c.slot.FResultDate); }},
      {"PRIMARYRESULT", [](TagContext& c) { return c.slot.FPrimaryResult; }},
      {"ONLINEDATE", [](TagContext& c) { return OrElse(c.slot.FOnlineDate, c.slot.FResultDate); }},
      {"NEWBACKCOLOUR", [](TagContext& c) { return HtmlEscape(c.slot.FNewBackColour); }},
      {"recordcount", [](TagContext& c) { return HtmlEscape(c.slot.FMessage.FReturnCount); }},
      // The web server may come from a request's Host header: settings are escaped as text.
      {"PROTOCOL", [](TagContext&) { return HtmlEscape(GatewayState().Protocol); }},
      {"WEBSERVER", [](TagContext&) { return HtmlEscape(GatewayState().WebServer.get()); }},
      {"SCRIPTS", [](TagContext&) { return HtmlEscape(GatewayState().Scripts.get()); }},
      {"corvaneroot", [](TagContext&) { return HtmlEscape(GatewayState().CorvaneRoot); }},
      {"activetime",
       [](TagContext&) { return rtl::FormatDateTime("HH:nn", rtl::Now() + 1.0 / 96.0); }},
      {"DEFGRAPH", [](TagContext&) { return HtmlEscape(GatewayState().GraphDefaults); }},
      {"GRAPHRADIO", [](TagContext& c) { return BuildGraphRadios(c.slot); }},
      {"DAYSLEFT", [](TagContext& c) { return gateway::tags::DaysLeft(c.slot); }},
      {"SEARCHHIDDEN", [](TagContext& c) { return gateway::tags::SearchHidden(c.slot); }},
      {"SESSIONHIDDEN", [](TagContext& c) { return gateway::tags::SessionEndedHidden(c.slot); }},
      {"PasswordResponse", [](TagContext& c) { return gateway::tags::PasswordResponse(c.slot); }},
      {"USERACCESS",
       [](TagContext& c) {
         return gateway::LevelGatedContentShown(c.slot, c.levels)
                    ? gateway::tags::UserAccessForm(c.slot)
                    : std::string();
       }},
      {"ACCESSRESPONSE",
       [](TagContext& c) {
         return gateway::LevelGatedContentShown(c.slot, c.levels)
                    ? BuildUserRegistrationTable(c.slot.FMessage.FSearchKey)
                    : std::string();
       }},
      {"PTLIST", [](TagContext& c) { return ListRows(c.slot, gateway::tags::ListKind::Patients); }},
      {"DOCLIST", [](TagContext& c) { return ListRows(c.slot, gateway::tags::ListKind::Doctors); }},
      {"PTRESULTLIST",
       [](TagContext& c) { return ListRows(c.slot, gateway::tags::ListKind::PatientResults); }},
      {"DOCRESULTLIST",
       [](TagContext& c) { return ListRows(c.slot, gateway::tags::ListKind::DoctorResults); }},
      {"buttondata", [](TagContext& c) { return gateway::tags::ButtonData(c.slot); }},
      {"PAGERHIDDEN", [](TagContext& c) { return gateway::tags::ResultPagerHidden(c.slot); }},
      {"ROWSPERPAGE",
       [](TagContext& c) {
         return RowsPerPageOptions(c.slot.FMessage, gateway::kNameListRowChoices);
       }},
      {"RESULTROWSPERPAGE",
       [](TagContext& c) {
         return RowsPerPageOptions(c.slot.FMessage, gateway::kResultListRowChoices);
       }},
      {"INDEXBYNAME", [](TagContext& c) { return SearchIndexChecked(c.slot.FMessage, false); }},
      {"INDEXBYBIRTH", [](TagContext& c) { return SearchIndexChecked(c.slot.FMessage, true); }},
      {"SEARCHINDEX",
       [](TagContext& c) { return gateway::tags::SearchIndexChoice(c.slot.FMessage); }},
      {"SEARCHTEXT", [](TagContext& c) { return HtmlEscape(c.slot.FSearchText); }},
      {"SEARCHNOTICE", [](TagContext& c) { return HtmlEscape(c.slot.FSearchNotice); }},
  };
  return table;
}

}  // namespace

namespace gateway::tags {

std::string SearchIndexChoice(const TMMessage& message) {
  return rtl::UpperCase(rtl::Trim(message.FIndexMode)) == "D" ? "D" : "N";
}

std::string Cell(const TMMessage& message, std::int64_t n) {
  if (n < 0 || static_cast<std::uint64_t>(n) >= message.FReply.size())
    return std::string();
  return message.FReply[static_cast<std::size_t>(n)];
}

}  // namespace gateway::tags

void TServiceinfo::ProducerHTMLTag(web::TPageProducer&, web::TTag, const std::string& TagString,
                                   web::TStrings&, std::string& ReplaceText) {
  const std::vector<std::int32_t> levels = gateway::tags::AccessLevels(*this);
  const auto& table = TagTable();
  const auto found = table.find(TagString);
  if (found == table.end())
    return;
  TagContext context{*this, levels};
  ReplaceText = found->second(context);
}
