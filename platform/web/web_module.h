// A web module: named action items tried in order for each request. The first enabled item
// whose method type and path mask match, and that has a handler, gets the request; the handler
// may clear `handled` to let later items try.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace web {

class TWebActionItem;
class TWebModule;

// (sender, request, response, handled): handled is true on entry.
using THTTPMethodEvent = std::function<void(TWebActionItem& sender, TWebRequest& request,
                                            TWebResponse& response, bool& handled)>;
using TNotifyEvent = std::function<void(TWebModule& sender)>;

class TWebActionItem {
 public:
  std::string Name;
  // A file mask ("*", "?", "[set]") matched against the whole path info without regard to
  // case; "/logon" matches "/LOGON" but not "/logon/".
  std::string PathInfo;
  TMethodType MethodType = TMethodType::mtAny;
  bool Enabled = true;
  THTTPMethodEvent OnAction;  // an item without handler never handles a request

  // Enabled, method type any or equal to the request's, path info matching.
  bool Matches(const TWebRequest& request) const;
};

class TWebModule {
 public:
  TWebModule() = default;
  virtual ~TWebModule() = default;
  TWebModule(const TWebModule&) = delete;
  TWebModule& operator=(const TWebModule&) = delete;

  // Runs after construction of every new instance (the application calls DoCreate).
  TNotifyEvent OnCreate;

  // Items in dispatch order. References stay valid as items are added.
  std::vector<std::unique_ptr<TWebActionItem>>& Actions() { return actions_; }
  TWebActionItem& AddAction(std::string name, std::string pathInfo, TMethodType methodType,
                            THTTPMethodEvent handler);
  // Binds a member function of a module class: AddAction("Graph", "/graph", mtAny,
  // &TWebModule1::WebModule1GraphAction).
  template <class Module>
  TWebActionItem& AddAction(std::string name, std::string pathInfo, TMethodType methodType,
                            void (Module::*handler)(TWebActionItem&, TWebRequest&, TWebResponse&,
                                                    bool&)) {
    Module* self = static_cast<Module*>(this);
    return AddAction(
        std::move(name), std::move(pathInfo), methodType,
        [self, handler](TWebActionItem& sender, TWebRequest& request, TWebResponse& response,
                        bool& handled) { (self->*handler)(sender, request, response, handled); });
  }
  TWebActionItem* ActionByName(const std::string& name);

  void DoCreate();

  // Dispatches the request; a handled request whose response was not sent yet is sent. Answers
  // whether an item handled it (nothing is sent when none did). Exceptions from handlers pass.
  bool HandleRequest(TWebRequest& request, TWebResponse& response);

 private:
  std::vector<std::unique_ptr<TWebActionItem>> actions_;
};

}  // namespace web
