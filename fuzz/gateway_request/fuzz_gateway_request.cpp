// Whole requests to the gateway's web module in process, as a logged-on user: an arbitrary
// method, path, query, form body and cookie header, dispatched to any of its actions with the
// site's real templates, and every exchange answered by an in-process scripted results server
// whose replies come from the input too. So the session check passes, and searches, paging,
// reports, user information, registrations, password changes and the transport-failure paths
// all run on fuzzed replies. Nothing may crash, hang or leak, and a redirect never carries a line
// break into its Location header.
//
// Input: byte 0 picks the action, byte 1 the method (bits 0-1), the remote address (bit 2:
// another computer instead of the loopback address) and the settings the request runs under
// (bits 3-7, see SiteSettings); the rest is split at the first three bytes 0x1F into query,
// body, cookie header and the replies, which 0x1E separates (one per exchange).
// In the query, body and cookie "@STAMP@" becomes a fresh valid session stamp, "@ACCESS@" the
// token of genuine access data of a clinician (level 3), "@ADMIN@" of an administrator
// (level 9), "@OLDSTAMP@" a session stamp made a day ago (expired), "@COOKIE@" the security code of
// the user name "clinician" (the value of its security cookie) and "@ACKNOWLEDGE@" the
// acknowledgement of the authorisation code of the letters "ABC" in the current hour; in a reply
// "@ID@" becomes the request's message identifier and "@ACCESSDATA@" the clinician's genuine access
// data as a logon reply carries it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "fuzz/gateway_request/genuine_access.h"
#include "fuzz/gateway_request/scripted_server.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/logon/security_code.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/web/application.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

const char* const kPaths[] = {
    "/logon",    "/Authorise",    "/PQuery",       "/respatlq",        "/ResDoclq",
    "/resq",     "/ResButton",    "/security",     "/checkauthority",  "/deleteAuthority",
    "/userinfo", "/changePasswd", "/ShowPassword", "/getZVProcedures", "/showerrors",
    "/showBusy", "/setlog",       "/showinfo",     "/resgq",           "/nothing"};
const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT"};

