// Whole requests to the gateway's web module in process, as a logged-on user: an arbitrary
// method, path, query, form body and cookie header, dispatched to any of its actions with the
// site's real templates, and every exchange answered by an in-process scripted results server
// whose replies come from the input too. So the session check passes, and searches, paging,
// reports, user information, registrations, password changes and the transport-failure paths
// all run on fuzzed replies. Nothing may crash, hang or leak, and a redirect never carries a line
// break into its Location header.
//
// Input: byte 0 picks the action, byte 1 the method (bits 0-1) and the remote address (bit 2:
// another computer instead of the loopback address); the rest is split at the first three bytes
// 0x1F into query, body, cookie header and the replies, which 0x1E separates (one per exchange).
// In the query, body and cookie "@STAMP@" becomes a fresh valid session stamp, "@ACCESS@" the
// token of genuine access data of a clinician (level 3) and "@ADMIN@" of an administrator
// (level 9); in a reply "@ID@" becomes the request's message identifier and "@ACCESSDATA@" the
// clinician's genuine access data as a logon reply carries it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "fuzz/gateway_request/genuine_access.h"
#include "fuzz/gateway_request/scripted_server.h"
#include "gateway/corvane_module.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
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

struct Gateway {
  Gateway()
      : sandbox(fuzz_gateway::GenuineAccessSettings() +
                "commsmethod=2\r\ncorvaneserver=127.0.0.1\r\n" +
                "corvaneports=" + std::to_string(server.port()) + "\r\nwebserver=127.0.0.1\r\n" +
                "scripts=/scripts\r\ntemplates=" + std::string(SITE_TEMPLATES) + "/\r\n"),
        application([] { return std::make_unique<TCorvaneModule>(); }),
        clinicianData(fuzz_gateway::GenuineAccessText(3)),
        clinician(PercentEncoded(EncodeText(clinicianData, GatewayKey()))),
        administrator(
            PercentEncoded(EncodeText(fuzz_gateway::GenuineAccessText(9), GatewayKey()))) {
    rtl::setSleep([](unsigned) {});  // bounded lock waits and connect pauses pass at once
  }
  fuzz_gateway::ScriptedServer server;
  gateway_test::GatewaySandbox sandbox;
  web::TWebApplication application;
  std::string clinicianData;
  std::string clinician;
  std::string administrator;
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
