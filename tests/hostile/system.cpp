/*
 * Starts a demo results server and isapi-host with both extensions in one temporary folder, and
 * gives tests a raw loopback HTTP client and readers for the pages it returns. The constructor
 * starts the results server first, because its port goes into the gateway configuration. It then
 * starts the host, learns the host's port, and writes Corvane7.dat last. get, post, postForm and
 * logon all send their requests through SendRaw to the host's port.
 */
#include "tests/hostile/system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace hostile {

// A failed connect returns the empty Reply, with status 0.
Reply SendRaw(std::uint16_t port, const std::string& raw) {
  Reply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The 30-second send and receive limits keep a server that hangs from stalling the test forever;
  // when a limit expires, the loops below simply end.
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  // The server may answer and close before it has read everything (a refused size); what it
  // does not read is simply not sent.
  std::size_t sent = 0;
  while (sent < raw.size()) {
    // MSG_NOSIGNAL makes a send to a peer that has already closed return an error rather than
    // raise SIGPIPE, so the loop stops instead of killing the test.
    const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // The write side is shut down first, so the server sees the end of the request; the reply is
  // then read until the server closes.
  std::string text;
  char chunk[16384];
  ssize_t got;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  const std::size_t split = text.find("\r\n\r\n");
  // Twelve bytes ensure a status code can be read at offset 9: in "HTTP/1.1 200 OK", offset 9 is
  // the '2'. A reply without a blank line after its head also counts as no reply.
  if (text.size() < 12 || text.compare(0, 5, "HTTP/") != 0 || split == std::string::npos)
    return reply;
  reply.status = std::atoi(text.c_str() + 9);
  reply.head = text.substr(0, split);
  reply.body = text.substr(split + 4);
  return reply;
}

std::string EncodeForm(const Form& form) {
  std::string body;
  for (const auto& [name, value] : form)
    body += (body.empty() ? "" : "&") + PercentEncode(name) + "=" + PercentEncode(value);
  return body;
}

std::string HtmlUnescape(std::string text) {
  // "&amp;" comes last, so "&amp;lt;" becomes the text "&lt;" and not "<". Moving past each
  // replacement keeps a pass from reading its own output again.
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                          {"&quot;", "\""}, {"&#39;", "'"},
                                                          {"&#x27;", "'"},  {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
      text.replace(at, std::strlen(from), to);
      at += std::strlen(to);
    }
  }
  return text;
}

std::string FieldValue(const std::string& page, const std::string& name) {
  const std::string key = "name=\"" + name + "\" value=\"";
  const std::size_t at = page.find(key);
  if (at == std::string::npos)
    return std::string();
  const std::size_t from = at + key.size();
  // If no closing quote follows, the value runs to the end of the page.
  return HtmlUnescape(page.substr(from, page.find('"', from) - from));
}

