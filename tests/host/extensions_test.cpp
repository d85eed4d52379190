// Extension libraries run by the real host: the control block, server variables and their
// buffer contract, what the extension sends (status, headers, body, redirect, errors), loading
// once, unknown libraries, and two script folders side by side.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

// Splits the reply body into lines and keys each by the text before its first '=' or '!'. The
// value keeps that sign, so "=GET" is a value that was read and "!1413" an error code. A later
// line with the same name replaces an earlier one. Every line must hold one of the signs:
// otherwise cut is npos and substr(npos) throws std::out_of_range.
std::map<std::string, std::string> parseLines(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto cut = line.find_first_of("=!");
    values[line.substr(0, cut)] = line.substr(cut);  // keeps "=" or "!" to tell them apart
  }
  return values;
}

// Starts the host with default options before each test; a failed start is a fatal failure in
// SetUp, so gtest skips the test body.
class ExtensionsTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(startHost());
  }
};

// The query reaches the extension with its escapes as sent ("%41", "+"), while path info is
// decoded ("a%20b" becomes "a b"). PATH_TRANSLATED joins the canonical site folder with that
// decoded path info. The lowercase "http_x_custom_thing" reads the same value as the uppercase
// name. A header that was not sent, and a name that is no variable, both read as error 1413.
TEST_F(ExtensionsTest, ControlBlockAndServerVariablesDescribeTheRequest) {
  const auto reply = request(port, "GET", extUrl + "/vars/a%20b?x=1&y=%41+z",
                             "Cookie: Corvane_bob=12345\r\n"
                             "User-Agent: test-agent/1.0\r\n"
                             "Referer: http://127.0.0.1/enquiry.htm\r\n"
                             "X-Custom-Thing: custom\r\n"
                             "Content-Type: text/plain\r\n");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  const auto v = parseLines(reply->body);
  const std::string script = "/scripts/host_test_extension.so";
  const std::map<std::string, std::string> expected = {
      {"method", "=GET"},
      {"query", "=x=1&y=%41+z"},
      {"pathinfo", "=/vars/a b"},
      {"contenttype", "=text/plain"},
      {"REQUEST_METHOD", "=GET"},
      {"QUERY_STRING", "=x=1&y=%41+z"},
      {"PATH_INFO", "=/vars/a b"},
      {"PATH_TRANSLATED", "=" + std::filesystem::canonical(site).string() + "/vars/a b"},
      {"URL", "=" + script + "/vars/a b"},
      {"SCRIPT_NAME", "=" + script},
      {"HTTP_HOST", "=127.0.0.1"},
      {"REMOTE_ADDR", "=127.0.0.1"},
      {"REMOTE_HOST", "=127.0.0.1"},
      {"HTTP_COOKIE", "=Corvane_bob=12345"},
      {"CONTENT_TYPE", "=text/plain"},
      {"CONTENT_LENGTH", "=0"},
      {"SERVER_PORT", "=" + std::to_string(port)},
      {"SERVER_NAME", "=127.0.0.1"},
      {"SERVER_PROTOCOL", "=HTTP/1.1"},
      {"HTTPS", "=off"},
      {"HTTP_USER_AGENT", "=test-agent/1.0"},
      {"HTTP_REFERER", "=http://127.0.0.1/enquiry.htm"},
      {"HTTP_X_CUSTOM_THING", "=custom"},
      {"http_x_custom_thing", "=custom"},
      {"HTTP_NOT_SENT", "!1413"},
      {"NOT_A_VARIABLE", "!1413"},
  };
  // A name absent from the reply compares as "<missing>", so the failure names it instead of at()
  // throwing.
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(v.count(name) ? v.at(name) : "<missing>", value) << name;
  }
}

// A standard variable whose header is absent reads as an empty value ("="), not as error 1413 like
// an unknown name.
TEST_F(ExtensionsTest, AbsentStandardHeadersReadEmpty) {
  const auto reply = request(port, "GET", extUrl + "/vars");
  const auto v = parseLines(reply->body);
  EXPECT_EQ(v.at("HTTP_COOKIE"), "=");
  EXPECT_EQ(v.at("HTTP_USER_AGENT"), "=");
  EXPECT_EQ(v.at("QUERY_STRING"), "=");
  EXPECT_EQ(v.at("CONTENT_TYPE"), "=");
}

// /contract asks three times and reports the result, the error code and the size. The value is
// 5000 bytes plus the NUL, so 5001: no buffer and a 5000-byte buffer both fail with 122 and report
// 5001, while a 5001-byte buffer succeeds and carries the value.
TEST_F(ExtensionsTest, ServerVariableBufferTooSmallAnswers122WithTheNeededSize) {
  const std::string agent(5000, 'u');
  const auto reply =
      request(port, "GET", extUrl + "/contract?HTTP_USER_AGENT", "User-Agent: " + agent + "\r\n");
  ASSERT_TRUE(reply);
  // no buffer | one byte short | exactly the size with the NUL
  EXPECT_EQ(reply->body, "0 122 5001|0 122 5001|1 5001 " + agent);
  const auto unknown = request(port, "GET", extUrl + "/contract?NO_SUCH_THING");
  EXPECT_EQ(unknown->body.substr(0, 7), "0 1413 ");
}

