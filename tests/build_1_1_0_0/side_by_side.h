// Both gateway builds in one isapi-host, each from its own scripts folder with its own
// configuration file: build 1.1.0.7 under "/scripts/", build 1.1.0.0 under "/scripts-1.1.0.0/".
// Requests, the demo results server, the tap and the test templates are the main road's.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace build_1_1_0_0 {

using namespace mainroad;

struct Build {
  const char* name;
  const char* library;
  const char* scriptsUrl;  // the URL prefix of its scripts folder
};

inline constexpr Build kBuild1107{"1.1.0.7", CORVANE7_1_1_0_7_LIBRARY, "/scripts"};
inline constexpr Build kBuild1100{"1.1.0.0", CORVANE7_1_1_0_0_LIBRARY, "/scripts-1.1.0.0"};
inline constexpr std::array<Build, 2> kBuilds{kBuild1107, kBuild1100};

class SideBySide {
 public:
  // `config` is the settings of both builds ahead of the results server's; every build gets the
  // test templates.
  SideBySide(int serverPort, const std::string& config) {
    WriteTestTemplates(folder_.path() / "templates");
    std::vector<std::string> arguments{"--port",       "0",
                                       "--site",       SITE_FOLDER,
                                       "--access-log", (folder_.path() / "access.log").string()};
    for (const Build& build : kBuilds) {
      const fs::path scripts = folder_.path() / build.name;
      fs::create_directories(scripts);
      fs::copy_file(build.library, scripts / "Corvane7.so");
      WriteText(scripts / "Corvane7.dat",
                config + "templates=" + (folder_.path() / "templates").string() + "/\r\n" +
                    "logfile=" + (scripts / "corvane.log.htm").string() + "\r\n" +
                    "secureusers=" + (scripts / "register").string() + "\r\n" +
                    "protocol=http\r\ncorvaneroot=\r\ncommsmethod=2\r\n" +
                    "corvaneserver=127.0.0.1\r\ncorvaneports=" + std::to_string(serverPort) +
                    "\r\n");
      arguments.push_back("--scripts");
      arguments.push_back(std::string(build.scriptsUrl) + "/=" + scripts.string());
    }
    host_ = std::make_unique<Program>(ISAPI_HOST_PROGRAM, arguments);
    const std::string line = host_->readLine();
    if (line.find("listening") == std::string::npos)
      throw std::runtime_error("isapi-host did not start: " + line);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }

  std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port_); }

  Answer post(const Build& build, const std::string& action, const Form& form,
              const std::string& host = "", const std::string& extraHeaders = "") const {
    return Request(port_, "POST", path(build, action), EncodeForm(form), extraHeaders,
                   host.empty() ? hostHeader() : host);
  }
  Answer get(const Build& build, const std::string& action) const {
    return Request(port_, "GET", path(build, action), "", "", hostHeader());
  }

  // The access token of a fresh logon of the demo clinician to `build`.
  std::string access(const Build& build, const std::string& host = "") const {
    return HtmlUnescape(ShownValue(
        post(build, "logon", {{"UName", kUser}, {"PWORD", kPassword}}, host).body, "ACCESS"));
  }

  // A search posted with a fresh session stamp and `access`.
  Answer query(const Build& build, const std::string& access, Form form) const {
    form.insert(form.begin(), {{"SESSIONID", FreshStamp()}, {"ACCESS", access}});
    return post(build, "PQuery", form);
  }

  static std::string path(const Build& build, const std::string& action) {
    return std::string(build.scriptsUrl) + "/Corvane7.so/" + action;
  }

 private:
  TempFolder folder_;
  std::unique_ptr<Program> host_;
  int port_ = 0;
};

}  // namespace build_1_1_0_0
