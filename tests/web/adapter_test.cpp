// The extension exports on top of the application, driven through a control block in-process:
// version record, request reading, answers, not handled, the error page, redirects.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/rtl/exceptions.h"
#include "platform/web/isapi_adapter.h"
#include "tests/web/fake_control_block.h"

namespace web {
namespace {

using testing_support::FakeConnection;

// Test module with one action per path: echo reflects request parts joined by "|", convert, std
// and odd throw three kinds of exception, the redirect actions redirect, and count reports which
// instance served which request.
class EchoModule : public TWebModule {
 public:
  EchoModule() {
    AddAction("echo", "/echo", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
                // The cookie is cut to 10 characters and given with its length, so a
                // 6000-character cookie is checked without echoing it all.
                response.SetContent(
                    request.Method() + "|" + request.PathInfo() + "|" + request.Query() + "|" +
                    request.ContentType() + "|" + request.ContentFields().Values("a") + "|" +
                    request.ContentFields().Values("b") + "|" +
                    std::to_string(request.Content().size()) + "|" +
                    request.Cookie().substr(0, 10) + "|" + std::to_string(request.Cookie().size()));
              });
    AddAction("convert", "/convert", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest& request, TWebResponse&, bool&) {
                // The raw query value goes into the message; the error-page test expects it
                // HTML-escaped.
                throw rtl::EConvertError("'" + request.QueryFields().Values("n") +
                                         "' is not a valid integer value");
              });
    AddAction("std", "/std", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest&, TWebResponse&, bool&) {
                throw std::runtime_error("plain failure");
              });
    AddAction("odd", "/odd", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest&, TWebResponse&, bool&) { throw 42; });
    AddAction("redirect", "/redirect", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
                response.SendRedirect("http://127.0.0.1/target.htm");
                // Content set after the redirect; the test expects nothing written.
                response.SetContent("not sent");
              });
    AddAction("redirectThenFail", "/redirectfail", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
                response.SendRedirect("http://127.0.0.1/x.htm");
                throw rtl::Exception("after the redirect");
              });
    AddAction("count", "/count", TMethodType::mtAny,
              [this](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
                response.SetContent("instance " + std::to_string(number) + " request " +
                                    std::to_string(++served));
              });
    // Numbers each new instance from the shared counter, so count can tell instances apart.
    OnCreate = [this](TWebModule&) { number = ++created; };
  }
  // Shared by all tests; SetUp resets it to 0.
  static inline int created = 0;
  int number = 0;
  int served = 0;
};

class Adapter : public testing::Test {
 protected:
  void SetUp() override { EchoModule::created = 0; }
  // The factory gives the application a new EchoModule whenever it creates an instance.
  TWebApplication application{[] { return std::make_unique<EchoModule>(); }};

  // controlBlock() rebuilds the block from the connection's current fields on each call.
  DWORD run(FakeConnection& connection) {
    return isapi::HttpExtensionProc(application, connection.controlBlock());
  }
};

TEST_F(Adapter, VersionRecordCarriesVersionTwoAndTheTitle) {
  HSE_VERSION_INFO version;
  // Filled with 'x' so the strlen check below only passes if the call writes a terminated string.
  std::memset(&version, 'x', sizeof version);
  application.Title = "Test extension";
  EXPECT_EQ(isapi::GetExtensionVersion(application, &version), 1);
  // Major version 2 in the high 16 bits, minor 0 in the low ones.
  EXPECT_EQ(version.dwExtensionVersion, 0x00020000u);
  EXPECT_STREQ(version.lpszExtensionDesc, "Test extension");
  // A 400-character title is expected to be cut to 255.
  application.Title = std::string(400, 't');
  EXPECT_EQ(isapi::GetExtensionVersion(application, &version), 1);
  EXPECT_EQ(std::strlen(version.lpszExtensionDesc), 255u);
  EXPECT_EQ(isapi::TerminateExtension(application, HSE_TERM_MUST_UNLOAD), 1);
}

TEST_F(Adapter, ReadsTheWholeBodyAndLongVariables) {
  FakeConnection connection;
  // Lower-case method and mixed-case path reach the handler unchanged, and "/Echo" still matches
  // "/echo".
  connection.method = "post";
  connection.pathInfo = "/Echo";
  connection.query = "q=1";
  connection.contentType = "application/x-www-form-urlencoded";
  // Body length is 2 + 5000 + 8 = 5010, the size echoed below; "%41+c" decodes to "A c".
  connection.body = "a=" + std::string(5000, 'x') + "&b=%41+c";
  // Only 10 bytes come in the control block; the rest must be read through ReadClient.
  connection.preread = 10;
  connection.variables["HTTP_COOKIE"] = "k=" + std::string(6000, 'c');
  EXPECT_EQ(run(connection), static_cast<DWORD>(HSE_STATUS_SUCCESS));
  EXPECT_EQ(connection.statusText, "200 OK");
  EXPECT_EQ(connection.ecb.dwHttpStatusCode, 200u);
  EXPECT_EQ(connection.written, "post|/Echo|q=1|application/x-www-form-urlencoded|" +
                                    std::string(5000, 'x') + "|A c|5010|k=cccccccc|6002");
  // More than 1000 calls for the remaining 5000 bytes means short reads were continued, not taken
  // as the end.
  EXPECT_GT(connection.readCalls, 1000) << "short reads are continued";
}

