// Path masks, request properties and the order in which action items get a request.
#include <gtest/gtest.h>

#include <map>

#include "platform/web/path_mask.h"
#include "platform/web/recording_sink.h"
#include "platform/web/web_module.h"

namespace web {
namespace {

// Builds request data for the dispatch tests; server variables come from the given map and a
// missing name gives nullopt.
RequestData requestFor(std::string method, std::string pathInfo,
                       std::map<std::string, std::string> variables = {}) {
  RequestData data;
  data.method = std::move(method);
  data.pathInfo = std::move(pathInfo);
  // The map is captured by value, so the lookup stays valid after this function returns.
  data.serverVariable = [variables](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end())
      return std::nullopt;
    return found->second;
  };
  return data;
}

struct MaskCase {
  std::string text;
  std::string mask;
  bool matches;
};

TEST(PathMask, MatchesTheWholePathIgnoringCase) {
  // The mask must match the whole path ignoring case: "*" takes any run, empty or with slashes,
  // "?" exactly one character, brackets a set or range, "!" negates it, and an unclosed bracket
  // matches nothing.
  const std::vector<MaskCase> cases{
      {"/logon", "/logon", true},
      {"/LOGON", "/logon", true},
      {"/logon/", "/logon", false},
      {"/logon", "/logon/", false},
      {"/logonx", "/logon", false},
      {"", "", true},
      {"/x", "", false},
      {"/graph/a/b", "/graph*", true},
      {"/graph", "/graph*", true},
      {"/res1q", "/res?q", true},
      {"/resq", "/res?q", false},
      {"/b", "/[abc]", true},
      {"/B", "/[a-c]", true},
      {"/d", "/[a-c]", false},
      {"/d", "/[!a-c]", true},
      {"/a", "/[!a-c]", false},
      {"/a/b/c", "*b*", true},
      {"/abab", "*ab", true},
      {"/a", "/[ab", false},
      {std::string(5000, 'a'), std::string(40, '*') + "b", false},
  };
  for (const auto& c : cases) {
    // Only 20 characters of the text are printed, so the 5000-character case stays readable.
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.matches) << c.text.substr(0, 20) << " ~ " << c.mask;
  }
}

TEST(Request, MethodTypeIgnoresCaseAndUnknownMethodsAreAny) {
  // Methods are mapped ignoring case; DELETE and the empty method fall back to mtAny.
  const std::vector<std::pair<std::string, TMethodType>> cases{
      {"GET", TMethodType::mtGet}, {"get", TMethodType::mtGet},   {"Post", TMethodType::mtPost},
      {"PUT", TMethodType::mtPut}, {"head", TMethodType::mtHead}, {"DELETE", TMethodType::mtAny},
      {"", TMethodType::mtAny}};
  for (const auto& [method, type] : cases)
    EXPECT_EQ(MethodTypeOf(method), type) << method;
}

TEST(Request, ReadsServerVariablesAndContentLength) {
  TWebRequest request(requestFor("POST", "/x",
                                 {{"HTTP_HOST", "example.org:8080"},
                                  {"REMOTE_ADDR", "127.0.0.1"},
                                  {"URL", "/scripts/a.so/x"},
                                  {"CONTENT_LENGTH", "12"},
                                  {"HTTP_COOKIE", "a=1; b=2"}}));
  EXPECT_EQ(request.Host(), "example.org:8080");
  EXPECT_EQ(request.RemoteAddr(), "127.0.0.1");
  EXPECT_EQ(request.URL(), "/scripts/a.so/x");
  EXPECT_EQ(request.ContentLength(), 12);
  // The cookie header is split at "; " into entries without the blank.
  EXPECT_EQ(request.CookieFields().entries(), (std::vector<std::string>{"a=1", "b=2"}));
  // A variable that is not there reads as an empty string.
  EXPECT_EQ(request.GetFieldByName("HTTP_REFERER"), "");
  // Without CONTENT_LENGTH the length is -1.
  EXPECT_EQ(TWebRequest(requestFor("GET", "/")).ContentLength(), -1);
}

// A module whose items record which of them ran.
class RecordingModule : public TWebModule {
 public:
  // Names of the items that ran, in the order they ran.
  std::vector<std::string> ran;

