/*
 * Starts the ISAPI host as a child process on a loopback port it picks itself, and talks HTTP/1.1
 * to it over a fresh TCP connection for each request. The constructor forks and execs the host
 * with its stdout piped back, then reads the first line the host prints to learn the port that
 * Request connects to. Request sends the whole request with Connection: close and reads until the
 * peer closes or stays silent for 30 seconds. It then splits the reply into status, header block
 * and body, undoing chunked encoding, and HttpReply::Header looks names up in that block without
 * regard to case. The destructor sends SIGTERM and reaps the child, and CpuSeconds reads the
 * child's user and system time from /proc.
 */
#include "host_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// A line matches only when the text before its first colon has exactly the name's length and the
// same letters ignoring case. So "content-type: x" matches "Content-Type", while "Content-Type-X:
// y" does not. The first match is returned with its leading spaces stripped, or "" when nothing
// matches.
std::string HttpReply::Header(const std::string& name) const {
  std::size_t at = 0;
  while (at < headers.size()) {
    const std::size_t end = headers.find("\r\n", at);
    const std::string line =
        headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && colon == name.size()) {
      bool same = true;
      for (std::size_t i = 0; i < colon; ++i) {
        same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                           std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) {
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') {
          ++value;
        }
        return line.substr(value);
      }
    }
    if (end == std::string::npos) {
      break;
    }
    at = end + 2;
  }
  return "";
}

HostProcess::HostProcess(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    throw std::runtime_error("pipe");
  }
  // The caller's arguments follow these, so they come later on the command line.
  std::vector<std::string> all = {ISAPI_HOST_PATH, "--port",       "0",        "--listen",
                                  "127.0.0.1",     "--access-log", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = ::fork();
  // In the child, stdout becomes the pipe's write end. Both original ends are closed, so the
  // parent's read sees end-of-file once the host exits.
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // Once the host unloads the chart library, the font caches of Cairo and fontconfig that it
    // brought in are gone from the leak checker's sight and would be reported as leaks of the
    // host; the in-process tests check the chart's own memory.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    // Any existing options are kept, e.g. "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0".
    const std::string options =
        (asanOptions != nullptr && *asanOptions != '\0' ? std::string(asanOptions) + ":" : "") +
        "detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    for (const auto& [name, value] : environment) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    // argv points into the child's own copy of all, which lives until execv replaces the process.
    // If execv fails, _exit(127) ends the child without running exit handlers.
    std::vector<char*> argv;
    for (std::string& arg : all) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  output_ = pipeFds[0];
  // Wait for "isapi-host listening on 127.0.0.1:<port>".
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until the first newline, end-of-file or 20 seconds. Polling in 200 ms steps lets the
  // deadline be checked even while the host prints nothing.
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd poller{output_, POLLIN, 0};
    if (::poll(&poller, 1, 200) > 0) {
      char buffer[256];
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const std::size_t colon = text.rfind(':', text.find('\n'));
  if (text.find("listening on") == std::string::npos || colon == std::string::npos) {
    throw std::runtime_error("isapi-host did not start: " + text);
  }
  port_ = std::atoi(text.c_str() + colon + 1);
}

double HostProcess::CpuSeconds() const {
  // /proc/PID/stat: the fields behind the command name's closing parenthesis start with the
  // state (field 3); user and system time in clock ticks are fields 14 and 15.
  std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // rfind is used because the command name may itself contain ')'. The + 2 skips ") ", and the
  // loop below discards fields 3 to 13.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) {
    fields >> field;
  }
  unsigned long long user = 0;
  unsigned long long system = 0;
  fields >> user >> system;
  // Clock ticks become seconds, e.g. 250 ticks at 100 ticks per second give 2.5.
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (output_ >= 0) {
    ::close(output_);
  }
}

namespace {

// Each chunk is a hex size line, then that many bytes and a CRLF, so "5\r\nhello\r\n0\r\n\r\n"
// gives "hello". Decoding stops at the zero chunk or at an unfinished size line, and any trailers
// are ignored.
std::string DecodeChunked(const std::string& body) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t end = body.find("\r\n", at);
    if (end == std::string::npos) {
      break;
    }
    const std::size_t size = std::strtoul(body.substr(at, end - at).c_str(), nullptr, 16);
    if (size == 0) {
      break;
    }
    out += body.substr(end + 2, size);
    at = end + 2 + size + 2;
  }
  return out;
}

}  // namespace

HttpReply HostProcess::Request(const std::string& method, const std::string& target,
                               const std::string& body, const std::string& contentType,
                               const std::string& source) {
  HttpReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding to a given source address lets the host see the request come from that address. A bad
  // address or a failed bind returns the default-constructed reply.
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return reply;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  // Connection: close makes the host end the connection after replying, which is how the read loop
  // below knows the reply is complete.
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nConnection: close\r\n";
  if (!contentType.empty()) {
    request += "Content-Type: " + contentType + "\r\n";
  }
  // A POST with an empty body still sends Content-Length: 0.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE in the test process, and a short send
    // loops for the rest.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return reply;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string received;
  char buffer[65536];
  for (;;) {
    pollfd poller{fd, POLLIN, 0};
    // Ends on peer close, on error, or after 30 seconds without data.
    if (::poll(&poller, 1, 30000) <= 0) {
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      break;
    }
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t headerEnd = received.find("\r\n\r\n");
  if (received.rfind("HTTP/1.1 ", 0) != 0 || headerEnd == std::string::npos) {
    return reply;
  }
  // The status digits start at offset 9, right after "HTTP/1.1 ".
  reply.status = std::atoi(received.c_str() + 9);
  const std::size_t firstLineEnd = received.find("\r\n");
  // The length headerEnd - firstLineEnd keeps the last header's CRLF, so every line in the block
  // ends with CRLF.
  reply.headers = received.substr(firstLineEnd + 2, headerEnd - firstLineEnd);
  reply.body = received.substr(headerEnd + 4);
  if (reply.Header("Transfer-Encoding") == "chunked") {
    reply.body = DecodeChunked(reply.body);
  }
  return reply;
}
