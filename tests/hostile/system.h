// The whole system for hostile-request tests: a demo results server, and isapi-host serving a
// copy of the site with Corvane7.so and Plotserves.so, each on a free loopback port, in one
// temporary folder that also holds files no request may reach or change:
//   <dir>/site/        the site (a copy), served at /
//   <dir>/scripts/     both extensions and Corvane7.dat, served at /scripts/
//   <dir>/images/      the chart's image folder, served at /images/
//   <dir>/register/    the registration folder
//   <dir>/secret.txt, <dir>/secret.jpg   outside everything served
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/program.h"
#include "tests/support/percent_encoding.h"

namespace hostile {

namespace fs = std::filesystem;

struct Reply {
  int status = 0;  // 0: the connection ended without a status line
  std::string head;
  std::string body;
  bool contains(const std::string& text) const { return body.find(text) != std::string::npos; }
};

// Sends `raw` bytes as they stand on a new connection and reads until the server closes it.
Reply SendRaw(std::uint16_t port, const std::string& raw);

using Form = std::vector<std::pair<std::string, std::string>>;
using test_support::PercentEncode;
std::string EncodeForm(const Form& form);
std::string HtmlUnescape(std::string text);
std::string FieldValue(const std::string& page, const std::string& name);

class System {
 public:
  // `extraConfig` lines come first in Corvane7.dat, so they win over the defaults; the text
  // "{SERVER_PORT}" in them stands for the results server's port, "{HOST_PORT}" for the web
  // server's (the gateway reads its configuration at its first request).
  explicit System(const std::string& extraConfig = "");
  ~System();

  std::uint16_t port() const { return port_; }
  const fs::path& dir() const { return folder_.path(); }

  Reply get(const std::string& target) const;
  Reply post(const std::string& target, const std::string& body) const;
  Reply postForm(const std::string& action, const Form& form) const;

  // Logs the demo clinician on; the stamp and token of the enquiry page.
  std::pair<std::string, std::string> logon() const;

  // True while both programs still run and the host answers a static page.
  bool alive() const;

 private:
  gateway_test::TempFolder folder_;
  std::unique_ptr<gateway_test::Program> server_;
  std::unique_ptr<gateway_test::Program> host_;
  std::uint16_t port_ = 0;
};

}  // namespace hostile
