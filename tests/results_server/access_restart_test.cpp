// The real program over TCP: log offs and password changes hold across a restart (the access
// data they ended stays refused at every request kind, what was issued with the change keeps
// working), and a user whose password has expired logs on for the password change only.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/clock.h"
#include "results_server/dates.h"
#include "tests/results_server/request_kinds.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

// Logs on over TCP and returns field 11 of the reply, the access data, or an empty string if the
// reply is shorter.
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
  // A copy of the demo database in a temporary folder, so what the first process writes to it is
  // there for the restart.
  const std::string database = testing::CopyDemoDatabase(folder);
  std::string loggedOff, beforeChange, fresh, untouched;
  {
    testing::ServerProcess server({"--database", database, "--port", "0"});
    loggedOff = LogOn(server.port(), "clinician", "Clinician-2024");
    beforeChange = LogOn(server.port(), "labadmin", "LabAdmin-2024");
    ASSERT_EQ(Send(server.port(), testing::LogOffFrame(loggedOff)).at(0), "LOGOFFR");
    TMMessage change =
        testing::PasswordChange(beforeChange, "labadmin", "LabAdmin-2024", "Changed-Pass-1");
    const std::vector<std::string> changed = testing::ExchangeOverTcp(server.port(), change);
    ASSERT_GT(changed.size(), 5u);
    // Field 5 of the password change reply is the fresh access data issued with the change.
    fresh = changed[5];
    // Another session of the user who logged off, valid from before the restart.
    untouched = LogOn(server.port(), "clinician", "Clinician-2024");
    EXPECT_EQ(server.stop(), 0);
  }
  // A new process over the same database: refusals after this point can only come from what the
  // first process stored.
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
      // Each case must get the same answer at every request kind: refused for the two ended
      // sessions, accepted for the other two.
      EXPECT_EQ(testing::RefusedForAccess(reply), c.refused) << c.what << " " << request.kind;
    }
  }
}

TEST(AccessRestartTest, AnExpiredPasswordIsChangedBeforeAnythingElse) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  // Expiry is set to yesterday in the copied database before the server starts, so the logon sees
  // it.
  ASSERT_TRUE(Store(database).setPasswordExpiry("labadmin", StoreDate(rtl::Now() - 1)));
  testing::ServerProcess server({"--database", database, "--port", "0"});
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = "labadmin";
  logon.FPassword = "LabAdmin-2024";
  const std::vector<std::string> logonReply = testing::ExchangeOverTcp(server.port(), logon);
  ASSERT_GT(logonReply.size(), 11u);
  EXPECT_EQ(logonReply[4], "OK");
  // The logon still succeeds, with -1 days left for a password that expired yesterday.
  EXPECT_EQ(logonReply[7], "-1");
  const std::string expired = logonReply[11];
  for (const testing::RequestOfKind& request :
       testing::RequestsOfEveryKind(expired, "labadmin", false)) {
    const std::vector<std::string> reply = Send(server.port(), request.frame);
    ASSERT_GT(reply.size(), 4u) << request.kind;
    if (request.kind == "PSWDQ") {
      // The expired data still reaches the password change check; the request's old password is
      // not accepted, so the answer is 401 instead of the expiry refusal 201.
      EXPECT_EQ(reply[3], "401") << request.kind;  // answered: the old password is wrong
    } else {
      EXPECT_EQ(reply[3], "201") << request.kind;
      EXPECT_EQ(reply[4], "Your password has expired. Change it to go on.") << request.kind;
    }
  }
  TMMessage change =
      testing::PasswordChange(expired, "labadmin", "LabAdmin-2024", "Renewed-Pass-1");
  const std::vector<std::string> changed = testing::ExchangeOverTcp(server.port(), change);
  // Field 2 being 1 marks a successful change; field 5 is the new access data used below.
  ASSERT_EQ(changed.size(), 7u);
  EXPECT_EQ(changed[2], "1");
  for (const testing::RequestOfKind& request :
       testing::RequestsOfEveryKind(changed[5], "labadmin", false))
    EXPECT_FALSE(testing::RefusedForAccess(Send(server.port(), request.frame))) << request.kind;
}

}  // namespace
}  // namespace results_server