// No item matches, so the result is an error with no header and no body.
TEST_F(Adapter, UnmatchedPathIsAnErrorWithNothingSent) {
  FakeConnection connection;
  connection.pathInfo = "/nowhere";
  EXPECT_EQ(run(connection), static_cast<DWORD>(HSE_STATUS_ERROR));
  EXPECT_EQ(connection.headerCalls, 0);
  EXPECT_EQ(connection.written, "");
}

struct ErrorCase {
  const char* path;
  const char* query;
  std::string className;
  std::string message;
};

TEST_F(Adapter, ExceptionEndsInTheErrorPage) {
  // "%3Cb%3E" decodes to "<b>", which the page must show escaped along with the quotes.
  const std::vector<ErrorCase> cases{{"/convert", "n=%3Cb%3E", "EConvertError",
                                      "&#39;&lt;b&gt;&#39; is not a valid integer value"},
                                     {"/std", "", "Exception", "plain failure"},
                                     {"/odd", "", "Exception", "Unknown exception"}};
  for (const auto& c : cases) {
    FakeConnection connection;
    connection.pathInfo = c.path;
    connection.query = c.query;
    EXPECT_EQ(run(connection), static_cast<DWORD>(HSE_STATUS_ERROR)) << c.path;
    EXPECT_EQ(connection.statusText, "500 Internal Server Error");
    EXPECT_EQ(connection.ecb.dwHttpStatusCode, 500u);
    const std::string page =
        "<html><title>Internal Server Error 500</title>\r\n"
        "<h1>Internal Server Error 500</h1><hr>\r\n"
        "Exception: " +
        c.className +
        "<br>\r\n"
        "Message: " +
        c.message + "<br></html>\r\n";
    EXPECT_EQ(connection.written, page);
    // Like every answer of the framework's own, the error page is never kept by a cache.
    EXPECT_EQ(connection.headers,
              "Content-Type: text/html\r\nCache-Control: no-store\r\nContent-Length: " +
                  std::to_string(page.size()) + "\r\n\r\n");
  }
}

TEST_F(Adapter, RedirectAnswersAloneEvenWhenTheHandlerFailsAfterIt) {
  FakeConnection redirect;
  redirect.pathInfo = "/redirect";
  EXPECT_EQ(run(redirect), static_cast<DWORD>(HSE_STATUS_SUCCESS));
  EXPECT_EQ(redirect.redirectUrl, "http://127.0.0.1/target.htm");
  EXPECT_EQ(redirect.ecb.dwHttpStatusCode, 302u);
  // A redirect sends no response header and no body; the content set after it is dropped.
  EXPECT_EQ(redirect.headerCalls, 0);
  EXPECT_EQ(redirect.written, "");

  FakeConnection failing;
  failing.pathInfo = "/redirectfail";
  EXPECT_EQ(run(failing), static_cast<DWORD>(HSE_STATUS_ERROR));
  // The redirect went out once before the throw, so no error page follows even though the result
  // is an error.
  EXPECT_EQ(failing.redirectCalls, 1);
  EXPECT_EQ(failing.headerCalls, 0);
  EXPECT_EQ(failing.written, "");
}

TEST_F(Adapter, OneInstanceServesRequestsOneAfterAnother) {
  for (int i = 1; i <= 3; ++i) {
    FakeConnection connection;
    connection.pathInfo = "/count";
    EXPECT_EQ(run(connection), static_cast<DWORD>(HSE_STATUS_SUCCESS));
    // The same instance, number 1, serves the three requests in turn, its counter rising.
    EXPECT_EQ(connection.written, "instance 1 request " + std::to_string(i));
  }
  // An instance that raised goes back to the pool as well.
  FakeConnection failing;
  failing.pathInfo = "/std";
  run(failing);
  // After the failing request the pool still holds one instance and none was created.
  EXPECT_EQ(application.InstanceCount(), 1u);
  EXPECT_EQ(EchoModule::created, 1);
}

TEST_F(Adapter, MissingControlBlockIsAnError) {
  // A null control block is refused with an error.
  EXPECT_EQ(isapi::HttpExtensionProc(application, nullptr), static_cast<DWORD>(HSE_STATUS_ERROR));
}

}  // namespace
}  // namespace web
