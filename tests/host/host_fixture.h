// Starts the real isapi-host program on a free loopback port against a temporary site:
//   <tmp>/site/      index.htm, style.css, app.js, pic.jpg, notes.txt, data.bin, sub/page.html,
//                    a symlink leading out (escape -> <tmp>/outside) and one staying inside
//   <tmp>/images/    served under /images/
//   <tmp>/ext/       the test extension (and a file that is no library), served under /scripts/
//   <tmp>/outside/   secret.txt, which no request may reach
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

class HostProcess {
 public:
  // Runs isapi-host with the arguments and waits for the line with the port it listens on.
  // descriptorLimit: the limit of open descriptors the program starts with.
  static std::unique_ptr<HostProcess> start(const std::vector<std::string>& args,
                                            const std::filesystem::path& stderrFile,
                                            std::optional<rlimit> descriptorLimit = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends the signal, then waits; the exit code, or -1 when it died of a signal or did not stop
  // in time. Later calls answer the same code.
  int stop(int signal = SIGTERM);
  // Waits for the program to end after a signal sent already; the exit code as stop() gives.
  int waitForExit(int timeoutMs = 60000);

 private:
  HostProcess() = default;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  int stdoutFd_ = -1;
  std::uint16_t port_ = 0;
};

struct ExitResult {
  int code = -1;
  std::string errorText;
};

// Runs isapi-host expecting it to end on its own (bad options, missing folder, port in use).
ExitResult runHostToExit(const std::vector<std::string>& args);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the host on the site with the extension folder and the /images/ alias; extra
  // options come last.
  void startHost(const std::vector<std::string>& extra = {});

  std::filesystem::path dir, site, images, ext, outside, accessLog;
  std::optional<rlimit> descriptorLimit;  // for the next startHost()
  std::unique_ptr<HostProcess> host;
  std::uint16_t port = 0;
  const std::string extUrl = "/scripts/host_test_extension.so";
};

}  // namespace hosttest
