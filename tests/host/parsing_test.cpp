// The host's own text parsing: routes from request targets, what an extension hands over as
// status and headers, HTTP dates and the command line.
#include <gtest/gtest.h>

#include "host/ecb_bridge.h"
#include "host/http_date.h"
#include "host/options.h"
#include "host/url_path.h"

namespace host {
namespace {

TEST(RouteTest, TargetsMapToTheLongestMatchingFolder) {
  // Site folder, extension prefixes with their folders, then alias prefixes with theirs.
  const RouteTable table{"/srv/site",
                         {{"/scripts/", "/srv/ext"}, {"/scripts-1.1.0.0/", "/srv/ext-old"}},
                         {{"/images/", "/srv/img"}, {"/images/big/", "/srv/big"}}};
  using K = Route::Kind;
  struct Case {
    std::string target;
    K kind;
    std::string folder, relative, library, pathInfo, scriptName, query, decoded;
  };
  // "/images/big/c.jpg" picks /srv/big over /srv/img, the longer match, while "/imagesx/c.jpg"
  // matches no alias and falls to the site. Escapes are decoded in the path but left as sent in
  // the query, and "+" stays literal. Under an extension prefix the first segment is the library,
  // the rest is decoded path info (%2F becomes "/", %7e "~"), and scriptName is prefix plus
  // library.
  const Case cases[] = {
      {"/index.htm", K::Static, "/srv/site", "index.htm", "", "", "", "", "/index.htm"},
      {"/", K::Static, "/srv/site", "", "", "", "", "", "/"},
      {"/a%20b.htm?x=%20", K::Static, "/srv/site", "a b.htm", "", "", "", "x=%20", "/a b.htm"},
      {"/a+b.htm", K::Static, "/srv/site", "a+b.htm", "", "", "", "", "/a+b.htm"},
      {"/images/c.jpg", K::Static, "/srv/img", "c.jpg", "", "", "", "", "/images/c.jpg"},
      {"/images/big/c.jpg", K::Static, "/srv/big", "c.jpg", "", "", "", "", "/images/big/c.jpg"},
      {"/imagesx/c.jpg", K::Static, "/srv/site", "imagesx/c.jpg", "", "", "", "", ""},
      {"/scripts/Corvane7.so/logon?a=1&b=%41", K::Extension, "/srv/ext", "", "Corvane7.so",
       "/logon", "/scripts/Corvane7.so", "a=1&b=%41", "/scripts/Corvane7.so/logon"},
      {"/scripts/Corvane7.so", K::Extension, "/srv/ext", "", "Corvane7.so", "",
       "/scripts/Corvane7.so", "", ""},
      {"/scripts/Corvane7.so/a%2Fb/%7e", K::Extension, "/srv/ext", "", "Corvane7.so", "/a/b/~",
       "/scripts/Corvane7.so", "", ""},
      {"/scripts-1.1.0.0/Corvane7.so/x", K::Extension, "/srv/ext-old", "", "Corvane7.so", "/x",
       "/scripts-1.1.0.0/Corvane7.so", "", ""},
      {"/scripts/", K::NotFound, "/srv/ext", "", "", "", "", "", ""},
      {"/scripts//x", K::NotFound, "/srv/ext", "", "", "", "", "", ""},
      {"/scripts/../x", K::BadRequest, "", "", "", "", "", "", ""},
      {"/scripts/%2e%2e/x", K::BadRequest, "", "", "", "", "", "", ""},
      {"/a/..", K::BadRequest, "", "", "", "", "", "", ""},
      {"/..%2F", K::BadRequest, "", "", "", "", "", "", ""},
      {"/a%00b", K::BadRequest, "", "", "", "", "", "", ""},
      {"/a%0", K::BadRequest, "", "", "", "", "", "", ""},
      {"/a%g0", K::BadRequest, "", "", "", "", "", "", ""},
      {"*", K::BadRequest, "", "", "", "", "", "", ""},
      {"http://x/a", K::BadRequest, "", "", "", "", "", "", ""},
      {"", K::BadRequest, "", "", "", "", "", "", ""},
  };
  // "..", raw or encoded, NUL, broken escapes and targets not starting with "/" must be
  // BadRequest; a prefix with no library or an empty segment is NotFound yet still names its
  // folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Route route = resolveRoute(c.target, table);
    EXPECT_EQ(route.kind, c.kind);
    // BadRequest routes are checked by kind alone.
    if (c.kind == K::BadRequest) {
      continue;
    }
    EXPECT_EQ(route.folder, c.folder);
    EXPECT_EQ(route.relative, c.relative);
    EXPECT_EQ(route.library, c.library);
    EXPECT_EQ(route.pathInfo, c.pathInfo);
    EXPECT_EQ(route.scriptName, c.scriptName);
    EXPECT_EQ(route.query, c.query);
    // An empty decoded value in a case means unchecked, not empty.
    if (!c.decoded.empty()) {
      EXPECT_EQ(route.decodedPath, c.decoded);
    }
  }
}

TEST(ExtensionOutputTest, StatusTextsAreReadOrRefused) {
  struct Case {
    std::string text;
    bool ok;
    unsigned status;
    std::string reason;
  };
  // Surrounding spaces are trimmed, a line break ends the reason so the text behind it is dropped,
  // a tab stays and a trailing control byte goes; "hello", four digits, codes below 100 or above
  // 599 and empty text are refused.
  const Case cases[] = {
      {"200 OK", true, 200, "OK"},
      {"302", true, 302, ""},
      {" 404 Not Found ", true, 404, "Not Found"},
      {"500 'x' is not a valid integer value", true, 500, "'x' is not a valid integer value"},
      {"500 Boom\r\nSet-Cookie: a=b", true, 500, "Boom"},
      {"500 A\tB\x01", true, 500, "A\tB"},
      {"hello", false, 0, ""},
      {"2000 OK", false, 0, ""},
      {"099 Low", false, 0, ""},
      {"600 High", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned status = 0;
    std::string reason;
    ASSERT_EQ(parseStatusText(c.text, status, reason), c.ok);
    if (c.ok) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(reason, c.reason);
    }
  }
}

TEST(ExtensionOutputTest, HeaderBlocksKeepHeadersAndDropAnythingElse) {
  // Lines without a colon, with a space in the name or an empty name are dropped; a bare LF also
  // ends a line; CR and control bytes inside a value vanish ("a\x01\rb" gives "ab"); trailing
  // spaces are trimmed; an empty value is kept; the first empty line ends the block, so
  // X-After-End is ignored.
  const HeaderList headers = parseHeaderBlock(
      "Content-Type: text/html\r\n"
      "Set-Cookie: a=1; path=/; \r\n"
      "Set-Cookie: b=2\r\n"
      "no colon here\r\n"
      "Bad Name: x\r\n"
      ": empty name\r\n"
      "X-Bare-Lf: yes\n"
      "X-Ctl: a\x01\rb\r\n"
      "Content:\r\n"
      "\r\n"
      "X-After-End: no\r\n");
  const HeaderList expected = {{"Content-Type", "text/html"},
                               {"Set-Cookie", "a=1; path=/;"},
                               {"Set-Cookie", "b=2"},
                               {"X-Bare-Lf", "yes"},
                               {"X-Ctl", "ab"},
                               {"Content", ""}};
  // The list comparison covers order, so both Set-Cookie lines must stay in their sent order.
  EXPECT_EQ(headers, expected);
}

TEST(HttpDateTest, AllThreeFormsAreReadAndOthersRefused) {
  // The same instant in the three HTTP date forms: comma form with four-digit year, full weekday
  // with two-digit year, and the asctime layout with a space-padded day.
  const std::time_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(formatHttpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), t);
  // A zone other than GMT, trailing parameters, day 32 and an unknown month must all be refused.
  for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 CET",
                          "Sun, 06 Nov 1994 08:49:37 GMT; length=12",
                          "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Foo 1994 08:49:37 GMT"}) {
    EXPECT_FALSE(parseHttpDate(bad)) << bad;
  }
  // The log form is day/month/year:time with a numeric zone, +0000 for this UTC time.
  EXPECT_EQ(formatLogTime(t), "06/Nov/1994:08:49:37 +0000");
}

