/*
 * Starts the web server binary as a child process in a fresh temporary folder, waits until its
 * output names the port it took, and then talks to it over loopback with one connection per
 * request. The constructor lays out the site, extension and template folders, copies the test
 * extension in, and forks and execs the server with standard output going to a log file, which it
 * then polls. The destructor stops the child and removes the folder. request writes a raw HTTP/1.1
 * request and reads until the server closes. parseReply then splits out the status, headers and
 * body, undoing chunked encoding.
 */
#include "tests/web/host_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/web/string_list.h"

namespace web::testing_support {
namespace {

namespace fs = std::filesystem;

// Turns a failed system call into an exception carrying errno's text, so it must run straight
// after the call while errno still holds that call's error.
void check(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads the host's standard output (a file) until it names its port.
int readPort(const fs::path& output, pid_t pid) {
  // Polls for up to 30 seconds, rereading the whole file each turn because the child keeps
  // appending to it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string marker = "listening on 127.0.0.1:";
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(output);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    const auto at = text.find(marker);
    // Waiting for the newline after the marker keeps a port number that is still being written
    // from being read short.
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      return std::atoi(text.c_str() + at + marker.size());
    // Once the child has exited (after a failed exec it leaves with 127), no port will ever come,
    // so reaping it here ends the wait early.
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      break;
    usleep(10 * 1000);
  }
  throw std::runtime_error("isapi-host did not start: " + text);
}

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

HttpReply parseReply(const std::string& raw) {
  HttpReply reply;
  const auto headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos)
    throw std::runtime_error("incomplete reply: " + raw);
  std::string head = raw.substr(0, headEnd);
  reply.body = raw.substr(headEnd + 4);
  std::size_t pos = head.find("\r\n");
  const std::string statusLine = head.substr(0, pos);
  // "HTTP/1.1 " is nine characters, so the three status digits follow it; the reason phrase starts
  // after the next space, at index 13.
  reply.status = std::atoi(statusLine.substr(9, 3).c_str());
  reply.reason = statusLine.size() > 13 ? statusLine.substr(13) : "";
  // Each turn takes the line after the previous CRLF. A line without a colon is skipped, and
  // blanks at the start of a value are dropped.
  while (pos != std::string::npos && pos < head.size()) {
    const std::size_t start = pos + 2;
    pos = head.find("\r\n", start);
    const std::string line = head.substr(start, pos == std::string::npos ? pos : pos - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
      value.erase(0, 1);
    reply.headers.emplace_back(line.substr(0, colon), value);
  }
  // A chunked body is a series of hex size lines, each followed by that many bytes and a CRLF,
  // with size 0 ending it; e.g. "5\r\nhello\r\n0\r\n\r\n" decodes to "hello".
  if (lower(reply.header("Transfer-Encoding")) == "chunked") {
    std::string decoded;
    std::size_t at = 0;
    while (true) {
      const auto lineEnd = reply.body.find("\r\n", at);
      const std::size_t size = std::stoul(reply.body.substr(at, lineEnd - at), nullptr, 16);
      if (size == 0)
        break;
      decoded += reply.body.substr(lineEnd + 2, size);
      at = lineEnd + 2 + size + 2;
    }
    reply.body = decoded;
  }
  return reply;
}

}  // namespace

std::string HttpReply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    // Header names are matched without regard to case, so "content-type" finds "Content-Type";
    // header() stops at the first match, headerValues collects all of them in order.
    if (SameFieldName(key, name))
      return value;
  }
  return {};
}

std::vector<std::string> HttpReply::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (SameFieldName(key, name))
      values.push_back(value);
  }
  return values;
}

HostProcess::HostProcess(std::vector<std::string> extraArgs,
                         std::map<std::string, std::string> environment) {
  // The pid plus a random number keeps apart the folders of parallel test processes and of several
  // hosts within one process.
  root_ = fs::temp_directory_path() /
          ("web_host_" + std::to_string(getpid()) + "_" + std::to_string(std::random_device()()));
  templates_ = root_ / "templates";
  fs::create_directories(root_ / "site");
  fs::create_directories(root_ / "ext");
  fs::create_directories(templates_);
  std::ofstream(root_ / "site" / "index.htm") << "<html>site</html>";
  // WEB_TEST_EXTENSION and ISAPI_HOST are macros given when compiling; the extension is copied
  // rather than linked so that each host has its own folder.
  fs::copy_file(WEB_TEST_EXTENSION, root_ / "ext" / "web_test_extension.so");
  environment["WEB_TEST_TEMPLATES"] = templates_.string();

  // Port 0 lets the server pick any free port, which is why readPort must learn the real one from
  // its output.
  std::vector<std::string> args{ISAPI_HOST,
                                "--listen",
                                "127.0.0.1",
                                "--port",
                                "0",
                                "--site",
                                (root_ / "site").string(),
                                "--extensions",
                                (root_ / "ext").string(),
                                "--access-log",
                                (root_ / "access.log").string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());

  const fs::path output = root_ / "stdout.log";
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(out >= 0, "open");
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // In the child, stdout goes to the log file and the environment entries are set before exec so
    // the server inherits them. _exit(127) on a failed exec keeps the child from running the
    // parent's exit handlers.
    dup2(out, STDOUT_FILENO);
    close(out);
    for (const auto& [name, value] : environment)
      setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out);
  try {
    port_ = readPort(output, pid_);
  } catch (...) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    fs::remove_all(root_);
    throw;
  }
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    // SIGTERM first, then up to 200 polls 50 ms apart (10 seconds in all), and SIGKILL only if the
    // child is still running after that.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      usleep(50 * 1000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  fs::remove_all(root_, ignored);
}

HttpReply HostProcess::request(const std::string& method, const std::string& path,
                               const std::map<std::string, std::string>& headers,
                               const std::string& body) const {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  check(fd >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    check(false, "connect");
  }
  // "Connection: close" makes the server end the connection after its reply, which is the end the
  // read loop below waits for.
  std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                     "\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers)
    text += name + ": " + value + "\r\n";
  // A POST always carries Content-Length, even when it is 0, so the server can tell that the body
  // is empty.
  if (!body.empty() || method == "POST")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may write only part of the text, so the loop resumes at the offset. MSG_NOSIGNAL turns
    // a connection closed by the server into an error return instead of SIGPIPE.
    const ssize_t count = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (count <= 0)
      break;
    sent += static_cast<std::size_t>(count);
  }
  std::string raw;
  char buffer[65536];
  while (true) {
    // Reads until the server closes or an error occurs; whatever arrived by then is parsed, and
    // parseReply throws if the header block never ended.
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0)
      break;
    raw.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return parseReply(raw);
}

HttpReply HostProcess::extension(const std::string& method, const std::string& pathAndQuery,
                                 const std::map<std::string, std::string>& headers,
                                 const std::string& body) const {
  return request(method, "/scripts/web_test_extension.so" + pathAndQuery, headers, body);
}

}  // namespace web::testing_support
