// The real web server for integration tests: a temporary folder with a site, an extensions
// folder holding the test extension and a templates folder; isapi-host started on a free
// loopback port and stopped (SIGTERM) at the end. A small HTTP/1.1 client talks to it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace web::testing_support {

struct HttpReply {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The first header of that name (without regard to case); empty when absent.
  std::string header(const std::string& name) const;
  std::vector<std::string> headerValues(const std::string& name) const;
};

class HostProcess {
 public:
  // Starts the host with the test extension in its extensions folder; `extraArgs` are added to
  // the command line, `environment` to the host's environment.
  explicit HostProcess(std::vector<std::string> extraArgs = {},
                       std::map<std::string, std::string> environment = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& templates() const { return templates_; }

  // One request on a connection of its own ("Connection: close"); `path` is the whole target.
  HttpReply request(const std::string& method, const std::string& path,
                    const std::map<std::string, std::string>& headers = {},
                    const std::string& body = "") const;
  // A request to the test extension: "/scripts/web_test_extension.so" + pathAndQuery.
  HttpReply extension(const std::string& method, const std::string& pathAndQuery,
                      const std::map<std::string, std::string>& headers = {},
                      const std::string& body = "") const;

 private:
  std::filesystem::path root_;
  std::filesystem::path templates_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace web::testing_support
