// In-process requests to the gateway's web module in a sandbox: a request goes through the web
// application and its answer comes back as the sink recorded it, with the templates written
// by the test.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "gateway/corvane_module.h"
#include "messages/talvenorchatunit.h"
#include "platform/web/application.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/support/percent_encoding.h"

namespace security_test {

namespace fs = std::filesystem;
using gateway_test::ReadText;
using gateway_test::WriteText;

struct Answer {
  int status = 0;
  std::string body;
  std::string redirect;
  std::string headers;
  web::RequestOutcome outcome = web::RequestOutcome::NotHandled;

  // Every "Set-Cookie" header value, in order.
  std::vector<std::string> cookies() const {
    std::vector<std::string> found;
    std::size_t at = 0;
    const std::string name = "Set-Cookie: ";
    while ((at = headers.find(name, at)) != std::string::npos) {
      at += name.size();
      found.push_back(headers.substr(at, headers.find("\r\n", at) - at));
    }
    return found;
  }
};

// A form body field: name=value with the value percent-encoded.
inline std::string Field(const std::string& name, const std::string& value) {
  return name + "=" + test_support::PercentEncode(value);
}

inline std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields)
    body += (body.empty() ? "" : "&") + Field(name, value);
  return body;
}

// A gateway in a sandbox with simple templates that show the tags the tests look at.
class GatewayFixture {
 public:
  explicit GatewayFixture(const std::string& extraConfig = "")
      : sandbox_(extraConfig), application_([] { return std::make_unique<TCorvaneModule>(); }) {
    writeTemplate("setsecurity.htm", "CODE=<#authorisationcode>");
    writeTemplate("securityset.htm", "SET <#UName>");
    writeTemplate("securityfail.htm", "FAIL");
    writeTemplate("securityunset.htm", "UNSET <#UName>");
    writeTemplate("enquiry.htm",
                  "ENQUIRY user=<#UName> response=<#PasswordResponse> table=<#ACCESSRESPONSE>");
    writeTemplate("password.htm", "PASSWORD user=<#UName> response=<#PasswordResponse>");
    writeTemplate("comms_error.htm", "COMMS <#ERRORDESC>");
  }

  void writeTemplate(const std::string& name, const std::string& text) {
    WriteText(sandbox_.templates() / name, text);
  }
  gateway_test::GatewaySandbox& sandbox() { return sandbox_; }
  fs::path registrations() const { return sandbox_.root() / "register"; }

  Answer run(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& query = "", const std::string& url = "") {
    return runFrom(remoteAddress, method, path, body, query, url);
  }

  // The same from the client address `remote` (safe while other threads run requests).
  Answer runFrom(const std::string& remote, const std::string& method, const std::string& path,
                 const std::string& body = "", const std::string& query = "",
                 const std::string& url = "") {
    return runWithCookies(remote, "", method, path, body, query, url);
  }

  // The same with the Cookie header `cookies` ("name=value; name=value").
  Answer runWithCookies(const std::string& remote, const std::string& cookies,
                        const std::string& method, const std::string& path,
                        const std::string& body = "", const std::string& query = "",
                        const std::string& url = "") {
    web::RequestData data;
    data.method = method;
    data.pathInfo = path;
    data.query = query;
    data.content = body;
    data.contentType = "application/x-www-form-urlencoded";
    const std::string fullUrl = url.empty() ? "/scripts/Corvane7.so" + path : url;
    data.serverVariable = [fullUrl, remote,
                           cookies](const std::string& name) -> std::optional<std::string> {
      if (name == "URL")
        return fullUrl;
      if (name == "REMOTE_ADDR")
        return remote;
      if (name == "HTTP_COOKIE" && !cookies.empty())
        return cookies;
      return {};
    };
    web::TWebRequest request(data);
    web::RecordingSink sink;
    Answer answer;
    answer.outcome = application_.HandleRequest(request, sink);
    answer.status = sink.statusCode;
    answer.body = sink.body;
    // The session-timeout answer is a redirect with headers of its own: its Location header.
    answer.redirect = sink.redirectUrl.empty() ? sink.header("Location") : sink.redirectUrl;
    answer.headers = sink.headers;
    return answer;
  }

  Answer post(const std::string& path, const std::string& body) { return run("POST", path, body); }

  // The client's address that the requests of run() carry.
  std::string remoteAddress = "127.0.0.1";

 private:
  gateway_test::GatewaySandbox sandbox_;
  web::TWebApplication application_;
};

// An access token as the results server's access data reads after a logon, scrambled with
// the gateway's key: field 3 holds the levels.
inline std::string AccessToken(const std::string& levels) {
  return EncodeText("labadmin|Alex Reid|" + levels + "|20261214100000|20261214220000|30|sig",
                    GatewayKey());
}

}  // namespace security_test
