// Static files served by the real host over HTTP: types, validators, 304, folders, aliases,
// and every way out of the folder refused.
#include <gtest/gtest.h>

#include <thread>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

class StaticFilesTest : public HostFixture {
 protected:
  // A fatal failure in startHost makes gtest skip the test body.
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(startHost());
  }
};

TEST_F(StaticFilesTest, FilesCarryTheirContentTypeAndValidators) {
  struct Case {
    std::string target;
    std::string type;
    std::filesystem::path file;
  };
  // "/" serves index.htm, "/inside-link.txt" returns the content of notes.txt, "/images/" comes
  // from the alias folder, and .bin gets application/octet-stream.
  const Case cases[] = {
      {"/index.htm", "text/html", site / "index.htm"},
      {"/", "text/html", site / "index.htm"},
      {"/style.css", "text/css", site / "style.css"},
      {"/app.js", "application/javascript", site / "app.js"},
      {"/pic.jpg", "image/jpeg", site / "pic.jpg"},
      {"/notes.txt", "text/plain", site / "notes.txt"},
      {"/data.bin", "application/octet-stream", site / "data.bin"},
      {"/sub/page.html", "text/html", site / "sub" / "page.html"},
      {"/inside-link.txt", "text/plain", site / "notes.txt"},
      {"/images/chart.jpg", "image/jpeg", images / "chart.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = request(port, "GET", c.target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // header() yields an optional, so a missing header compares unequal and fails.
    EXPECT_EQ(reply->header("Content-Type"), c.type);
    EXPECT_EQ(reply->body, readFile(c.file));
    EXPECT_TRUE(reply->header("ETag"));
    EXPECT_TRUE(reply->header("Last-Modified"));
  }
}

TEST_F(StaticFilesTest, HeadAnswersTheHeadersWithoutTheBody) {
  // Two requests pipelined in one write on one connection.
  HttpConnection connection(port);
  ASSERT_TRUE(
      connection.send("HEAD /index.htm HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  // true keeps receive() from waiting for the 17 bytes Content-Length announces; any body bytes
  // sent would then spoil the next status line.
  const auto head = connection.receive(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("Content-Length"), "17");
  // The next answer follows at once: no body bytes came between.
  const auto get = connection.receive();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "notes");
}

TEST_F(StaticFilesTest, ValidatorsAnswer304OnlyWhenTheClientCopyIsCurrent) {
  const auto first = request(port, "GET", "/style.css");
  ASSERT_TRUE(first);
  const std::string etag = *first->header("ETag");
  const std::string modified = *first->header("Last-Modified");
  struct Case {
    std::string headers;
    int status;
  };
  // A tag in a list, a weak W/ tag and "*" all match; an If-Modified-Since equal to the file's
  // date gives 304, an older or unparsable one 200.
  const Case cases[] = {
      {"If-None-Match: " + etag + "\r\n", 304},
      {"If-None-Match: \"other\", " + etag + "\r\n", 304},
      {"If-None-Match: W/" + etag + "\r\n", 304},
      {"If-None-Match: *\r\n", 304},
      {"If-None-Match: \"other\"\r\n", 200},
      {"If-Modified-Since: " + modified + "\r\n", 304},
      {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 200},
      {"If-Modified-Since: not a date\r\n", 200},
      // If-None-Match decides when both are present.
      {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const auto reply = request(port, "GET", "/style.css", c.headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    // A 304 has no body, yet both answers must carry the same ETag.
    EXPECT_EQ(reply->body, c.status == 304 ? "" : readFile(site / "style.css"));
    EXPECT_EQ(reply->header("ETag"), etag);
  }
}

TEST_F(StaticFilesTest, ChangedAndNewFilesAreServedAtOnce) {
  // Reading the file before rewriting it makes the later GET show the change is seen while the
  // host keeps running.
  ASSERT_EQ(request(port, "GET", "/images/chart.jpg")->body, readFile(images / "chart.jpg"));
  const auto before = request(port, "GET", "/images/chart.jpg")->header("ETag");
  // The new text is longer than the old, so size changes along with content.
  writeFile(images / "chart.jpg", "a new chart, longer than the old one");
  const auto changed = request(port, "GET", "/images/chart.jpg");
  EXPECT_EQ(changed->body, "a new chart, longer than the old one");
  EXPECT_NE(changed->header("ETag"), before);

  writeFile(images / "fresh.jpg", "fresh");
  EXPECT_EQ(request(port, "GET", "/images/fresh.jpg")->body, "fresh");
  std::filesystem::remove(images / "fresh.jpg");
  // Once removed, the same path answers 404 at once.
  EXPECT_EQ(request(port, "GET", "/images/fresh.jpg")->status, 404);
}

TEST_F(StaticFilesTest, FoldersMissingFilesAndOtherMethods) {
  const auto folder = request(port, "GET", "/sub?x=1");
  ASSERT_TRUE(folder);
  // A folder without its slash redirects to the slash form and keeps the query.
  EXPECT_EQ(folder->status, 301);
  EXPECT_EQ(folder->header("Location"), "/sub/?x=1");
  EXPECT_EQ(request(port, "GET", "/sub/")->status, 404);  // no default document there
  EXPECT_EQ(request(port, "GET", "/missing.htm")->status, 404);
  const auto post = request(port, "POST", "/index.htm", "", "a=1");
  // Static files take only GET and HEAD, as Allow lists.
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->header("Allow"), "GET, HEAD");
}

TEST_F(StaticFilesTest, NoRequestReachesAFileOutsideTheFolder) {
  // Each target aims outside the site: raw and encoded "..", encoded slashes, climbing out of an
  // alias or the script prefix, links leading outside, NUL, broken escapes and an absolute-form
  // target.
  const std::string targets[] = {
      "/../outside/secret.txt",
      "/sub/../../outside/secret.txt",
      "/%2e%2e/outside/secret.txt",
      "/%2E%2E%2Foutside%2Fsecret.txt",
      "/sub/..%2f..%2foutside/secret.txt",
      "/.%2e/outside/secret.txt",
      "/images/../../outside/secret.txt",
      "/images/%2e%2e/%2e%2e/outside/secret.txt",
      "/escape/secret.txt",
      "/secret-link.txt",
      "/escape/",
      "/notes.txt%00.jpg",
      "/%00",
      "/%zz",
      "/notes.txt%",
      "/scripts/..%2f..%2foutside/secret.txt",
      "http://127.0.0.1/../outside/secret.txt",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const auto reply = request(port, "GET", target);
    ASSERT_TRUE(reply);
    // Either refusal will do; no body, not even an error page, may contain the secret file's text.
    EXPECT_TRUE(reply->status == 400 || reply->status == 404) << reply->status;
    EXPECT_EQ(reply->body.find("TOP-SECRET"), std::string::npos);
  }
  // A raw NUL byte in the request line is no request at all.
  HttpConnection connection(port);
  static const char kWithNul[] = "GET /notes.txt\0.jpg HTTP/1.1\r\nHost: x\r\n\r\n";
  // sizeof counts the final NUL, so subtracting one sends every byte including the embedded NUL,
  // which a plain C-string conversion would stop at.
  ASSERT_TRUE(connection.send(std::string(kWithNul, sizeof kWithNul - 1)));
  const auto reply = connection.receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
}

}  // namespace
}  // namespace hosttest
