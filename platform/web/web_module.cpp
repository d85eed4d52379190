/*
 * Action items are kept behind unique pointers, so the reference that AddAction returns stays
 * valid as the vector grows. HandleRequest walks the items in insertion order and lets a handler
 * pass the request on.
 */
#include "platform/web/web_module.h"

#include "platform/web/path_mask.h"

namespace web {

bool TWebActionItem::Matches(const TWebRequest& request) const {
  if (!Enabled)
    return false;
  // An mtAny item takes every request method.
  if (MethodType != TMethodType::mtAny && MethodType != request.MethodType())
    return false;
  return MatchesMask(request.PathInfo(), PathInfo);
}

TWebActionItem& TWebModule::AddAction(std::string name, std::string pathInfo,
                                      TMethodType methodType, THTTPMethodEvent handler) {
  auto item = std::make_unique<TWebActionItem>();
  item->Name = std::move(name);
  item->PathInfo = std::move(pathInfo);
  item->MethodType = methodType;
  item->OnAction = std::move(handler);
  actions_.push_back(std::move(item));
  return *actions_.back();
}

TWebActionItem* TWebModule::ActionByName(const std::string& name) {
  for (auto& item : actions_) {
    // Names are compared without regard to case; with duplicate names the earliest item wins.
    if (SameFieldName(item->Name, name))
      return item.get();
  }
  return nullptr;
}

void TWebModule::DoCreate() {
  if (OnCreate)
    OnCreate(*this);
}

bool TWebModule::HandleRequest(TWebRequest& request, TWebResponse& response) {
  bool handled = false;
  for (auto& item : actions_) {
    // An item without a handler cannot take the request; the search goes on past it.
    if (!item->OnAction || !item->Matches(request))
      continue;
    // Each handler starts with handled true. If the last matching handler clears it, the request
    // counts as unhandled.
    handled = true;
    item->OnAction(*item, request, response, handled);
    if (handled)
      break;
  }
  if (handled)
    response.SendResponse();
  return handled;
}

}  // namespace web
