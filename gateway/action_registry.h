// How the action files join the web module: each defines its handler methods of
// TCorvaneModule and registers them by item name, e.g. in gateway/actions/actions_logon.cpp:
//
//   void TCorvaneModule::CorvaneModulelogonAction(web::TWebActionItem& Sender,
//       web::TWebRequest& Request, web::TWebResponse& Response, bool& Handled) { ... }
//   CORVANE_ACTION("logon", CorvaneModulelogonAction)
//
// A build links the action files it wants (gateway/CMakeLists.txt); an item whose name no
// linked file registers has no handler and handles nothing. Registration happens while the
// library loads, before any module instance exists.
#pragma once

#include <string>

#include "gateway/corvane_module.h"

namespace gateway {

using TCorvaneHandler = void (TCorvaneModule::*)(web::TWebActionItem&, web::TWebRequest&,
                                                 web::TWebResponse&, bool&);

// Registers the handler of item `itemName`; a second registration of one name replaces the
// first. Answers true (for static initialisers).
bool RegisterCorvaneAction(const std::string& itemName, TCorvaneHandler handler);

// The handler registered for `itemName`; nullptr when none is.
TCorvaneHandler RegisteredCorvaneAction(const std::string& itemName);

}  // namespace gateway

#define CORVANE_ACTION_CONCAT2(a, b) a##b
#define CORVANE_ACTION_CONCAT(a, b) CORVANE_ACTION_CONCAT2(a, b)
#define CORVANE_ACTION(itemName, method)                                                         \
  [[maybe_unused]] static const bool CORVANE_ACTION_CONCAT(corvaneActionRegistered_, __LINE__) = \
      ::gateway::RegisterCorvaneAction(itemName, &TCorvaneModule::method);
