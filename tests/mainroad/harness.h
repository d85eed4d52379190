// The whole main road for tests: a demo results server and isapi-host serving the site with
// Corvane7.so, each on a free loopback port; an HTTP client that posts forms on new
// connections; and readers for the hidden fields of the pages that come back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/program.h"
#include "tests/net/loopback_listener.h"
#include "tests/support/percent_encoding.h"

namespace mainroad {

namespace fs = std::filesystem;
using gateway_test::Program;
using gateway_test::ReadText;
using gateway_test::TempFolder;
using gateway_test::WriteText;

constexpr const char* kUser = "clinician";
constexpr const char* kPassword = "Clinician-2024";
constexpr const char* kAdmin = "labadmin";
constexpr const char* kAdminPassword = "LabAdmin-2024";

using Form = std::vector<std::pair<std::string, std::string>>;

inline std::string EncodeForm(const Form& form) {
  std::string body;
  for (const auto& [name, value] : form)
    body += (body.empty() ? "" : "&") + test_support::FormEncode(name) + "=" +
            test_support::FormEncode(value);
  return body;
}

struct Answer {
  int status = 0;
  std::string head;
  std::string body;

  // The value of header `name` (matched without regard to case); empty when absent.
  std::string header(const std::string& name) const {
    const std::regex line("(^|\r\n)" + name + ":[ \t]*([^\r\n]*)", std::regex::icase);
    std::smatch match;
    return std::regex_search(head, match, line) ? match[2].str() : std::string();
  }
};

// One request on a new connection ("Connection: close"), the answer read to its end.
inline Answer Request(int port, const std::string& method, const std::string& target,
                      const std::string& body = "", const std::string& extraHeaders = "",
                      const std::string& host = "127.0.0.1") {
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host +
                        "\r\nConnection: close\r\n" + extraHeaders;
  if (method == "POST")
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  testing_support::SendAll(fd, request);
  std::string text;
  char chunk[16384];
  ssize_t got;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
    text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  const std::size_t split = text.find("\r\n\r\n");
  if (split == std::string::npos || text.size() < 12)
    return answer;
  answer.status = std::stoi(text.substr(9, 3));
  answer.head = text.substr(0, split);
  answer.body = text.substr(split + 4);
  return answer;
}

inline std::string HtmlUnescape(std::string text) {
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

// Every value of the form fields named `name` in a page, in page order.
inline std::vector<std::string> FieldValues(const std::string& page, const std::string& name) {
  const std::regex field("name\\s*=\\s*\"" + name + "\"\\s*value\\s*=\\s*\"([^\"]*)\"",
                         std::regex::icase);
  std::vector<std::string> values;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), field);
       it != std::sregex_iterator(); ++it)
    values.push_back(HtmlUnescape((*it)[1].str()));
  return values;
}

// The first value of field `name` in a page; empty when the page has none.
inline std::string FieldValue(const std::string& page, const std::string& name) {
  const std::vector<std::string> values = FieldValues(page, name);
  return values.empty() ? std::string() : values.front();
}

// The name and value pairs of every input of an HTML fragment that has both, as a browser posts
// them: submit buttons are left out (the one pressed is added by the caller).
inline Form Inputs(const std::string& html) {
  static const std::regex input(R"re(<input([^>]*?)name\s*=\s*"([^"]*)"\s*value\s*=\s*"([^"]*)")re",
                                std::regex::icase);
  static const std::regex submit(R"re(type\s*=\s*"submit")re", std::regex::icase);
  Form fields;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input);
       it != std::sregex_iterator(); ++it) {
    if (!std::regex_search((*it)[1].str(), submit))
      fields.emplace_back((*it)[2].str(), HtmlUnescape((*it)[3].str()));
  }
  return fields;
}