TEST(OptionsTest, DefaultsAndEveryOptionSpelling) {
  // "--extensions=e" is the name=value spelling; one extensions folder becomes a single
  // "/scripts/" prefix.
  auto parsed = parseOptions({"--site", "s", "--extensions=e"});
  ASSERT_TRUE(parsed.options);
  const HostOptions& d = *parsed.options;
  EXPECT_EQ(d.listenAddress, "127.0.0.1");
  EXPECT_EQ(d.port, 8080);
  EXPECT_EQ(d.workers, 16u);
  EXPECT_EQ(d.maxRequestLine, 8192u);
  EXPECT_EQ(d.maxHeaders, 65536u);
  EXPECT_EQ(d.maxBody, 1048576u);
  // 64 MiB, 67108864 bytes.
  EXPECT_EQ(d.bodyMemory, 64u * 1024 * 1024);
  EXPECT_EQ(d.accessLog, "-");
  EXPECT_EQ(d.headerTimeoutMs, 10000u);
  EXPECT_EQ(d.bodyTimeoutMs, 10000u);
  EXPECT_EQ(d.minBodyRate, 1024u);
  EXPECT_EQ(d.maxConnectionsPerAddress, 256u);
  EXPECT_EQ(d.drainTimeoutMs, 20000u);
  ASSERT_EQ(d.scripts.size(), 1u);
  EXPECT_EQ(d.scripts[0].urlPrefix, "/scripts/");
  EXPECT_EQ(d.scripts[0].folder, "e");

  // "scripts=a" and "/images" are normalised to "/scripts/" and "/images/" by adding the missing
  // slashes.
  parsed = parseOptions({"--site",
                         "s",
                         "--scripts",
                         "scripts=a",
                         "--scripts",
                         "/old/=b",
                         "--alias",
                         "/images=c",
                         "--port",
                         "0",
                         "--workers",
                         "3",
                         "--max-body",
                         "10",
                         "--listen",
                         "0.0.0.0",
                         "--access-log",
                         "log.txt",
                         "--io-threads",
                         "2",
                         "--body-memory",
                         "5000",
                         "--header-timeout=1500",
                         "--body-timeout",
                         "2500",
                         "--min-body-rate",
                         "0",
                         "--max-connections-per-address",
                         "7",
                         "--drain-timeout",
                         "900"});
  ASSERT_TRUE(parsed.options) << parsed.message;
  const HostOptions& o = *parsed.options;
  ASSERT_EQ(o.scripts.size(), 2u);
  EXPECT_EQ(o.scripts[0].urlPrefix, "/scripts/");
  EXPECT_EQ(o.scripts[1].urlPrefix, "/old/");
  EXPECT_EQ(o.aliases[0].urlPrefix, "/images/");
  EXPECT_EQ(o.aliases[0].folder, "c");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.workers, 3u);
  EXPECT_EQ(o.maxBody, 10u);
  EXPECT_EQ(o.bodyMemory, 5000u);
  EXPECT_EQ(o.ioThreads, 2u);
  EXPECT_EQ(o.accessLog, "log.txt");
  EXPECT_EQ(o.headerTimeoutMs, 1500u);
  EXPECT_EQ(o.bodyTimeoutMs, 2500u);
  EXPECT_EQ(o.minBodyRate, 0u);
  EXPECT_EQ(o.maxConnectionsPerAddress, 7u);
  EXPECT_EQ(o.drainTimeoutMs, 900u);

  // --help gives no options yet no error, only the usage text in message.
  parsed = parseOptions({"--help"});
  EXPECT_FALSE(parsed.options);
  EXPECT_FALSE(parsed.error);
  EXPECT_NE(parsed.message.find("--alias URL=DIR"), std::string::npos);

  // Each must fail: missing value, negative or non-numeric port, zero limits or timeouts (while
  // --min-body-rate 0 was accepted above), a max body above the body memory, an empty URL prefix
  // and a stray word.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--site"},
        {"--site", "s", "--port", "-1"},
        {"--site", "s", "--port", "8x"},
        {"--site", "s", "--max-headers", "0"},
        {"--site", "s", "--body-memory", "0"},
        {"--site", "s", "--header-timeout", "0"},
        {"--site", "s", "--body-timeout", "0"},
        {"--site", "s", "--max-connections-per-address", "0"},
        {"--site", "s", "--max-body", "2", "--body-memory", "1"},
        {"--site", "s", "--scripts", "=a"},
        {"--site", "s", "stray"}}) {
    // bad.back() names the failing case in the message.
    EXPECT_TRUE(parseOptions(bad).error) << bad.back();
  }
}

}  // namespace
}  // namespace host
