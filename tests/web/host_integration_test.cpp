// The test extension loaded by the real web server and driven over HTTP: dispatch, methods,
// not-handled requests, the error page, redirects, cookies, streams, form decoding and the page
// producer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/web/form_fields.h"
#include "tests/web/host_process.h"

namespace web {
namespace {

using testing_support::HostProcess;
using testing_support::HttpReply;

// One server process is shared by every test in this fixture. TZ=UTC0 keeps the times the
// extension formats from depending on the machine's zone.
class ThroughHost : public testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = new HostProcess({}, {{"TZ", "UTC0"}}); }
  static void TearDownTestSuite() {
    delete host_;
    // Deleting the host stops the server and removes its folder; the pointer is cleared so it
    // cannot be used later.
    host_ = nullptr;
  }
  static HttpReply get(const std::string& pathAndQuery,
                       const std::map<std::string, std::string>& headers = {}) {
    return host_->extension("GET", pathAndQuery, headers);
  }
  // post always sends a Content-Type, form-encoded unless told otherwise, and HostProcess adds
  // Content-Length even for an empty body.
  static HttpReply post(const std::string& pathAndQuery, const std::string& body,
                        const std::string& type = "application/x-www-form-urlencoded") {
    return host_->extension("POST", pathAndQuery, {{"Content-Type", type}}, body);
  }
  static HostProcess* host_;
};
HostProcess* ThroughHost::host_ = nullptr;

struct AnswerCase {
  std::string method;
  std::string path;
  std::string body;
};

TEST_F(ThroughHost, ItemsAnswerInDispatchOrderByPathAndMethod) {
  // Each case expects 200, the body written by the item that took it, and text/html.
  const std::vector<AnswerCase> cases{
      {"GET", "/order", "first"},               // the first matching item wins
      {"GET", "/ORDERS", "first"},              // masks ignore case
      {"GET", "/pass", "taken after decline"},  // a declining item passes it on
      {"GET", "/mixedcase", "mixed"},           // paths ignore case
      {"GET", "/MIXEDCASE", "mixed"},
      {"GET", "/method", "get"},  // method filters
      {"POST", "/method", "post"},
      {"get", "/getonly", "get only"},  // method names ignore case
  };
  for (const auto& c : cases) {
    // The method is sent exactly as written, so the lower-case "get" reaches the server unchanged.
    const HttpReply reply = host_->extension(c.method, c.path);
    EXPECT_EQ(reply.status, 200) << c.method << " " << c.path;
    EXPECT_EQ(reply.body, c.body) << c.method << " " << c.path;
    EXPECT_EQ(reply.header("Content-Type"), "text/html");
  }
}

TEST_F(ThroughHost, UnhandledRequestsGetTheServersErrorWithoutAPageOfTheModule) {
  // None of these method and path pairs is answered by an item, whether the cause is a wrong
  // method, a trailing slash or an empty path. The server then answers 500 with an empty body
  // instead of the module's error page.
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"POST", "/getonly"},
                                                        {"GET", "/nohandler"},
                                                        {"GET", "/disabled"},
                                                        {"GET", "/mixedcase/"},
                                                        {"GET", "/unknown"},
                                                        {"GET", ""}}) {
    const HttpReply reply = host_->extension(method, path);
    EXPECT_EQ(reply.status, 500) << method << " " << path;
    EXPECT_EQ(reply.body, "") << method << " " << path;
  }
}

TEST_F(ThroughHost, ExceptionInAHandlerEndsInTheErrorPage) {
  // "%3Cb%3E" decodes to "<b>", which fails the integer conversion. The page must show it
  // HTML-escaped, with the quotes as &#39;.
  const HttpReply reply = get("/fail?n=%3Cb%3E");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html");
  // The page quotes the request's data: nobody keeps it.
  EXPECT_EQ(reply.header("Cache-Control"), "no-store");
  EXPECT_EQ(reply.body,
            "<html><title>Internal Server Error 500</title>\r\n"
            "<h1>Internal Server Error 500</h1><hr>\r\n"
            "Exception: EConvertError<br>\r\n"
            "Message: &#39;&lt;b&gt;&#39; is not a valid integer value<br></html>\r\n");
}

