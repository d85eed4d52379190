// Runs the real isapi-host on a free loopback port for a browser test, and stops it again.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pages_test {

class HostLaunch {
 public:
  explicit HostLaunch(std::vector<std::string> args) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
      return;
    args.insert(args.begin(), {CORVANE_ISAPI_HOST, "--listen", "127.0.0.1", "--port", "0",
                               "--access-log", "/dev/null"});
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      // Once the host unloads the chart library, the font caches that library brought in are
      // out of the leak checker's sight and would be reported as the host's leaks; the chart's
      // own tests check its memory.
      const char* asanOptions = std::getenv("ASAN_OPTIONS");
      const std::string options =
          (asanOptions != nullptr && *asanOptions != '\0' ? std::string(asanOptions) + ":" : "") +
          "detect_leaks=0";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
      std::vector<char*> argv;
      for (std::string& arg : args)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // "isapi-host listening on 127.0.0.1:PORT"
    std::string line;
    char ch;
    while (line.find('\n') == std::string::npos && ::read(pipeEnds[0], &ch, 1) == 1)
      line += ch;
    ::close(pipeEnds[0]);
    const std::size_t colon = line.rfind(':');
    if (line.find("listening on") != std::string::npos && colon != std::string::npos)
      port_ = std::stoi(line.substr(colon + 1));
  }
  ~HostLaunch() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  HostLaunch(const HostLaunch&) = delete;
  HostLaunch& operator=(const HostLaunch&) = delete;

  // 0 when the host did not start.
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace pages_test