  // Returns the item so a test can change it, for example Enabled. The handler records its name,
  // answers with it and sets handled to keepHandled.
  TWebActionItem& add(const std::string& name, const std::string& path, TMethodType method,
                      bool keepHandled = true) {
    return AddAction(name, path, method,
                     [this, name, keepHandled](TWebActionItem&, TWebRequest&,
                                               TWebResponse& response, bool& handled) {
                       EXPECT_TRUE(handled) << "handled is true on entry";
                       ran.push_back(name);
                       response.SetContent(name);
                       handled = keepHandled;
                     });
  }

  // Uses a fresh request and sink each time and returns the handled flag with a copy of the sink.
  std::pair<bool, RecordingSink> run(const std::string& method, const std::string& path) {
    TWebRequest request(requestFor(method, path));
    RecordingSink sink;
    TWebResponse response(sink);
    const bool handled = HandleRequest(request, response);
    return {handled, sink};
  }
};

TEST(Dispatch, FirstMatchingItemInOrderAnswers) {
  RecordingModule module;
  // "/a*" also matches "/A", and it comes first, so it answers even though "/a" is exact.
  module.add("first", "/a*", TMethodType::mtAny);
  module.add("second", "/a", TMethodType::mtAny);
  const auto [handled, sink] = module.run("GET", "/A");
  EXPECT_TRUE(handled);
  EXPECT_EQ(module.ran, std::vector<std::string>{"first"});
  EXPECT_EQ(sink.statusText, "200 OK");
  EXPECT_EQ(sink.body, "first");
}

TEST(Dispatch, SkipsDisabledMismatchedAndHandlerlessItems) {
  RecordingModule module;
  // Each item fails one condition: disabled, wrong method, no handler, other path; only getOnly is
  // left.
  module.add("disabled", "/x", TMethodType::mtAny).Enabled = false;
  module.add("postOnly", "/x", TMethodType::mtPost);
  module.AddAction("noHandler", "/x", TMethodType::mtAny, nullptr);
  module.add("otherPath", "/y", TMethodType::mtAny);
  module.add("getOnly", "/x", TMethodType::mtGet);
  EXPECT_TRUE(module.run("GET", "/x").first);
  EXPECT_EQ(module.ran, std::vector<std::string>{"getOnly"});
}

TEST(Dispatch, HandlerClearingHandledLetsLaterItemsTry) {
  RecordingModule module;
  // "*" matches any path; clearing handled passes the request on to the next item.
  module.add("declines", "*", TMethodType::mtAny, false);
  module.add("takes", "/x", TMethodType::mtAny);
  const auto [handled, sink] = module.run("POST", "/x");
  EXPECT_TRUE(handled);
  EXPECT_EQ(module.ran, (std::vector<std::string>{"declines", "takes"}));
  EXPECT_EQ(sink.body, "takes");
}

TEST(Dispatch, NothingMatchingLeavesTheRequestUnhandledAndUnanswered) {
  RecordingModule module;
  module.add("logon", "/logon", TMethodType::mtPost);
  // An item without a handler never answers, even when its path matches.
  module.AddAction("RESGQ ", "/resgq", TMethodType::mtAny, nullptr);
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/logon"}, {"POST", "/logon/"}, {"POST", "/resgq"}, {"GET", "/other"}}) {
    const auto [handled, sink] = module.run(method, path);
    EXPECT_FALSE(handled) << method << " " << path;
    // Status 0 means nothing reached the sink.
    EXPECT_EQ(sink.statusCode, 0) << "nothing is sent";
  }
  EXPECT_TRUE(module.ran.empty());
}

TEST(Dispatch, BindsMemberHandlersAndFindsItemsByName) {
  struct Module : TWebModule {
    // A member function is bound to the module as the handler.
    Module() { AddAction("Hello", "/hello", TMethodType::mtAny, &Module::hello); }
    void hello(TWebActionItem& sender, TWebRequest&, TWebResponse& response, bool&) {
      response.SetContent("hello from " + sender.Name);
    }
  } module;
  RecordingSink sink;
  TWebResponse response(sink);
  TWebRequest request(requestFor("GET", "/HELLO"));
  EXPECT_TRUE(module.HandleRequest(request, response));
  EXPECT_EQ(sink.body, "hello from Hello");
  // The lookup ignores case: "hello" finds the item named "Hello".
  ASSERT_NE(module.ActionByName("hello"), nullptr);
  EXPECT_EQ(module.ActionByName("nope"), nullptr);
}

}  // namespace
}  // namespace web
