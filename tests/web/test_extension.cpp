// An extension library built on the web framework for the tests that drive it through the real
// web server: one action per behaviour of the framework.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/net/tcp_client.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/web/isapi_adapter.h"
#include "platform/web/page_producer.h"

// Made by CORVANE_WEB_ISAPI_EXPORTS at the end of this file.
static web::TWebApplication& CorvaneWebApplication();

namespace {

using web::TMethodType;
using web::TStrings;
using web::TWebActionItem;
using web::TWebRequest;
using web::TWebResponse;

// With "starve=1" in the query, lowers the process's limit of open descriptors below those it
// holds, as a flood of connections uses them up, until the handler leaves.
class DescriptorsUsedUp {
 public:
  // Acts only with starve=1 and a limit it could read. A soft limit of 0 makes every new
  // descriptor fail for the whole process, not just this handler, until the destructor runs.
  explicit DescriptorsUsedUp(const TWebRequest& request) {
    if (request.QueryFields().Values("starve") == "1" && ::getrlimit(RLIMIT_NOFILE, &saved_) == 0) {
      rlimit none = saved_;
      none.rlim_cur = 0;
      // lowered_ records success, so the destructor restores only a limit that was actually
      // changed.
      lowered_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
  }
  ~DescriptorsUsedUp() {
    if (lowered_)
      ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // Not copyable, so the saved limit is restored once only.
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// Wraps each entry in brackets: "a=1" and "b=2" become "[a=1][b=2]", an empty entry shows as "[]",
// and an empty list gives nothing.
std::string joined(const TStrings& list) {
  std::string text;
  for (const auto& entry : list)
    text += "[" + entry + "]";
  return text;
}

class TestModule : public web::TWebModule {
 public:
  TestModule() {
    // Lets hold report whether OnCreate ran on the instance serving it.
    OnCreate = [this](web::TWebModule&) { created_ = true; };
    // Dispatch order: the first matching item answers; a declining item passes it on.
    AddAction("first", "/ord*", TMethodType::mtAny, text("first"));
    // Registered after "/ord*", which also matches "/order".
    AddAction("second", "/order", TMethodType::mtAny, text("second"));
    // Sets content and then clears handled, passing the request on to "takes", the next item on
    // the same path, which sets its own content.
    AddAction("declines", "/pass", TMethodType::mtAny,
              [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool& handled) {
                response.SetContent("declined");
                handled = false;
              });
    AddAction("takes", "/pass", TMethodType::mtAny, text("taken after decline"));
    AddAction("mixed", "/MixedCase", TMethodType::mtAny, text("mixed"));
    // Two items on one path that differ only by method.
    AddAction("postOnly", "/method", TMethodType::mtPost, text("post"));
    AddAction("getOnly", "/method", TMethodType::mtGet, text("get"));
    AddAction("getOnlyItem", "/getonly", TMethodType::mtGet, text("get only"));
    // AddAction returns the item, so it is disabled while staying registered.
    AddAction("disabled", "/disabled", TMethodType::mtAny, text("disabled")).Enabled = false;
    AddAction("noHandler", "/nohandler", TMethodType::mtAny, nullptr);
    // Member functions serve as handlers, called on this module.
    AddAction("fail", "/fail", TMethodType::mtAny, &TestModule::fail);
    AddAction("redirect", "/redirect", TMethodType::mtAny, &TestModule::redirect);
    AddAction("cookies", "/cookies", TMethodType::mtAny, &TestModule::cookies);
    AddAction("stream", "/stream", TMethodType::mtAny, &TestModule::stream);
    AddAction("form", "/form", TMethodType::mtAny, &TestModule::form);
    AddAction("request", "/request", TMethodType::mtAny, &TestModule::request);
    AddAction("page", "/page", TMethodType::mtAny, &TestModule::page);
    AddAction("connect", "/connect", TMethodType::mtAny, &TestModule::connect);
    AddAction("status", "/status", TMethodType::mtAny, &TestModule::status);
    AddAction("hold", "/hold", TMethodType::mtGet, &TestModule::hold);
    AddAction("stats", "/stats", TMethodType::mtGet, &TestModule::stats);
  }

 private:
  // Each handler keeps its own copy of content, so the text outlives this call.
  static web::THTTPMethodEvent text(std::string content) {
    return [content](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
      response.SetContent(content);
    };
  }

  // Sets content before throwing, so a test can see that a failing handler's content is not sent.
  // The message repeats the query value n.
  void fail(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    response.SetContent("never sent");
    throw rtl::EConvertError("'" + request.QueryFields().Values("n") +
                             "' is not a valid integer value");
  }

  // The cookie is added before the redirect and the content after it; a test checks that neither
  // reaches the client.
  void redirect(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    response.Cookies().push_back(web::TCookie{"lost", "1", "", "", -1, false, false, ""});
    response.SendRedirect(request.QueryFields().Values("to"));
    response.SetContent("content after the redirect");
  }

  // Sets the cookies named in the query and answers the cookie fields the browser sent.
  void cookies(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    const TStrings& query = request.QueryFields();
    TStrings values;
    for (const auto& entry : ParseList(query.Values("set")))
      values.Add(entry);
    const std::string expires = query.Values("expires");  // yyyy-mm-dd
    rtl::TDateTime when = -1;
    // Only a 10-character value is parsed, by fixed positions: "2008-03-05" gives year 2008, month
    // 3, day 5, at 14:07:00. Any other length keeps -1, a session cookie with no expires.
    if (expires.size() == 10)
      when = rtl::EncodeDate(std::atoi(expires.substr(0, 4).c_str()),
                             std::atoi(expires.substr(5, 2).c_str()),
                             std::atoi(expires.substr(8, 2).c_str())) +
             rtl::EncodeTime(14, 7, 0, 0);
    response.SetCookieField(values, query.Values("domain"), query.Values("path"), when,
                            query.Values("secure") == "1");
    // Answers with the cookie fields the request carried, each in brackets.
    response.SetContent(joined(request.CookieFields()));
  }

  // Splits on commas: "a=1,b=2" gives two items, "a=1,,b=2" keeps an empty middle item, and an
  // empty string gives none.
  static std::vector<std::string> ParseList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
      items.push_back(item);
    return items;
  }

  void stream(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    // A missing or non-numeric size is 0, which gives an empty body.
    const int size = std::atoi(request.QueryFields().Values("size").c_str());
    std::string bytes;
    // Byte i is i modulo 256, so size 300 sends 0 through 255, then 0 through 43.
    for (int i = 0; i < size; ++i)
      bytes += static_cast<char>(i % 256);
    response.SetContentType("application/octet-stream");
    response.SetContentStream(std::make_unique<std::istringstream>(std::move(bytes)));
  }

  void form(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    // Names the content field to echo: ?name=x with a body of x=5 ends in "value[5]".
    const std::string name = request.QueryFields().Values("name");
    response.SetContentType("text/plain");
    response.SetContent("content" + joined(request.ContentFields()) + "\nquery" +
                        joined(request.QueryFields()) + "\nvalue[" +
                        request.ContentFields().Values(name) + "]");
  }

  void request(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    response.SetContentType("text/plain");
    // One name=value line per request property, so a test can compare what the server passed in.
    response.SetContent("method=" + request.Method() + "\npathinfo=" + request.PathInfo() +
                        "\nurl=" + request.URL() + "\nhost=" + request.Host() +
                        "\nremoteaddr=" + request.RemoteAddr() + "\nquery=" + request.Query() +
                        "\ncontenttype=" + request.ContentType() + "\ncontentlength=" +
                        std::to_string(request.ContentLength()) + "\ncontent=" + request.Content());
  }

  void page(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    web::TPageProducer producer;
    producer.OnHTMLTag = [](web::TPageProducer&, web::TTag tag, const std::string& name,
                            TStrings& params, std::string& replacement) {
      // A tag named unknown gets no replacement. Any other tag becomes its name in braces, with
      // "*" unless it is a custom tag, followed by its bracketed parameters: custom tag foo with
      // a=1 gives "{foo[a=1]}".
      if (name == "unknown")
        return;
      replacement = "{" + name + (tag == web::TTag::tgCustom ? "" : "*") + joined(params) + "}";
    };
    const std::string file = request.QueryFields().Values("file");
    // Declared before the template is read, so loading runs under the lowered limit. It is
    // destroyed at the end of the handler, after the content is set.
    const DescriptorsUsedUp starved(request);
    if (file.empty()) {
      // With no file named, the request body is the template.
      producer.SetHTMLDoc(request.Content());
    } else {
      // Templates come from the folder the test names; only plain file names are joined to it.
      const char* folder = std::getenv("WEB_TEST_TEMPLATES");
      // A name with no slash and no ".." names one entry directly inside the folder.
      if (!folder || file.find('/') != std::string::npos || file.find("..") != std::string::npos)
        throw rtl::Exception("no template folder");
      producer.SetHTMLFile(std::string(folder) + "/" + file);
    }
    response.SetContent(producer.Content());
  }

  // Connects to the loopback port of the query and says whether that worked.
  void connect(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    // Lowers the limit before the client opens its socket, so with starve=1 the connection needs a
    // descriptor the process may not get.
    const DescriptorsUsedUp starved(request);
    net::TcpClient client;
    client.setHost("127.0.0.1");
    client.setPort(std::atoi(request.QueryFields().Values("port").c_str()));
    client.connect(2000);
    // Reached only once connect has returned.
    response.SetContent("connected");
  }

  void status(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    // Any number from the query becomes the status, e.g. code=404; without code it is 0.
    response.SetStatusCode(std::atoi(request.QueryFields().Values("code").c_str()));
    response.SetCustomHeader("X-Test", "yes");
    response.SetContent("status");
  }

  // Keeps its instance busy for a while, so that concurrent requests need instances of their
  // own.
  void hold(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    // Without ms the wait is 0 milliseconds.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::atoi(request.QueryFields().Values("ms").c_str())));
    response.SetContent(created_ ? "held" : "not created");
  }

  void stats(TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
    response.SetContentType("text/plain");
    // Both counts come from the application serving this request, so they describe its own pool.
    response.SetContent("instances=" + std::to_string(CorvaneWebApplication().InstanceCount()) +
                        "\npeak=" + std::to_string(CorvaneWebApplication().PeakActive()));
  }

  // Set by OnCreate; false if the instance answers without it having run.
  bool created_ = false;
};

}  // namespace

// Defines CorvaneWebApplication, declared at the top, with TestModule as the module type its pool
// makes.
CORVANE_WEB_ISAPI_EXPORTS(TestModule)