TEST_F(ThroughHost, RedirectAnswersAtOnceWithoutLaterContentOrCookies) {
  // The target is percent-encoded so that its colon and slashes stay inside the query value;
  // Location must carry it decoded.
  const HttpReply reply = get("/redirect?to=http%3A%2F%2F127.0.0.1%2Flogon-REJECT.htm");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location"), "http://127.0.0.1/logon-REJECT.htm");
  EXPECT_TRUE(reply.headerValues("Set-Cookie").empty());
  EXPECT_EQ(reply.body.find("content after the redirect"), std::string::npos);
}

TEST_F(ThroughHost, CookiesAreReadInOrderAndSetWithTheirAttributes) {
  // set lists three cookies separated by commas, with %3D standing for "=". The request's own
  // Cookie header must come back entry by entry, undecoded and in the order sent.
  const HttpReply reply =
      get("/cookies?set=Corvane_bob%3D12345,flag%3D1,Corvane_bob%3D9&domain=www.x.org&path=/"
          "&expires=2008-03-05",
          {{"Cookie", "b=2; a=%41+1;  c=x=y"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "[b=2][a=%41+1][c=x=y]");
  // Each Set-Cookie carries the domain, path and expiry taken from the query, in that order, and
  // ends with a semicolon when secure is not set.
  EXPECT_EQ(
      reply.headerValues("Set-Cookie"),
      (std::vector<std::string>{
          "Corvane_bob=12345; domain=www.x.org; path=/; expires=Wed, 05 Mar 2008 14:07:00 GMT;",
          "flag=1; domain=www.x.org; path=/; expires=Wed, 05 Mar 2008 14:07:00 GMT;",
          "Corvane_bob=12345; domain=www.x.org; path=/; expires=Wed, 05 Mar 2008 14:07:00 GMT;"}));

  // With secure=1 the header ends with the word secure instead of a final semicolon.
  const HttpReply secure =
      get("/cookies?set=Corvane_bob%3DDeleted&domain=www.x.org"
          "&path=/secure/&expires=2008-02-19&secure=1");
  EXPECT_EQ(secure.headerValues("Set-Cookie"),
            std::vector<std::string>{"Corvane_bob=Deleted; domain=www.x.org; path=/secure/; "
                                     "expires=Tue, 19 Feb 2008 14:07:00 GMT; secure"});
}

TEST_F(ThroughHost, LongCookieHeaderIsReadWhole) {
  // A 6000-byte value checks that a long header reaches the extension whole and is not cut at some
  // buffer size.
  const std::string value(6000, 'c');
  EXPECT_EQ(get("/cookies", {{"Cookie", "a=1; long=" + value}}).body, "[a=1][long=" + value + "]");
}

TEST_F(ThroughHost, ContentStreamIsSentWhole) {
  // The extension sends byte i with value i modulo 256, so sampling every 4999th byte checks both
  // length and order without comparing all 300000.
  const HttpReply reply = get("/stream?size=300000");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/octet-stream");
  ASSERT_EQ(reply.body.size(), 300000u);
  for (std::size_t i = 0; i < reply.body.size(); i += 4999)
    ASSERT_EQ(static_cast<unsigned char>(reply.body[i]), i % 256) << i;
  // A zero-length stream must give an empty body, not an error.
  EXPECT_EQ(get("/stream?size=0").body, "");
}

TEST_F(ThroughHost, FormFieldsAreDecodedInOrderWithDuplicatesAndCaseFreeLookup) {
  // The body mixes an empty field, a duplicate name in another case, a bare name, "%25", an
  // invalid "%zz" and a further "=". value[...] is the content field named by the query's name,
  // matched without case, so GREETING finds greeting.
  const HttpReply reply = post("/form?name=GREETING&q=a+b%2Bc",
                               "a=1&&greeting=hello+world%21&A=2&flag&pct=100%25&bad=%zz&eq=x=y");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            "content[a=1][greeting=hello world!][A=2][flag][pct=100%][bad=%zz][eq=x=y]\n"
            "query[name=GREETING][q=a b+c]\n"
            "value[hello world!]");
  // A name with no matching field reads as empty.
  EXPECT_EQ(post("/form?name=missing", "a=1").body, "content[a=1]\nquery[name=missing]\nvalue[]");
  // Without a body there are no content fields, whatever the query holds.
  EXPECT_EQ(get("/form?name=a&a=1").body, "content\nquery[name=a][a=1]\nvalue[]");
}

TEST_F(ThroughHost, LargeBodyIsReadWhole) {
  // A 200000-byte body cannot arrive in one read from the server; the field must still come back
  // whole.
  const std::string big(200000, 'v');
  const HttpReply reply = post("/form?name=big", "small=1&big=" + big);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("value[" + big + "]"), std::string::npos);
}

