// Log offs and password changes hold across a restart of the program: the access data they
// ended stays refused at every request kind, and what was issued with the change keeps working.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/results_server/request_kinds.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

std::string LogOn(int port, const std::string& user, const std::string& password) {
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = user;
  logon.FPassword = password;
  const std::vector<std::string> reply = testing::ExchangeOverTcp(port, logon);
  return reply.size() > 11 ? reply[11] : std::string();
}

std::vector<std::string> Send(int port, const std::string& frame) {
  return testing::ParseReply(testing::SendRaw(port, frame));
}

TEST(AccessRestartTest, LogOffsAndPasswordChangesOutliveARestart) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  std::string loggedOff, beforeChange, fresh, untouched;
  {
    testing::ServerProcess server({"--database", database, "--port", "0"});
    loggedOff = LogOn(server.port(), "clinician", "Clinician-2024");
    beforeChange = LogOn(server.port(), "labadmin", "LabAdmin-2024");
    ASSERT_EQ(Send(server.port(), testing::LogOffFrame(loggedOff)).at(0), "LOGOFFR");
    TMMessage change;
    change.FMsgType = talvenorchat::kPSWDQ;
    change.FAccess = EncodeText(beforeChange, GatewayKey());
    change.FUserName = "labadmin";
    change.FOldPassword = "LabAdmin-2024";
    change.FNewPassword = "Changed-Pass-1";
    const std::vector<std::string> changed = testing::ExchangeOverTcp(server.port(), change);
    ASSERT_GT(changed.size(), 5u);
    fresh = changed[5];
    // Another session of the user who logged off, valid from before the restart. Access data
    // is issued to the second, so a logon of the same second would be the same access data.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    untouched = LogOn(server.port(), "clinician", "Clinician-2024");
    EXPECT_EQ(server.stop(), 0);
  }
  testing::ServerProcess restarted({"--database", database, "--port", "0"});
  struct Case {
    const char* what;
    std::string access;
    std::string user;
    bool refused;
  };
  const Case cases[] = {{"logged off", loggedOff, "clinician", true},
                        {"issued before the password change", beforeChange, "labadmin", true},
                        {"issued with the password change", fresh, "labadmin", false},
                        {"another session", untouched, "clinician", false}};
  for (const Case& c : cases) {
    for (const testing::RequestOfKind& request :
         testing::RequestsOfEveryKind(c.access, c.user, c.refused)) {
      const std::vector<std::string> reply = Send(restarted.port(), request.frame);
      EXPECT_EQ(testing::RefusedForAccess(reply), c.refused) << c.what << " " << request.kind;
    }
  }
}

}  // namespace
}  // namespace results_server
