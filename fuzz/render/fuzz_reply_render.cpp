// Rendering of results-server replies: the input is split into reply cells at the field
// separator, and every tag that writes reply cells into a page (the rows of the four lists, the
// button data, the graph page's radio inputs, the error fields, the patient and doctor fields)
// is filled from them, before and after the report is cut into the slot's fields.
//
// Cell 0 (the reply's name, which no tag shows) holds "name=value" lines instead: the
// site settings the rows read (column lists, images, row classes, go button, colours, the
// unvalidated-result image, the graph defaults, "debuglevel") and what the request would have
// put into the work slot (direction, end-of-list label, address validation, patient and doctor
// fields, paging keys, access token ("@ADMIN@" becomes one of level 9), the user whose
// registrations are asked for, user name, authorisation code, search text and notice). So the
// input chooses which columns and branches a row takes; settings it leaves out keep the values of
// the configuration read at start.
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

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "fuzz/common/reply_cells.h"
#include "gateway/config.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/report_cut.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/exceptions.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// Tags whose text comes from reply cells or the request's fields and must be escaped.
const char* const kJudgedTags[] = {
    "PTLIST",      "DOCLIST",   "PTRESULTLIST",      "DOCRESULTLIST", "buttondata",    "GRAPHRADIO",
    "ERRORNUM",    "ERRORDESC", "MESGTYPE",          "ERRORDATA",     "URCODE",        "PTNAME",
    "PTGENDER",    "PTSURNAME", "PTGIVENNAMES",      "PTADDRESS",     "PTDOB",         "ADDRESS",
    "DOCNAME",     "DOCPROV",   "DOCCODE",           "DOCADDRESS",    "DAYSLEFT",      "ACCESS",
    "UName",       "METHOD",    "authorisationcode", "recordcount",   "NEWBACKCOLOUR", "SEARCHTEXT",
    "SEARCHNOTICE"};
// Tags that show the report or what is cut from it: HTML by contract.
const char* const kReportTags[] = {"PTRESULT",     "VIEWINGDETAILS", "COLLECTIONDATE",
                                   "REPORTEDDATE", "PRIMARYRESULT",  "ONLINEDATE"};
// The other tags: settings, the time, HTML by contract (the advice of an error page, the
// password response, the user access form) or numbers; rendered for crashes only.
const char* const kOtherTags[] = {
    "TIMESTAMP",        "SESSIONID",   "whattodo",       "index",       "PROTOCOL",
    "WEBSERVER",        "SCRIPTS",     "corvaneroot",    "activetime",  "DEFGRAPH",
    "PasswordResponse", "USERACCESS",  "ACCESSRESPONSE", "ROWSPERPAGE", "RESULTROWSPERPAGE",
    "INDEXBYNAME",      "INDEXBYBIRTH"};

// The settings an input may choose: those the row, button-data, report and graph builders read.
const char* const kRowSettings[] = {
    "patlist",          "doclist",        "patenquiry",    "docenquiry", "alttablecolour",
    "listrowclass",     "rowresultclass", "GoButtonInput", "showimages", "imagebuttondata",
    "UnvalidatedImage", "graphdefaults",  "protocol",      "webserver",  "scripts"};

struct Gateway {
  Gateway()
      : sandbox("scripts=/scripts\r\ngraphdefaults=xisdate=yes&xgcount=6\r\n"),
        configuration(gateway_test::ReadText(sandbox.root() / "scripts" / "lab" / "Corvane7.dat")),
        administrator(EncodeText("labadmin|Alex Reid|9", GatewayKey())) {
    // Registrations for the user access form and the registration table: one as the gateway
    // writes them, one empty.
    gateway_test::WriteText(sandbox.root() / "register" / "clinician_ABC123.qnu",
                            "Name     : Casey Morgan\r\nTime     : 14/12/2026 10:20:30\r\n"
                            "User     : clinician\r\nDesc     : Front desk\r\n"
                            "Phone    : 555 0100\r\nUsername : cmorgan\r\n");
    gateway_test::WriteText(sandbox.root() / "register" / "labadmin_XYZ999.qnu", "");
  }
  gateway_test::GatewaySandbox sandbox;
  std::string configuration;
  std::string administrator;  // an access token of level 9 (no access key is configured)
};

// The settings are the operator's and may hold markup (the go button, the image button, a row
// class): the judged marker is taken out of them, so that only reply cells and the request's
// fields can bring one into a page.
std::string WithoutMarker(std::string text) {
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] == '<' && (text[at + 1] == 'x' || text[at + 1] == 'X'))
      text[at + 1] = 'y';
  }
  return text;
}

// Applies the settings lines of cell 0 over the configuration read at start, and fills the
// slot's request fields from them.
void ApplySettings(const std::string& lines, const Gateway& gateway, TServiceinfo& slot) {
  const gateway::ConfigText chosen(lines);
  std::string text;
  for (const char* key : kRowSettings) {
    const std::string value = WithoutMarker(chosen.Value(key));
    if (!value.empty())
      text += std::string(key) + "=" + value + "\r\n";
  }
  TGatewayState& state = GatewayState();
  gateway::ReadConfiguration(text + gateway.configuration, state);
  int level = 0;
  state.DebugLevel = rtl::TryStrToInt(chosen.Value("debuglevel"), level) ? level : 0;

  TMMessage& message = slot.FMessage;
  message.FDirection = chosen.Value("direction");
  message.FURCode = chosen.Value("urcode");
  message.FDocCode = chosen.Value("doccode");
  message.FReturnCount = chosen.Value("returncount");
  message.FAccess = StrReplaceAll(chosen.Value("access"), "@ADMIN@", gateway.administrator);
  message.FSearchKey = chosen.Value("searchkey");
  message.FPageDate = chosen.Value("pagedate");
  message.FPageRecord = chosen.Value("pagerecord");
  message.FResultID = chosen.Value("resultid");
  slot.FEndOfList = chosen.Value("endoflist");
  slot.FIPVerification = !chosen.Value("ipverification").empty();
  slot.FDocName = chosen.Value("docname");
  slot.FDocAddress = chosen.Value("docaddress");
  slot.FDocProv = chosen.Value("docprov");
  slot.FMethod = chosen.Value("method");
  slot.FPatientName = chosen.Value("ptname");
  slot.FAddress = chosen.Value("address");
  slot.FUName = chosen.Value("uname");
  slot.FAuthorisationCode = chosen.Value("authorisationcode");
  slot.FNewBackColour = chosen.Value("newbackcolour");
  slot.FSearchText = chosen.Value("searchtext");
  slot.FSearchNotice = chosen.Value("searchnotice");
  slot.FPatient = {chosen.Value("surname"), chosen.Value("givennames"), chosen.Value("gender"),
                   chosen.Value("dob"), slot.FAddress};
}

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
  TServiceinfo slot;
  slot.FMessage.FReply = fuzz_support::ReplyCells(data, size);
  ApplySettings(slot.FMessage.FReply.front(), *gateway, slot);
  RenderJudged(slot);
  gateway::CutReport(slot);
  for (const char* tag : kReportTags)
    (void)Render(slot, tag);
  for (const char* tag : kOtherTags)
    (void)Render(slot, tag);
  RenderJudged(slot);
  return 0;
}