TEST_F(ThroughHost, RequestCarriesHostAddressUrlAndBody) {
  // contentlength 8 is the length of "raw body". The query is reported still encoded, and url is
  // the script path plus path info, without the query.
  const HttpReply reply = post("/request?x=%41", "raw body", "text/plain");
  const std::string port = std::to_string(host_->port());
  EXPECT_EQ(reply.body,
            "method=POST\npathinfo=/request\nurl=/scripts/web_test_extension.so/request"
            "\nhost=127.0.0.1:" +
                port +
                "\nremoteaddr=127.0.0.1\nquery=x=%41\ncontenttype=text/plain"
                "\ncontentlength=8\ncontent=raw body");
}

TEST_F(ThroughHost, PageProducerFillsTagsFromABodyTemplate) {
  // In one template, a ">" inside quotes stays in the parameter, a blank before "#" still opens a
  // tag, "a < b" stays text, the unknown tag vanishes, and IMAGE's parameter is decoded from %41
  // to A.
  const HttpReply reply = post(
      "/page", "<p><#UName p=\"a>b\"> < #x> a < b <#unknown q=1><#IMAGE src=%41>", "text/html");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "<p>{UName[p=a>b]} {x} a < b {IMAGE*[src=A]}");
}

TEST_F(ThroughHost, PageProducerReadsItsTemplateFileForEachPage) {
  // The templates folder is the one passed to the host in WEB_TEST_TEMPLATES. Rewriting the file
  // between requests shows that each page rereads it.
  const auto file = host_->templates() / "page.htm";
  std::ofstream(file) << "one <#T>";
  EXPECT_EQ(get("/page?file=page.htm").body, "one {T}");
  std::ofstream(file) << "two <#T>";
  EXPECT_EQ(get("/page?file=page.htm").body, "two {T}");

  // A missing file is no descriptor shortage: it gives the generic 500 page naming EFOpenError and
  // the full path.
  const HttpReply missing = get("/page?file=absent.htm");
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(missing.body.find("Exception: EFOpenError<br>"), std::string::npos);
  EXPECT_NE(missing.body.find("Message: Cannot open file " + host_->templates().string() +
                              "/absent.htm<br>"),
            std::string::npos);
}

// A template, or a socket to the results server, that cannot be opened because no descriptor
// is left is no missing file and no broken server: the user is asked to come back shortly,
// with a short page that leads to the logon page and that nobody keeps.
TEST_F(ThroughHost, NoDescriptorLeftAnswers503WithRetryAfter) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check memory through a pipe of their own, which cannot be opened while no
  // descriptor is left: every checked call would then report a fault of its own.
  GTEST_SKIP() << "needs a process without sanitizers";