System::System(const std::string& extraConfig) {
  const fs::path dir = folder_.path();
  fs::copy(SITE_FOLDER, dir / "site", fs::copy_options::recursive);
  for (const char* sub : {"scripts", "images", "register"})
    fs::create_directories(dir / sub);
  gateway_test::WriteText(dir / "secret.txt", "outside the site\n");
  gateway_test::WriteText(dir / "secret.jpg", "outside the image folder\n");
  gateway_test::WriteText(dir / "images" / "keep.jpg", "an image\n");

  const std::string database = (dir / "demo.db").string();
  // The low password-hashing cost keeps the demo database quick to make.
  gateway_test::Program init(RESULTS_SERVER_PROGRAM, {"--init-demo", database, "--pwhash-ops", "1",
                                                      "--pwhash-mem", "8192"});
  if (init.wait() != 0)
    throw std::runtime_error("demo database not made");
  server_ = std::make_unique<gateway_test::Program>(
      RESULTS_SERVER_PROGRAM, std::vector<std::string>{"--database", database, "--port", "0"});
  const std::string line = server_->readLine();
  const std::size_t at = line.find(" port ");
  if (at == std::string::npos)
    throw std::runtime_error("results-server did not start: " + line);
  // The port is the rest of the server's first line after " port ".
  const std::string serverPort = line.substr(at + 6);

  std::string config = extraConfig;
  // 13 is the length of "{SERVER_PORT}"; each placeholder is replaced in turn until none are left.
  for (std::size_t at; (at = config.find("{SERVER_PORT}")) != std::string::npos;)
    config.replace(at, 13, serverPort);
  fs::copy_file(CORVANE7_LIBRARY, dir / "scripts" / "Corvane7.so");
  fs::copy_file(PLOTSERVES_LIBRARY, dir / "scripts" / "Plotserves.so");
  // The defaults follow extraConfig, so the caller's lines are read first.
  config += "templates=" + (dir / "site" / "templates").string() + "/\r\n" +
            "logfile=" + (dir / "corvane.log.htm").string() + "\r\n" +
            "secureusers=" + (dir / "register").string() + "\r\n" +
            "protocol=http\r\nwebserver=.\r\nscripts=.\r\ncorvaneroot=\r\n" +
            "commsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" + serverPort + "\r\n";
  ::setenv("PLOTSERVE_IMAGE_FOLDER", ((dir / "images").string() + "/").c_str(), 1);
  // Once the host unloads the chart library, the font caches of Cairo and fontconfig that it
  // brought in are out of the leak checker's sight and would be reported, at length, as the
  // host's leaks; the chart's own tests check its memory. Only the host gets this setting.
  const char* asanOptions = std::getenv("ASAN_OPTIONS");
  // ASAN_OPTIONS is changed only while the host is started, and is then set back, or unset if it
  // was absent, so that later child programs still check for leaks.
  const std::string previousOptions = asanOptions != nullptr ? asanOptions : "";
  ::setenv("ASAN_OPTIONS",
           ((previousOptions.empty() ? "" : previousOptions + ":") + "detect_leaks=0").c_str(), 1);
  host_ = std::make_unique<gateway_test::Program>(
      ISAPI_HOST_PROGRAM,
      std::vector<std::string>{"--port", "0", "--site", (dir / "site").string(), "--extensions",
                               (dir / "scripts").string(), "--alias",
                               "/images/=" + (dir / "images").string(), "--access-log",
                               (dir / "access.log").string()});
  if (asanOptions != nullptr)
    ::setenv("ASAN_OPTIONS", previousOptions.c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
  const std::string hostLine = host_->readLine();
  if (hostLine.find("listening") == std::string::npos)
    throw std::runtime_error("isapi-host did not start: " + hostLine);
  // The host's port is whatever follows the last ':' of its "listening" line.
  port_ = static_cast<std::uint16_t>(std::stoi(hostLine.substr(hostLine.rfind(':') + 1)));
  // The host's port is known only now, so the configuration file is written at this point, before
  // any request reaches the gateway.
  for (std::size_t at; (at = config.find("{HOST_PORT}")) != std::string::npos;)
    config.replace(at, 11, std::to_string(port_));
  gateway_test::WriteText(dir / "scripts" / "Corvane7.dat", config);
}

System::~System() {
  // The host is stopped first, the reverse of the order in which the programs started.
  host_.reset();
  server_.reset();
}

Reply System::get(const std::string& target) const {
  return SendRaw(port_, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                            "\r\nConnection: close\r\n\r\n");
}

Reply System::post(const std::string& target, const std::string& body) const {
  return SendRaw(port_, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                            "\r\nConnection: close\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

Reply System::postForm(const std::string& action, const Form& form) const {
  return post("/scripts/Corvane7.so/" + action, EncodeForm(form));
}

std::pair<std::string, std::string> System::logon() const {
  // The demo clinician's fixed credentials are used; if a field is missing from the page, that
  // half of the pair comes back empty.
  const Reply page = postForm("logon", {{"UName", "clinician"}, {"PWORD", "Clinician-2024"}});
  return {FieldValue(page.body, "SESSIONID"), FieldValue(page.body, "ACCESS")};
}

bool System::alive() const {
  const Reply page = get("/corvanelogon.htm");
  // The test reads the logon page as a static file and looks for its UName field.
  return page.status == 200 && page.contains("UName");
}

}  // namespace hostile