// The text between the first `open` at or after `from` and the next `close`.
inline std::string Between(const std::string& text, const std::string& open,
                           const std::string& close, std::size_t from = 0) {
  const std::size_t begin = text.find(open, from);
  if (begin == std::string::npos)
    return std::string();
  const std::size_t end = text.find(close, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// How many times `text` occurs in `page`.
inline int Occurrences(const std::string& page, const std::string& text) {
  int count = 0;
  for (std::size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
    ++count;
  return count;
}

// Session stamps as the pages carry them: fresh, expired (made twenty minutes ago), altered
// (one digit changed, so the check number no longer matches) and malformed.
inline std::string FreshStamp() {
  return ::NewMessageID();
}
inline std::string ExpiredStamp() {
  rtl::ManualClock clock(rtl::Now() - 20.0 / (24 * 60));
  clock.install();
  return ::NewMessageID();
}
inline std::string AlteredStamp() {
  std::string stamp = FreshStamp();
  char& last = stamp.back();
  last = last == '9' ? '0' : static_cast<char>(last + 1);
  return stamp;
}
inline std::string MalformedStamp() {
  return "not a stamp";
}

// A demo results server for a whole test program, on a free port; it writes its public key to
// publicKeyFile() for the gateway's "accesskeyfile" setting. `prepare`, when given, changes the
// demo database file before the server opens it (a test's own fixture records).
class ResultsServer {
 public:
  explicit ResultsServer(const std::function<void(const std::string& database)>& prepare = {}) {
    const std::string database = (folder_.path() / "demo.db").string();
    Program init(RESULTS_SERVER_PROGRAM,
                 {"--init-demo", database, "--pwhash-ops", "1", "--pwhash-mem", "8192"});
    if (init.wait() != 0)
      throw std::runtime_error("demo database not made");
    if (prepare)
      prepare(database);
    program_ = std::make_unique<Program>(
        RESULTS_SERVER_PROGRAM, std::vector<std::string>{"--database", database, "--port", "0",
                                                         "--public-key", publicKeyFile().string()});
    const std::string line = program_->readLine();
    const std::size_t at = line.find(" port ");
    if (at == std::string::npos)
      throw std::runtime_error("results-server did not start: " + line);
    port_ = std::stoi(line.substr(at + 6));
  }
  int port() const { return port_; }
  fs::path publicKeyFile() const { return folder_.path() / "access.pub"; }

 private:
  TempFolder folder_;
  std::unique_ptr<Program> program_;
  int port_ = 0;
};

// isapi-host serving the site with a copy of Corvane7.so whose configuration is the base below
// with `extraConfig` in front (its lines win). `templates` replaces the site's templates.
class Gateway {
 public:
  explicit Gateway(int serverPort, const std::string& extraConfig = "",
                   const fs::path& templates = fs::path(SITE_FOLDER) / "templates") {
    const fs::path scripts = folder_.path() / "scripts";
    fs::create_directories(scripts);
    fs::copy_file(CORVANE7_LIBRARY, scripts / "Corvane7.so");
    WriteText(scripts / "Corvane7.dat",
              extraConfig + "templates=" + templates.string() + "/\r\n" +
                  "logfile=" + (folder_.path() / "corvane.log.htm").string() + "\r\n" +
                  "secureusers=" + (folder_.path() / "register").string() + "\r\n" +
                  "protocol=http\r\nwebserver=.\r\nscripts=.\r\ncorvaneroot=\r\n" +
                  "commsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" +
                  std::to_string(serverPort) + "\r\n");
    host_ = std::make_unique<Program>(
        ISAPI_HOST_PROGRAM,
        std::vector<std::string>{"--port", "0", "--site", SITE_FOLDER, "--extensions",
                                 scripts.string(), "--access-log",
                                 (folder_.path() / "access.log").string()});
    const std::string line = host_->readLine();
    if (line.find("listening") == std::string::npos)
      throw std::runtime_error("isapi-host did not start: " + line);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }

  int port() const { return port_; }
  // The address a redirect to a page of the site carries (webserver "." becomes the Host
  // header of the first logon).
  std::string site(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + page;
  }

  Answer post(const std::string& action, const Form& form, const std::string& headers = "",
              const std::string& host = "") const {
    return Request(port_, "POST", "/scripts/Corvane7.so/" + action, EncodeForm(form), headers,
                   host.empty() ? "127.0.0.1:" + std::to_string(port_) : host);
  }

  // The gateway's in-memory log as the operator's page shows it.
  std::string log() const { return Request(port_, "GET", "/scripts/Corvane7.so/showerrors").body; }
  // Sets the debug level through the operator's page.
  void setDebugLevel(int level) const {
    Request(port_, "GET", "/scripts/Corvane7.so/setlog?debuglevel=" + std::to_string(level));
  }

  // Logs on as `user` and answers the enquiry page.
  Answer logon(const std::string& user = kUser, const std::string& password = kPassword) const {
    return post("logon", {{"UName", user}, {"PWORD", password}});
  }

  // The access token of a fresh logon of the demo clinician.
  // (A hidden field of the site's pages, or what a test template shows.)
  std::string access() const {
    const std::string page = logon().body;
    const std::string field = FieldValue(page, "ACCESS");
    if (!field.empty())
      return field;
    const std::size_t at = page.find("[[ACCESS=");
    if (at == std::string::npos)
      return std::string();
    return HtmlUnescape(page.substr(at + 9, page.find("]]", at) - at - 9));
  }

 private:
  TempFolder folder_;
  std::unique_ptr<Program> host_;
  int port_ = 0;
};

// Stands between the gateway and the results server and records every request frame as its
// fields (identifier, type name, count text, data fields). `answer` may replace the server's
// reply to a request (an empty text closes the connection without a reply); otherwise the
// request goes on to the real server.
class Tap {
 public:
  using Answerer = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

  explicit Tap(int upstreamPort, Answerer answer = {})
      : upstream_(upstreamPort),
        answer_(std::move(answer)),
        listener_([this](int fd) { serve(fd); }) {}

  int port() const { return listener_.port(); }

  std::vector<std::vector<std::string>> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // The type names of the requests seen, in order.
  std::vector<std::string> types() const {
    std::vector<std::string> names;
    for (const auto& frame : frames())
      names.push_back(frame.size() > 1 ? frame[1] : "");
    return names;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    frames_.clear();
  }

  // A reply frame of the given cells.
  static std::string Reply(const std::vector<std::string>& cells) {
    std::string text(1, talvenorchat::kSTX);
    for (std::size_t i = 0; i < cells.size(); ++i)
      text += (i == 0 ? "" : std::string(1, talvenorchat::kFS)) + cells[i];
    return text + talvenorchat::kETX;
  }

 private:
  void serve(int fd) {
    const std::string request = testing_support::ReadUntil(fd, talvenorchat::kETX);
    std::vector<std::string> fields{""};
    for (const char ch : request) {
      if (ch == talvenorchat::kFS)
        fields.emplace_back();
      else if (ch != talvenorchat::kSTX && ch != talvenorchat::kETX)
        fields.back().push_back(ch);
    }
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(fields);
    }
    if (answer_) {
      if (const std::optional<std::string> reply = answer_(fields)) {
        testing_support::SendAll(fd, *reply);
        return;
      }
    }
    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(upstream_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(up, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      testing_support::SendAll(up, request);
      testing_support::SendAll(fd, testing_support::ReadUntil(up, talvenorchat::kETX));
    }
    ::close(up);
  }

  int upstream_;
  Answerer answer_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> frames_;
  testing_support::LoopbackListener listener_;
};

}  // namespace mainroad
