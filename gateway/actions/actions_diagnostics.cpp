// The operator's diagnostic pages: "/showerrors" (the in-memory log), "/setlog" (debug level and
// saving the log), "/showinfo" (help), and the status page that "/showBusy" answers. They need
// no session and take no work slot; none shows a password, access token, security code or
// session stamp (the log holds none, and the status page masks patient names). They answer
// only clients in the setting "diagnosticaddresses".
#include "gateway/action_registry.h"
#include "gateway/actions/diagnostic_pages.h"
#include "gateway/diagnostic_access.h"
#include "gateway/gateway_state.h"
#include "gateway/html.h"
#include "gateway/log.h"
#include "gateway/mask.h"
#include "gateway/slots.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace {

// The help text is fixed; the "/SetLog" handler below stores any whole number posted as
// debuglevel, and the 1 to 10 range is stated only here.
constexpr const char* kShowInfo =
    "<html><body><p><u><b>Debug Options</b></u></p><br>"
    "<p><b><i>/ShowBusy</i></b> Shows the status of the users Memory Blocks and User locks</p><br>"
    "<p><b><i>/Showerrors</i></b> Shows the in-memory log.</p><br>"
    "<p><b><i>/ShowInfo</i></b> Shows this message.</p><br>"
    "<p><b><i>/SetLog</i></b> Allows changing of log settings:<br>"
    "<i>/SetLog?<b>debuglevel=XX</b></i> sets the debug level (1-10) 10 logs the most "
    "information<br>"
    "<i>/SetLog?<b>Savelog</b></i> saves the log to disk immediately</p></body></html>";

// Widens every value to a 64-bit integer, so int32 fields and atomic loads all pass through one
// conversion.
std::string Number(std::int64_t value) {
  return rtl::IntToStr(value);
}

}  // namespace

namespace gateway {

// Reads the shared gateway state field by field; only the atomic counters are loaded atomically.
// The heading and the optional URL path go into the page as given, without escaping.
std::string BusyStatusPage(std::string_view heading, const std::optional<std::string>& urlPath) {
  const TGatewayState& state = GatewayState();
  std::string page = kNoCacheHead;
  page += "<p><B><Big><Big><U>" + std::string(heading) + "</big></big></u></b></p>";
  page += "<p><B><Big>System Info:</big></u></b></p>";
  page += "<p><b>Max Users:</b> " + Number(kMaxUsers) + "</p>";
  page += "<p><b>Next User:</b> " + Number(state.NextUser.load()) + "</p>";
  const std::int32_t userLock = state.UserLock.load();
  page += "<p><b>User Lock:</b> ";
  // A lock value of -1 means no lock is held; any other value is shown as the holder's number.
  page += userLock == -1 ? std::string("Not Set</p>") : "<u>Set to " + Number(userLock) + "</p>";
  page += "<p><b>Debug Level:</b> " + Number(state.DebugLevel.load()) + "</p>";
  page += "<p><b>Minimum Password Length:</b> " + Number(state.PasswordMin) + "</p>";
  page += "<p><b>Comms Method:</b> " + Number(state.CommsMethod) + "</p>";
  page += "<p><b>Script Instance Name</b> " + state.ModuleFileName + "</p>";
  page += "<p><b>Script Path:</b> " + state.ModuleDir + "</p>";
  page += "<p><b>RowList Class:</b> " + state.ListRowClass + "</p>";
  page += "<p><b>Rowresult Class:</b> " + state.RowResultClass + "</p>";
  page += "<p><b>Config File:</b> " + state.ModuleParentDir + state.ConfigFileName;
  if (urlPath)
    page += "<p><b>URL Path:</b> " + *urlPath + "</p>";
  page += std::string("<p><b>Confirm Message IDs:</b> ") +
          (state.ConfirmMesgIds ? "Yes</p>" : "No</p>");
  page += std::string("<p><b>HTTPS Security :</b> ") +
          (state.SecurityOverridden ? "Override</p>" : "Active</p>");
  page += "<p><B><Big>Busy Users:</big></u></b></p>";
  bool anyBusy = false;
  // Slots are numbered from 1 to kMaxUsers inclusive. Index 0 is never shown, which matches
  // GetNextUser using 0 to mean no free slot.
  for (int i = 1; i <= kMaxUsers; ++i) {
    const TServiceinfo& slot = *state.Users[static_cast<std::size_t>(i)];
    if (!slot.FBusy.load())
      continue;
    anyBusy = true;
    // Only whether the patient name is empty is used. For example, busy slot 3 with user "ann" and
    // a patient shows "User 3  ann (" followed by the mask and ")". With no patient the
    // parentheses are empty.
    const std::string patient = slot.FPatientName.get();
    // The user name is whatever a request posted: escaped, so that it cannot add markup to
    // the operator's page.
    page += "<p><b>User " + Number(i) + "  </b> " + gateway::HtmlEscape(slot.FUName.get()) + " (" +
            (patient.empty() ? std::string() : std::string(kMask)) + ")</p>";
  }
  // With no busy slot, this line stands in for the list, so the page never ends with a bare
  // heading.
  if (!anyBusy)
    page += "<p><B>No busy users.</b></p>";
  return page + "</BODY></HTML>";
}

}  // namespace gateway

