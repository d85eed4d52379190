// Runs a program of the build for integration tests: to its end, or in the background until
// the test is done (stopped with SIGTERM), reading the first line it writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace gateway_test {

class Program {
 public:
  // Starts `path` with `arguments`, its standard output and error going to a pipe.
  Program(const std::string& path, const std::vector<std::string>& arguments) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (std::string& argument : copies)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
    if (failed != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + path);
    }
  }
  ~Program() {
    stop();
    ::close(output_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line it writes (without the line end); empty when none comes in time.
  std::string readLine(int timeoutMs = 30000) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd entry{output_, POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0)
        return line;
      char ch;
      if (::read(output_, &ch, 1) != 1 || ch == '\n')
        return line;
      line.push_back(ch);
    }
  }

  // Waits for the end; the exit status, or -1 after a signal.
  int wait() {
    if (pid_ <= 0)
      return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      wait();
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

}  // namespace gateway_test