#endif
  // The template exists, so when the page fails under starve=1 it is not because the file is
  // missing.
  std::ofstream(host_->templates() / "page.htm") << "one <#T>";
  // A listening socket on loopback gives /connect something to reach. sin_port is left 0 so the
  // system picks the port, which getsockname then reads back.
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);
  ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  struct Case {
    std::string name;
    std::string target;
  };
  // Both targets carry starve=1 and must fail for want of a descriptor; the same targets without
  // it must work after the loop.
  const Case cases[] = {
      {"template", "/page?file=page.htm&starve=1"},
      {"socket", "/connect?port=" + port + "&starve=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 503) << reply.body;
    EXPECT_EQ(reply.header("Retry-After"), "1");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    // rfind at position 0 is a prefix test: the body must begin with that doctype line.
    EXPECT_EQ(reply.body.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u) << reply.body;
    EXPECT_NE(reply.body.find("<title>503 Service Unavailable</title>"), std::string::npos);
    EXPECT_NE(reply.body.find("<a href=\"/corvanelogon.htm\">"), std::string::npos);
    // The 503 page must not name the template it failed to open.
    EXPECT_EQ(reply.body.find("page.htm"), std::string::npos) << reply.body;
  }
  // With descriptors to spare, both work.
  EXPECT_EQ(get("/page?file=page.htm").body, "one {T}");
  // The listening socket is reachable, so the 503 above did not come from a missing server.
  EXPECT_EQ(get("/connect?port=" + port).body, "connected");
  ::close(listening);
}

TEST_F(ThroughHost, StatusCodeAndCustomHeadersAreSent) {
  // The handler takes the code from the query; 299 shows that a code outside the usual set is
  // passed through as given.
  const HttpReply reply = get("/status?code=404");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.header("X-Test"), "yes");
  EXPECT_EQ(reply.body, "status");
  EXPECT_EQ(get("/status?code=299").status, 299);
}

// A form, or a query string, of more than kMaxFormFields fields is answered 413 before the
// module parses it; at the bound it is read whole. Empty fields are no fields.
TEST_F(ThroughHost, FormsOfMoreFieldsThanTheBoundAre413) {
  // fields(n, sep) builds n fields, f1=x up to f(n-1)=x each followed by sep, and then last=n;
  // e.g. fields(3, "&") is "f1=x&f2=x&last=3". Looking up "last" therefore gives the count.
  const auto fields = [](std::size_t count, const std::string& separator) {
    std::string text;
    for (std::size_t i = 1; i < count; ++i)
      text += "f" + std::to_string(i) + "=x" + separator;
    return text + "last=" + std::to_string(count);
  };
  // Three times the bound in bare ampersands makes only empty fields, which count as none, so the
  // body after them still sits at the bound.
  const std::string manyEmpty(3 * kMaxFormFields, '&');
  std::string tiny;
  // 400000 bare "a" fields, far past the bound, must still be answered 413.
  for (int i = 0; i < 400000; ++i)
    tiny += "a&";
  struct Case {
    std::string name;
    std::string query;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"body at the bound", "name=last", fields(kMaxFormFields, "&"), 200},
      {"body one past the bound", "name=last", fields(kMaxFormFields + 1, "&"), 413},
      {"body of line breaks one past the bound", "name=last", fields(kMaxFormFields + 1, "\r\n"),
       413},
      {"body with empty fields between", "name=last", manyEmpty + fields(kMaxFormFields, "&&"),
       200},
      {"body of 400,000 tiny fields", "name=last", tiny, 413},
      {"query at the bound", fields(kMaxFormFields - 1, "&") + "&name=last", "a=1", 200},
      {"query one past the bound", fields(kMaxFormFields, "&") + "&name=last", "a=1", 413},
  };
  // A request line long enough for a query of that many fields.
  const HostProcess host({"--max-request-line", "100000"}, {{"TZ", "UTC0"}});
  // These requests go to the local host started with a longer request line, not to the shared one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply reply =
        host.extension("POST", "/form?" + c.query,
                       {{"Content-Type", "application/x-www-form-urlencoded"}}, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 413) {
      EXPECT_EQ(reply.header("Content-Type"), "text/html");
      EXPECT_EQ(reply.header("Cache-Control"), "no-store");
      EXPECT_NE(reply.body.find("more than " + std::to_string(kMaxFormFields) + " form fields"),
                std::string::npos)
          << reply.body;
    } else if (c.body != "a=1") {
      // value[] shows the "last" field, so finding the bound there proves the whole body was read;
      // the query cases send "a=1" and have no "last" field in the body.
      EXPECT_NE(reply.body.find("value[" + std::to_string(kMaxFormFields) + "]"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace web
