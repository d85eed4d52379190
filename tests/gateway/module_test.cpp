/*
 * Checks the module's action table and how it routes requests. The first test compares every
 * action's name, path, method type and enabled flag, in table order, against a fixed list ending
 * in the catch-all "*". The second test sends real requests through a web application built on the
 * module. It shows that "/resgq", which has no handler, answers the same 404 page as an address no
 * action takes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/corvane_module.h"
#include "platform/web/application.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// Builds the smallest request the application accepts. It carries only a method and a path, and
// its server-variable lookup answers nothing for any name, so no handler sees server values.
web::RequestOutcome RunRequest(web::TWebApplication& application, const std::string& method,
                               const std::string& path, web::RecordingSink& sink) {
  web::RequestData data;
  data.method = method;
  data.pathInfo = path;
  data.serverVariable = [](const std::string&) -> std::optional<std::string> { return {}; };
  web::TWebRequest request(data);
  return application.HandleRequest(request, sink);
}

TEST(CorvaneModuleTest, CarriesEveryActionItemInOrder) {
  TCorvaneModule module;
  struct Item {
    const char* name;
    const char* path;
    web::TMethodType method;
  };
  using web::TMethodType;
  const std::vector<Item> expected = {
      {"logon", "/logon", TMethodType::mtPost},
      {"Authorise", "/Authorise", TMethodType::mtAny},
      {"PQuery", "/PQuery", TMethodType::mtPost},
      {"respatlq", "/respatlq", TMethodType::mtPost},
      {"Resdoclq", "/ResDoclq", TMethodType::mtPost},
      {"resq", "/resq", TMethodType::mtPost},
      {"ResButton", "/ResButton", TMethodType::mtAny},
      {"RESGQ ", "/resgq", TMethodType::mtAny},
      {"AskforCookie", "/security", TMethodType::mtGet},
      {"CheckAuthority", "/checkauthority", TMethodType::mtAny},
      {"DeleteCookie", "/deleteAuthority", TMethodType::mtPost},
      {"UserInfo", "/userinfo", TMethodType::mtPost},
      {"showPassword", "/ShowPassword", TMethodType::mtPost},
      {"ChangePasswd", "/changePasswd", TMethodType::mtPost},
      {"getZVProcedures", "/getZVProcedures", TMethodType::mtAny},
      {"showerror", "/showerrors", TMethodType::mtAny},
      {"ShowBusyStatus", "/showBusy", TMethodType::mtAny},
      {"SetDebugLevel", "/setlog", TMethodType::mtGet},
      {"ShowInfo", "/showinfo", TMethodType::mtGet},
      {"LogOff", "/logoff", TMethodType::mtPost},
      // Last, whatever no item takes.
      {"NotFound", "*", TMethodType::mtAny},
  };
  // Asserting the size first stops the loop below from indexing past the end of either list when
  // an action is added or dropped.
  ASSERT_EQ(module.Actions().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Names the item in any failure message, so a mismatch points at the action rather than at an
    // index.
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(module.Actions()[i]->Name, expected[i].name);
    EXPECT_EQ(module.Actions()[i]->PathInfo, expected[i].path);
    EXPECT_EQ(module.Actions()[i]->MethodType, expected[i].method);
    EXPECT_TRUE(module.Actions()[i]->Enabled);
  }
  // "RESGQ " is looked up with its trailing blank, exactly as the table holds it. An empty
  // OnAction is what sends its requests to the catch-all answer.
  EXPECT_FALSE(module.ActionByName("RESGQ ")->OnAction);
}

// "/resgq" has no handler of its own: like any address no item takes, it gets the short page
// that says the page does not exist.
TEST(CorvaneModuleTest, ResgqGetsThePageOfAnUnknownAddress) {
  gateway_test::GatewaySandbox sandbox;
  // The application makes its modules through this factory, so each request is handled by a
  // TCorvaneModule set up against the sandbox's state.
  web::TWebApplication application([] { return std::make_unique<TCorvaneModule>(); });
  for (const char* path : {"/resgq", "/nosuch"}) {
    SCOPED_TRACE(path);
    web::RecordingSink sink;
    // Handled together with status 404 means the catch-all action answered; the application did
    // not simply fall through.
    EXPECT_EQ(RunRequest(application, "GET", path, sink), web::RequestOutcome::Handled);
    EXPECT_EQ(sink.statusCode, 404);
    EXPECT_NE(sink.body.find("This page does not exist"), std::string::npos) << sink.body;
  }
}

}  // namespace
