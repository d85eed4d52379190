// Test helper: runs the real isapi-host on a free loopback port with the chart extension, and
// speaks plain HTTP/1.1 to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct HttpReply {
  int status = 0;
  std::string headers;  // the header lines as received
  std::string body;
  // The value of the first header of that name (without regard to case); empty when absent.
  std::string Header(const std::string& name) const;
};

class HostProcess {
 public:
  // Starts isapi-host with `args` (besides --port 0 and a quiet access log) and the environment
  // variables `environment` added; waits until it listens.
  HostProcess(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& environment);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // CPU time the host process has used so far (user and system), in seconds.
  double CpuSeconds() const;
  // One request on a new connection ("Connection: close"); status 0 when the exchange failed.
  // The connection comes from `source` (a loopback address such as "127.0.0.2") when given.
  HttpReply Request(const std::string& method, const std::string& target,
                    const std::string& body = "", const std::string& contentType = "",
                    const std::string& source = "");
  HttpReply Get(const std::string& target) { return Request("GET", target); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};