// Each case names the extension action, the status line and body the client must see, and the
// headers it must carry.
TEST_F(ExtensionsTest, WhatTheExtensionSendsIsWhatTheClientGets) {
  struct Case {
    std::string action;
    int status;
    std::string reason;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // An error after headers were sent keeps the 200 and the partial body. A status the host rejects
  // becomes 500 while the body still goes out.
  const Case cases[] = {
      {"/headers", 201, "Created", "created", {{"X-Test", "yes"}, {"Content-Length", "7"}}},
      {"/error", 500, "Internal Server Error", "", {{"Content-Length", "0"}}},
      {"/error-after-headers", 200, "OK", "partial", {{"Content-Type", "text/plain"}}},
      {"/success-empty", 200, "OK", "", {{"Content-Length", "0"}}},
      {"/bad-status", 500, "Internal Server Error", "odd", {}},
      {"/crlf-status", 500, "Boom", "boom", {}},
      {"/raw", 200, "OK", "no headers", {}},
      {"/unknown-action", 500, "Internal Server Error", "", {}},
  };
  // No action may let an X-Injected header reach the client.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const auto reply = request(port, "GET", extUrl + c.action);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->reason, c.reason);
    EXPECT_EQ(reply->body, c.body);
    for (const auto& [name, value] : c.headers) {
      EXPECT_EQ(reply->header(name), value) << name;
    }
    EXPECT_FALSE(reply->header("X-Injected"));
  }
}

// Location carries the URL unchanged, while the short page escapes "&" as "&amp;" in its link.
TEST_F(ExtensionsTest, RedirectAnswers302WithLocationAndAShortPage) {
  const auto reply = request(port, "GET", extUrl + "/redirect");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(reply->header("Location"), "http://example.invalid/target?a=1&b=2");
  EXPECT_NE(reply->body.find("href=\"http://example.invalid/target?a=1&amp;b=2\""),
            std::string::npos);
}

// 3000 bytes cycling a to z. The extension echoes the body, then the total length and its read
// counts.
TEST_F(ExtensionsTest, RequestBodyArrivesWholeInTheControlBlock) {
  std::string body;
  for (int i = 0; i < 3000; ++i) {
    body.push_back(static_cast<char>('a' + i % 26));
  }
  const auto reply = request(port, "POST", extUrl + "/body",
                             "Content-Type: application/x-www-form-urlencoded\r\n", body);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, body + "|total=3000|read=1,0");

  // A chunked body is read whole too, and its length reported.
  HttpConnection connection(port);
  // Chunks of 5 and 6 bytes give total=11. The suffix matches the one for a length-framed body.
  ASSERT_TRUE(connection.send("POST " + extUrl +
                              "/body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
  const auto chunked = connection.receive();
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->body, "hello world|total=11|read=1,0");
}

// 3 MiB + 17 = 3,145,745 bytes. Every 4099th byte is checked against 'a' + i % 26: for example, i
// = 4099 gives 4099 % 26 = 17, so 'r'.
TEST_F(ExtensionsTest, LargeResponsesArriveComplete) {
  const std::size_t size = 3 * 1024 * 1024 + 17;
  const auto reply = request(port, "GET", extUrl + "/big?" + std::to_string(size));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->body.size(), size);
  for (std::size_t i = 0; i < size; i += 4099) {
    ASSERT_EQ(reply->body[i], static_cast<char>('a' + i % 26)) << i;
  }
}

// After five calls, stats still begins "loads=1". A missing library, the bare folder and "." all
// give 404. A file that exists but is no library gives 500.
TEST_F(ExtensionsTest, LibraryIsLoadedOnceAndUnknownLibrariesAnswer404) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(request(port, "GET", extUrl + "/vars")->status, 200);
  }
  EXPECT_EQ(request(port, "GET", extUrl + "/stats")->body.substr(0, 7), "loads=1");
  struct Case {
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"/scripts/nope.so/logon", 404},
      {"/scripts/", 404},
      {"/scripts/./logon", 404},
      {"/scripts/not-a-library.so/logon", 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(port, "GET", c.target)->status, c.status) << c.target;
  }
  // Without path info the library still runs (and finds no action).
  EXPECT_EQ(request(port, "GET", extUrl)->status, 500);
}

// Uses HostFixture directly because it needs its own --scripts options instead of ExtensionsTest's
// default start. The library is copied into a second folder, and each URL prefix maps to one
// folder. /whoami answers the path of the file that was loaded.
TEST_F(HostFixture, TwoScriptFoldersLoadTheirOwnLibrarySideBySide) {
  const auto other = dir / "ext-1.1.0.0";
  std::filesystem::create_directory(other);
  std::filesystem::copy_file(ext / "host_test_extension.so", other / "host_test_extension.so");
  ASSERT_NO_FATAL_FAILURE(startHost({"--scripts", "/scripts/=" + ext.string(), "--scripts",
                                     "/scripts-1.1.0.0/=" + other.string()}));
  const auto a = request(port, "GET", "/scripts/host_test_extension.so/whoami");
  const auto b = request(port, "GET", "/scripts-1.1.0.0/host_test_extension.so/whoami");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, (ext / "host_test_extension.so").string());
  EXPECT_EQ(b->body, (other / "host_test_extension.so").string());
  // Each copy keeps its own state: each was loaded once.
  EXPECT_EQ(request(port, "GET", "/scripts/host_test_extension.so/stats")->body.substr(0, 7),
            "loads=1");
  EXPECT_EQ(
      request(port, "GET", "/scripts-1.1.0.0/host_test_extension.so/stats")->body.substr(0, 7),
      "loads=1");
  // SCRIPT_NAME follows the prefix the request came through.
  const auto vars = request(port, "GET", "/scripts-1.1.0.0/host_test_extension.so/vars");
  EXPECT_NE(vars->body.find("SCRIPT_NAME=/scripts-1.1.0.0/host_test_extension.so\n"),
            std::string::npos);
}

}  // namespace
}  // namespace hosttest