void TCorvaneModule::CorvaneModuleshowerrorAction(web::TWebActionItem&, web::TWebRequest& Request,
                                                  web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (gateway::RefusedDiagnosticRequest(Request, Response))
    return;
  // The log text is inserted as markup without escaping, which is why the code that writes the log
  // escapes every value taken from a request.
  Response.SetContent(std::string(gateway::kNoCacheHead) + GatewayState().ServerErrors.get() +
                      "</BODY></HTML>");
}

void TCorvaneModule::CorvaneModuleSetDebugLevelAction(web::TWebActionItem&,
                                                      web::TWebRequest& Request,
                                                      web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (gateway::RefusedDiagnosticRequest(Request, Response))
    return;
  TGatewayState& state = GatewayState();
  const web::TStrings& query = Request.QueryFields();
  std::string page =
      std::string(gateway::kNoCacheHead) + "<p><BIG><BIG><u>Set Log Features</big></big></u></p>";
  bool recognised = false;
  int level = 0;
  // A missing or non-numeric debuglevel leaves the level unchanged and the option unrecognised. A
  // number that parses is stored whatever its size.
  if (rtl::TryStrToInt(query.Values("debuglevel"), level)) {
    state.DebugLevel = level;
    recognised = true;
    page += "<p> Set <U>Debugging Level</u> to :<b>" + Number(level) + "</b></p>";
  }
  // The raw query is also searched, lower-cased, so a bare "?Savelog" with no "=value" still
  // counts, as the help text shows it.
  if (!query.Values("SaveLog").empty() ||
      rtl::LowerCase(Request.Query()).find("savelog") != std::string::npos) {
    recognised = true;
    // A ticket of -1 means the log lock was not gained. The lock is released only when a ticket
    // was gained, and only after the save has produced its result text.
    const std::int32_t ticket = AcquireLogLock();
    if (ticket == -1) {
      page += "<p><b>Save Failed :</b> could not gain a Log Lock!</p>";
    } else {
      page += "<p><b>Log Save Result</b>: " + SaveLogFile() + "</p>";
      ReleaseLogLock(ticket);
    }
  }
  // Both options can be handled in one request. "Unknown option" appears only when neither
  // matched.
  if (!recognised)
    page += "<b>Unknown option<p>";
  Response.SetContent(page + "</body></HTML>");
}

void TCorvaneModule::CorvaneModuleWebActionItem1Action(web::TWebActionItem&,
                                                       web::TWebRequest& Request,
                                                       web::TWebResponse& Response, bool& Handled) {
  Handled = true;
  if (gateway::RefusedDiagnosticRequest(Request, Response))
    return;
  // The help page is sent as fixed text, without the no-cache head that the other pages here start
  // with.
  Response.SetContent(kShowInfo);
}

CORVANE_ACTION("showerror", CorvaneModuleshowerrorAction)
CORVANE_ACTION("SetDebugLevel", CorvaneModuleSetDebugLevelAction)
CORVANE_ACTION("ShowInfo", CorvaneModuleWebActionItem1Action)