std::string PercentEncoded(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The settings that choose code paths of the actions and rows, picked per input by bits 3-7 of
// byte 1 over the configuration read at start (all bits 0 keep it as read):
//   bit 3    the site runs over https (security cookie test, password minimum, secure cookies);
//   bit 4    every list column in another order and case, images shown (with an image button
//            of the site's own when bit 3 is set too), row classes, an unvalidated-result image
//            and a user exempt from the security cookie test;
//   bits 5-6 the debug level 0, 1, 6 or 10 (the levels the actions' extra log lines test);
//   bit 7    message identifiers confirmed, replies limited to 4 KB, and the web server and
//            scripts settings "." (a logon completes them from the request) or, with bit 3,
//            a web server with a port.
struct SiteSettings {
  explicit SiteSettings(const TGatewayState& state)
      : protocol(state.Protocol),
        patList(state.PatList),
        docList(state.DocList),
        patEnquiry(state.PatEnquiry),
        docEnquiry(state.DocEnquiry),
        listRowClass(state.ListRowClass),
        rowResultClass(state.RowResultClass),
        unvalidatedImage(state.UnvalidatedImage),
        imageButtonData(state.ImageButtonData),
        showImages(state.ShowImages),
        exemptUsers(state.SecurityExemptUsers),
        confirmMesgIds(state.ConfirmMesgIds),
        replyLimit(state.ReplyLimit),
        webServer(state.WebServer.get()),
        scripts(state.Scripts.get()) {}

  void apply(std::uint8_t bits, TGatewayState& state) const {
    const bool https = (bits & 0x08) != 0;
    const bool other = (bits & 0x10) != 0;
    const bool strict = (bits & 0x80) != 0;
    static const std::int32_t kDebugLevels[] = {0, 1, 6, 10};
    state.Protocol = https ? "https" : protocol;
    state.PatList = other ? "address,dob,gender,provcode,name,urcode,doccode,none" : patList;
    state.DocList = other ? "Name,DocCode,ProvCode,Address,DOB,Gender,,URCODE" : docList;
    state.PatEnquiry =
        other ? "VIEWED,RESULTID,RESULTCODE,GRAPH,IMAGE,DEPT,NAME,CODE,VDATE,SDATE,PROCDESC,RESULT"
              : patEnquiry;
    state.DocEnquiry = other ? "GRAPH+IMAGE,VIEWED,RESULT,result,IMAGE,GRAPH,NAME" : docEnquiry;
    state.ListRowClass = other ? " class=\"listrow\"" : listRowClass;
    state.RowResultClass = other ? " class=\"resultrow\"" : rowResultClass;
    state.UnvalidatedImage = other ? "src=\"pending.gif\"" : unvalidatedImage;
    state.ShowImages = other || showImages;
    state.ImageButtonData =
        other && https ? "<a href=\"/image?id=<#imageid>&s=<#SecurityID>\">I</a>" : imageButtonData;
    state.SecurityExemptUsers = exemptUsers;
    if (other)
      state.SecurityExemptUsers.push_back("exempt");
    state.DebugLevel = kDebugLevels[(bits >> 5) & 3];
    state.ConfirmMesgIds = strict || confirmMesgIds;
    state.ReplyLimit = strict ? 4096 : replyLimit;
    state.WebServer = strict ? (https ? "127.0.0.1:8443" : ".") : webServer;
    state.Scripts = strict ? "." : scripts;
  }

  std::string protocol, patList, docList, patEnquiry, docEnquiry, listRowClass, rowResultClass,
      unvalidatedImage, imageButtonData;
  bool showImages;
  std::vector<std::string> exemptUsers;
  bool confirmMesgIds;
  std::int32_t replyLimit;
  std::string webServer, scripts;
};

struct Gateway {
  Gateway()
      : sandbox(fuzz_gateway::GenuineAccessSettings() +
                "commsmethod=2\r\ncorvaneserver=127.0.0.1\r\n" +
                "corvaneports=" + std::to_string(server.port()) + "\r\nwebserver=127.0.0.1\r\n" +
                "scripts=/scripts\r\ntemplates=" + std::string(SITE_TEMPLATES) + "/\r\n"),
        application([] { return std::make_unique<TCorvaneModule>(); }),
        clinicianData(fuzz_gateway::GenuineAccessText(3)),
        clinician(PercentEncoded(EncodeText(clinicianData, GatewayKey()))),
        administrator(PercentEncoded(EncodeText(fuzz_gateway::GenuineAccessText(9), GatewayKey()))),
        cookie(PercentEncoded(MakeSecurityCode("clinician"))),
        settings(GatewayState()) {
    rtl::setSleep([](unsigned) {});  // bounded lock waits and connect pauses pass at once
  }
  fuzz_gateway::ScriptedServer server;
  gateway_test::GatewaySandbox sandbox;
  web::TWebApplication application;
  std::string clinicianData;
  std::string clinician;
  std::string administrator;
  std::string cookie;
  SiteSettings settings;
};

std::string_view Cut(std::string_view& rest, char separator) {
  const std::size_t at = rest.find(separator);
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

std::string Filled(std::string_view text, const Gateway& gateway) {
  std::string out = StrReplaceAll(text, "@STAMP@", PercentEncoded(NewMessageID()));
  out = StrReplaceAll(out, "@ACCESS@", gateway.clinician);
  out = StrReplaceAll(out, "@COOKIE@", gateway.cookie);
  if (out.find("@OLDSTAMP@") != std::string::npos) {
    const rtl::TDateTime now = rtl::Now();
    rtl::setClock([now] { return now - 1.0; });
    const std::string stamp = PercentEncoded(NewMessageID());
    rtl::setClock(nullptr);
    out = StrReplaceAll(out, "@OLDSTAMP@", stamp);
  }
  if (out.find("@ACKNOWLEDGE@") != std::string::npos) {
    const std::string code = gateway::AuthorisationCode("ABC", gateway::HourStamp(rtl::Now()));
    out = StrReplaceAll(out, "@ACKNOWLEDGE@", PercentEncoded(MakeSecurityCode(code)));
  }
  return StrReplaceAll(out, "@ADMIN@", gateway.administrator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Gateway* gateway = new Gateway();  // one process state, as in the web server
  if (size < 2)
    return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  web::RequestData request;
  request.pathInfo = kPaths[data[0] % (sizeof kPaths / sizeof kPaths[0])];
  request.method = kMethods[data[1] % 4];
  const std::string remote = (data[1] & 4) != 0 ? "192.0.2.7" : "127.0.0.1";
  gateway->settings.apply(data[1], GatewayState());
  request.query = Filled(Cut(rest, '\x1f'), *gateway);
  request.content = Filled(Cut(rest, '\x1f'), *gateway);
  request.contentType = "application/x-www-form-urlencoded";
  const std::string cookie = Filled(Cut(rest, '\x1f'), *gateway);
  std::deque<std::string> replies;
  while (!rest.empty()) {
    replies.push_back(StrReplaceAll(Cut(rest, '\x1e'), "@ACCESSDATA@", gateway->clinicianData));
  }
  gateway->server.script(std::move(replies));

  const std::string url = "/scripts/Corvane7.so" + request.pathInfo;
  request.serverVariable = [cookie, url,
                            remote](const std::string& name) -> std::optional<std::string> {
    if (name == "URL")
      return url;
    if (name == "HTTP_COOKIE")
      return cookie;
    if (name == "REMOTE_ADDR")
      return remote;
    if (name == "HTTP_HOST" || name == "SERVER_NAME")
      return std::string("127.0.0.1");
    return {};
  };
  web::TWebRequest webRequest(request);
  web::RecordingSink sink;
  gateway->application.HandleRequest(webRequest, sink);
  if (sink.redirectUrl.find_first_of("\r\n") != std::string::npos)
    __builtin_trap();
  return 0;
}
