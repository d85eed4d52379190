// Whole requests to the gateway's web module in process: an arbitrary method, path, query, form
// body and cookie header, dispatched to any of its actions with the site's real templates and
// no results server (nothing is sent). Covers every action's reading of its fields, the session
// check, cookies, the diagnostic pages and the template filling; nothing may crash, hang or
// leak, and every answer is a page, a redirect or "not handled".
//
// Input: byte 0 picks the action, byte 1 the method; the rest is split at the first three
// bytes 0x1F into query, body, cookie header and URL.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/corvane_module.h"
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

struct Gateway {
  Gateway()
      : sandbox("commsmethod=0\r\ntemplates=" + std::string(SITE_TEMPLATES) + "/\r\n"),
        application([] { return std::make_unique<TCorvaneModule>(); }) {
    rtl::setSleep([](unsigned) {});  // bounded lock waits pass at once
  }
  gateway_test::GatewaySandbox sandbox;
  web::TWebApplication application;
};

std::string_view cut(std::string_view& rest) {
  const std::size_t at = rest.find('\x1f');
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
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
  request.query = std::string(cut(rest));
  request.content = std::string(cut(rest));
  request.contentType = "application/x-www-form-urlencoded";
  const std::string cookie(cut(rest));
  const std::string url =
      rest.empty() ? "/scripts/Corvane7.so" + request.pathInfo : std::string(rest);
  request.serverVariable = [cookie, url](const std::string& name) -> std::optional<std::string> {
    if (name == "URL")
      return url;
    if (name == "HTTP_COOKIE")
      return cookie;
    if (name == "REMOTE_ADDR")
      return std::string("127.0.0.1");
    if (name == "HTTP_HOST" || name == "SERVER_NAME")
      return std::string("127.0.0.1");
    return {};
  };
  web::TWebRequest webRequest(request);
  web::RecordingSink sink;
  gateway->application.HandleRequest(webRequest, sink);
  // A redirect never carries a line break into its Location header.
  if (sink.redirectUrl.find_first_of("\r\n") != std::string::npos)
    __builtin_trap();
  return 0;
}
