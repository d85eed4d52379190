/*
 * Implements the test helpers. TempFolder owns an mkdtemp folder removed recursively on
 * destruction. InProcessServer copies the demo database into its own folder and drives a
 * RequestHandler directly, parsing replies with TMMessage. ServerProcess and RunProgram fork the
 * real program with stdout and stderr on a pipe: the first waits for its "serving" line and port,
 * the second collects all output to the end. SendRaw and ExchangeOverTcp speak over loopback,
 * while ExchangeOverFolders drops files into indata and polls outdata.
 */
#include "tests/results_server/server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace results_server::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path.
  char pattern[] = "/tmp/results_server_test_XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

const std::string& SharedDemoDatabase() {
  // Made by the build with results-server --init-demo; tests only read it or copy it.
  static const std::string path = RESULTS_SERVER_TEST_DEMO;
  return path;
}

std::string CopyDemoDatabase(const TempFolder& folder) {
  const std::string copy = folder.file("results.db");
  // copy_file with default options fails if the target exists, so a folder holds one copy.
  fs::copy_file(SharedDemoDatabase(), copy);
  return copy;
}

const ServerSettings& TestSettings() {
  // Built once; the seed bytes follow a fixed formula, so every run derives the same key pair.
  static const ServerSettings settings = [] {
    ServerSettings s;
    access_data::Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i)
      seed[i] = static_cast<unsigned char>(i * 7 + 3);
    s.key = access_data::KeyPairFromSeed(seed);
    s.passwordCost = MinimalPasswordCost();
    return s;
  }();
  return settings;
}

// Members initialise in declaration order: folder_ exists before the copy is made, database_ holds
// the path before the Store opens it, and the store exists before the handler. The settings copy
// gets a registry of its own.
InProcessServer::InProcessServer()
    : settings_(TestSettings()),
      database_(CopyDemoDatabase(folder_)),
      store_(std::make_unique<Store>(database_)),
      handler_(std::make_unique<RequestHandler>(*store_, settings_)) {
  settings_.access = std::make_shared<AccessRegistry>();
}

// Resetting FReplyIndex and FReply to one empty cell lets a TMMessage be reused. Bytes are fed
// until AddReplyChar reports a complete reply.
std::vector<std::string> InProcessServer::exchange(TMMessage& message) {
  const std::string reply = handler_->answerFrame(message.BuildRequest());
  message.FReplyIndex = 0;
  message.FReply.assign(1, std::string());
  for (char c : reply) {
    if (message.AddReplyChar(c) == talvenorchat::kReplyComplete)
      break;
  }
  return message.FReply;
}

std::string InProcessServer::logOn(const std::string& user, const std::string& password) {
  TMMessage message;
  message.FMsgType = talvenorchat::kUSERIDQ;
  message.FMessageID = "logon";
  message.FUserName = user;
  message.FPassword = password;
  message.FRemoteAddr = "10.1.2.3";
  const std::vector<std::string> reply = exchange(message);
  // A reply of 11 cells or fewer, such as a refusal, gives an empty string.
  return reply.size() > 11 ? reply[11] : std::string();
}

namespace {

// Reads from the descriptor until a line ends or the time is up.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.find('\n') == std::string::npos) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count());
    if (left <= 0)
      break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0)
      break;
    char c;
    if (::read(fd, &c, 1) != 1)
      break;
    line.push_back(c);
  }
  return line;
}

pid_t Spawn(const std::vector<std::string>& arguments, int outputFd) {
  // execv needs writable char pointers, so the arguments are copied first.
  std::vector<char*> argv;
  std::string program = RESULTS_SERVER_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outputFd, 1);
    ::dup2(outputFd, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that dies by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = Spawn(arguments, pipe[1]);
  ::close(pipe[1]);
  const std::string line = ReadLine(pipe[0], 20000);
  ::close(pipe[0]);
  const std::size_t at = line.find(" port ");
  if (at != std::string::npos)
    port_ = std::atoi(line.c_str() + at + 6);
  if (line.find("serving") == std::string::npos) {
    stop();
    throw std::runtime_error("results-server did not start: " + line);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0)
    stop();
}

bool ServerProcess::running() const {
  // WNOHANG makes waitpid return 0 while the child still runs.
  return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

int ServerProcess::stop(int signal) {
  if (pid_ <= 0)
    return -1;
  ::kill(pid_, signal);
  const int status = WaitStatus(pid_);
  // Clearing pid_ makes a second stop return -1, and keeps the destructor from signalling again.
  pid_ = -1;
  return status;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments, int timeoutMs) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = Spawn(arguments, pipe[1]);
  ::close(pipe[1]);
  ProgramRun run;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{pipe[0], POLLIN, 0};
    // Timeout and a poll failure both end in SIGKILL, so WaitStatus then gives -1.
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ::kill(pid, SIGKILL);  // still running: a program that should have ended
      break;
    }
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    // End of input comes once every holder of the write end has closed it.
    if (n <= 0)
      break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  run.status = WaitStatus(pid);
  return run;
}

namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  return fd;
}

}  // namespace

std::string SendRaw(int port, const std::string& bytes, bool closeWriteSide) {
  const int fd = Connect(port);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Loops over partial sends; MSG_NOSIGNAL turns a closed peer into an error return instead of
    // SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += static_cast<std::size_t>(n);
  }
  if (closeWriteSide)
    ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[8192];
  // Reads until an ETX byte is seen, 20 seconds pass without data, or the peer closes; bytes after
  // ETX stay in the reply.
  while (reply.find(talvenorchat::kETX) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0)
      break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

std::vector<std::string> ExchangeOverTcp(int port, TMMessage& message) {
  const std::string reply = SendRaw(port, message.BuildRequest());
  message.FReplyIndex = 0;
  message.FReply.assign(1, std::string());
  for (char c : reply) {
    if (message.AddReplyChar(c) == talvenorchat::kReplyComplete)
      break;
  }
  return message.FReply;
}

std::vector<std::string> ExchangeOverFolders(const std::string& folder, const std::string& name,
                                             const std::string& frame) {
  fs::create_directories(folder + "/indata/control");
  { std::ofstream(folder + "/indata/" + name, std::ios::binary) << frame; }
  { std::ofstream(folder + "/indata/control/" + name, std::ios::binary) << " "; }
  const std::string control = folder + "/outdata/control/" + name;
  // Polls every 20 ms for up to 10 seconds and returns no cells on timeout.
  for (int waited = 0; waited < 10000 && !fs::exists(control); waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!fs::exists(control))
    return {};
  std::ifstream in(folder + "/outdata/" + name, std::ios::binary);
  const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removing the reply files makes a later exchange under the same name wait for a fresh reply.
  fs::remove(control);
  fs::remove(folder + "/outdata/" + name);
  return ParseReply(reply);
}

}  // namespace results_server::testing
