/*
 * Runs the isapi-host program as a child process for the tests and builds the temporary site it
 * serves. HostFixture::SetUp creates the folders and files, startHost turns them into options, and
 * HostProcess::start forks the program with stdout on a pipe and stderr in a file, then reads the
 * port from the first line it prints. TearDown stops the host with SIGTERM, expects exit code 0,
 * and deletes the folder. runHostToExit serves runs that end on their own, returning the exit code
 * and the stderr text.
 */
#include "tests/host/host_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace hosttest {
namespace fs = std::filesystem;
namespace {

// How long start() waits for the listening line before giving up.
constexpr int kStartTimeoutMs = 30000;

// argv is built before fork, so the child only redirects, sets the limit and execs. The char
// pointers point into argv's strings, which stay alive through execv. Exit 126 means the limit
// could not be set, and 127 means execv failed; the caller sees both as exit codes.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd, int stderrFd,
            std::optional<rlimit> descriptorLimit = {}) {
  std::vector<std::string> argv = {ISAPI_HOST_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) {
    raw.push_back(a.data());
  }
  raw.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(stdoutFd, STDOUT_FILENO);
    ::dup2(stderrFd, STDERR_FILENO);
    // Set in the child, before exec, so only the host starts with the limit and the test process
    // keeps its own.
    if (descriptorLimit && ::setrlimit(RLIMIT_NOFILE, &*descriptorLimit) != 0) {
      ::_exit(126);
    }
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the child to end; the exit code, or -1 for a signal or a timeout (then killed).
int waitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // WNOHANG returns 0 while the child still runs; the status is checked every 10 ms. On timeout
  // the child is killed and reaped, so no zombie is left.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only a normal exit gives its code; death by a signal gives -1, the same as a timeout.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The pipe is close-on-exec, but dup2 in the child gives its stdout a copy without that flag, so
// only the host keeps the write end.
std::unique_ptr<HostProcess> HostProcess::start(const std::vector<std::string>& args,
                                                const fs::path& stderrFile,
                                                std::optional<rlimit> descriptorLimit) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return nullptr;
  }
  const int errFd = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::unique_ptr<HostProcess> process(new HostProcess);
  process->pid_ = spawn(args, pipeFds[1], errFd, descriptorLimit);
  ::close(pipeFds[1]);
  ::close(errFd);
  // The parent has closed its write end, so read() returns 0 once the host closes stdout or exits,
  // and the loop stops.
  process->stdoutFd_ = pipeFds[0];
  // "isapi-host listening on 127.0.0.1:PORT"
  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // Reads until a newline arrives or the deadline passes; each poll waits at most 100 ms before
  // the deadline is checked again.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{process->stdoutFd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      continue;
    }
    char c[256];
    const ssize_t n = ::read(process->stdoutFd_, c, sizeof c);
    if (n <= 0) {
      break;
    }
    line.append(c, static_cast<std::size_t>(n));
  }
  const auto colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
    return nullptr;
  }
  process->port_ = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
  return process;
}

// A host still running here is killed with SIGKILL. After stop() or waitForExit(), pid_ is -1 and
// nothing is signalled.
HostProcess::~HostProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdoutFd_ >= 0) {
    ::close(stdoutFd_);
  }
}

// pid_ <= 0 means the child was already reaped, so the stored code is returned again.
int HostProcess::stop(int signal) {
  if (pid_ <= 0) {
    return exitCode_;
  }
  ::kill(pid_, signal);
  return waitForExit();
}

int HostProcess::waitForExit(int timeoutMs) {
  if (pid_ <= 0) {
    return exitCode_;
  }
  exitCode_ = hosttest::waitForExit(pid_, timeoutMs);
  // Cleared so that later stop(), waitForExit() and the destructor never signal a pid already
  // reaped.
  pid_ = -1;
  return exitCode_;
}

// Stdout goes to /dev/null. Stderr goes to a unique temporary file, which is read after the exit
// and then removed.
ExitResult runHostToExit(const std::vector<std::string>& args) {
  char errPath[] = "/tmp/isapi-host-err-XXXXXX";
  const int errFd = ::mkstemp(errPath);
  const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn(args, nullFd, errFd);
  ::close(nullFd);
  ::close(errFd);
  ExitResult result;
  result.code = waitForExit(pid, 30000);
  result.errorText = readFile(errPath);
  ::unlink(errPath);
  return result;
}

// Each test gets a fresh folder from mkdtemp.
void HostFixture::SetUp() {
  char pattern[] = "/tmp/isapi-host-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  dir = pattern;
  site = dir / "site";
  images = dir / "images";
  ext = dir / "ext";
  outside = dir / "outside";
  accessLog = dir / "access.log";
  for (const auto& folder : {site, site / "sub", images, ext, outside}) {
    fs::create_directories(folder);
  }
  writeFile(site / "index.htm", "<html>home</html>");
  writeFile(site / "style.css", "body { color: black; }");
  writeFile(site / "app.js", "function showgraph() {}");
  // Lengths are given explicitly because the bytes hold NULs: for example,
  // std::string("\x00\x01\x02") alone would stop at the first NUL and be empty.
  writeFile(site / "pic.jpg", std::string("\xff\xd8\xff\xe0 jpeg", 9));
  writeFile(site / "notes.txt", "notes");
  writeFile(site / "data.bin", std::string("\x00\x01\x02", 3));
  writeFile(site / "sub" / "page.html", "<html>sub</html>");
  writeFile(images / "chart.jpg", std::string("\xff\xd8\xff chart", 9));
  writeFile(outside / "secret.txt", "TOP-SECRET");
  // escape and secret-link.txt lead into outside/, while inside-link.txt stays within the site.
  fs::create_directory_symlink(outside, site / "escape");
  fs::create_symlink(outside / "secret.txt", site / "secret-link.txt");
  fs::create_symlink(site / "notes.txt", site / "inside-link.txt");
  fs::copy_file(HOST_TEST_EXTENSION, ext / "host_test_extension.so");
  writeFile(ext / "not-a-library.so", "this is text");
}

// remove_all takes an error_code, so a failed cleanup does not throw from TearDown.
void HostFixture::TearDown() {
  // Every test ends with an orderly stop, so a sanitizer report in the host fails the test.
  if (host) {
    EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
  }
  host.reset();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void HostFixture::startHost(const std::vector<std::string>& extra) {
  // Port 0 lets the system pick a free port, which start() reads from the host's first line.
  std::vector<std::string> args = {"--port",       "0",
                                   "--site",       site.string(),
                                   "--extensions", ext.string(),
                                   "--alias",      "/images/=" + images.string(),
                                   "--access-log", accessLog.string(),
                                   "--io-threads", "2",
                                   "--workers",    "4"};
  args.insert(args.end(), extra.begin(), extra.end());
  // descriptorLimit is whatever the test set on the fixture before calling startHost.
  host = HostProcess::start(args, dir / "stderr.txt", descriptorLimit);
  ASSERT_TRUE(host) << readFile(dir / "stderr.txt");
  port = host->port();
}

}  // namespace hosttest
