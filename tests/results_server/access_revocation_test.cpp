// Access data that is signed and within its validity is still refused once the user has given it
// up: after a log off, after a password change (for everything issued before the change), and,
// while the password has expired, for everything but the password change and the log off.
// Answered in-process by the request handler over a copy of the demo database, on a test clock.
#include <gtest/gtest.h>

#include <string>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "platform/rtl/clock.h"
#include "tests/results_server/request_kinds.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using testing::InProcessServer;
using testing::PasswordChange;
using testing::RefusedForAccess;
using testing::RequestsOfEveryKind;

constexpr const char* kExpiredText = "Your password has expired. Change it to go on.";

std::vector<std::string> Send(InProcessServer& server, const std::string& frame) {
  return testing::ParseReply(server.handler().answerFrame(frame));
}

// Every kind refuses the access data with error 201 and a description holding `reason`.
void ExpectRefusedEverywhere(InProcessServer& server, const std::string& access,
                             const std::string& user, const std::string& reason,
                             const std::string& what) {
  for (const testing::RequestOfKind& request : RequestsOfEveryKind(access, user)) {
    const std::vector<std::string> reply = Send(server, request.frame);
    ASSERT_GT(reply.size(), 5u) << what << " " << request.kind;
    EXPECT_EQ(reply[1], "15") << what << " " << request.kind;
    EXPECT_EQ(reply[3], "201") << what << " " << request.kind;
    EXPECT_NE(reply[4].find(reason), std::string::npos)
        << what << " " << request.kind << ": " << reply[4];
    EXPECT_EQ(reply[5], request.kind) << what;
    EXPECT_EQ(reply.back(), "id-" + request.kind) << what;
  }
}

// Every kind but the log off answers the request (no refusal of its access data).
void ExpectAcceptedEverywhere(InProcessServer& server, const std::string& access,
                              const std::string& user, const std::string& what) {
  for (const testing::RequestOfKind& request : RequestsOfEveryKind(access, user, false)) {
    const std::vector<std::string> reply = Send(server, request.frame);
    EXPECT_FALSE(RefusedForAccess(reply))
        << what << " " << request.kind << ": " << (reply.size() > 4 ? reply[4] : "");
  }
}

TEST(PasswordChangeRevocationTest, AccessDataIssuedBeforeTheChangeIsRefusedEverywhere) {
  InProcessServer server;
  rtl::ManualClock clock(rtl::EncodeDate(2026, 3, 2) + rtl::EncodeTime(10, 0, 0, 250));
  clock.install();
  const std::string earlier = server.logOn("labadmin", "LabAdmin-2024");
  clock.advanceMilliseconds(1000);  // 10:00:01.250
  const std::string changing = server.logOn("labadmin", "LabAdmin-2024");
  clock.advanceMilliseconds(150);  // 10:00:01.400: the same second as the change below
  const std::string sameSecond = server.logOn("labadmin", "LabAdmin-2024");
  const std::string otherUser = server.logOn("clinician", "Clinician-2024");
  ExpectAcceptedEverywhere(server, earlier, "labadmin", "before the change");

  clock.advanceMilliseconds(150);  // 10:00:01.550
  TMMessage change = PasswordChange(changing, "labadmin", "LabAdmin-2024", "Changed-Pass-1");
  const std::vector<std::string> reply = server.exchange(change);
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_EQ(reply[0], "PSWDR");
  EXPECT_EQ(reply[1], "30");
  EXPECT_EQ(reply[2], "1");
  EXPECT_EQ(reply[6], "pw-1");
  const std::string fresh = reply[5];
  EXPECT_EQ(StrField(fresh, '|', 1), "labadmin");
  EXPECT_EQ(StrField(fresh, '|', 3), "9");

  for (const std::string& old : {earlier, changing, sameSecond})
    ExpectRefusedEverywhere(server, old, "labadmin", "changed", "issued before the change");
  ExpectAcceptedEverywhere(server, fresh, "labadmin", "issued with the change");
  ExpectAcceptedEverywhere(server, otherUser, "clinician", "another user's");
  // A logon with the new password in the same second as the change works as well.
  ExpectAcceptedEverywhere(server, server.logOn("labadmin", "Changed-Pass-1"), "labadmin",
                           "a logon just after the change");
  clock.advanceMilliseconds(5000);
  ExpectAcceptedEverywhere(server, server.logOn("labadmin", "Changed-Pass-1"), "labadmin",
                           "a later logon");
}

TEST(LogOffTest, AnswersLogOffReplyAndThenRefusesThatAccessDataEverywhere) {
  InProcessServer server;
  rtl::ManualClock clock(rtl::EncodeDate(2026, 3, 2) + 0.5);
  clock.install();
  const std::string access = server.logOn();
  clock.advanceMilliseconds(1000);
  const std::string otherSession = server.logOn();
  ExpectAcceptedEverywhere(server, access, "clinician", "before the log off");

  const std::vector<std::string> reply = Send(server, testing::LogOffFrame(access, "bye-1"));
  EXPECT_EQ(reply, (std::vector<std::string>{"LOGOFFR", "32", "1", "bye-1"}));
  ExpectRefusedEverywhere(server, access, "clinician", "logged off", "after the log off");
  // The user's other sessions go on.
  ExpectAcceptedEverywhere(server, otherSession, "clinician", "another session");

  // Access data that is refused anyway gets the usual refusal at log off.
  struct Case {
    const char* what;
    std::string access;
    const char* error;
  };
  std::string altered = otherSession;
  altered.back() = altered.back() == '0' ? '1' : '0';
  const Case cases[] = {{"no access data", "", "201"},
                        {"altered", altered, "201"},
                        {"logged off already", access, "201"}};
  for (const Case& c : cases) {
    const std::vector<std::string> refused = Send(server, testing::LogOffFrame(c.access));
    ASSERT_GT(refused.size(), 5u) << c.what;
    EXPECT_EQ(refused[1], "15") << c.what;
    EXPECT_EQ(refused[3], c.error) << c.what;
    EXPECT_EQ(refused[5], "LOGOFFQ") << c.what;
  }
  clock.advanceMilliseconds(testing::TestSettings().accessMinutes * 60000.0 + 1000);
  const std::vector<std::string> expired = Send(server, testing::LogOffFrame(otherSession));
  EXPECT_EQ(expired.at(3), "202");
}

// Logons of one user at the same instant (two computers, or a logon right after a log off) are
// sessions of their own: each gets access data of its own, with the fields in their places, and
// a log off ends only the session whose access data it brings.
TEST(LogOffTest, EachLogonIsASessionOfItsOwnEvenWithinOneSecond) {
  InProcessServer server;
  rtl::ManualClock clock(rtl::EncodeDate(2026, 3, 2) + rtl::EncodeTime(10, 0, 0, 100));
  clock.install();
  const std::string first = server.logOn();
  const std::string second = server.logOn();
  EXPECT_NE(first, second);
  for (int field = 1; field <= 6; ++field)
    EXPECT_EQ(StrField(first, '|', field), StrField(second, '|', field)) << "field " << field;

  ASSERT_EQ(Send(server, testing::LogOffFrame(first)).at(0), "LOGOFFR");
  ExpectRefusedEverywhere(server, first, "clinician", "logged off", "the session logged off");
  ExpectAcceptedEverywhere(server, second, "clinician", "the other computer's session");
  const std::string again = server.logOn();
  ExpectAcceptedEverywhere(server, again, "clinician", "a logon just after the log off");
}

TEST(ExpiredPasswordTest, AnExpiredPasswordLogsOnForThePasswordChangeOnly) {
  // The demo passwords expire on 31/12/2030.
  struct Case {
    const char* what;
    rtl::TDateTime day;
    const char* daysLeft;
    bool expired;
  };
  const Case cases[] = {
      {"expires today", rtl::EncodeDate(2030, 12, 31), "0", true},
      {"expired a day ago", rtl::EncodeDate(2031, 1, 1), "-1", true},
      {"expired 30 days ago", rtl::EncodeDate(2031, 1, 30), "-30", true},
      {"a day left", rtl::EncodeDate(2030, 12, 30), "1", false},
  };
  for (const Case& c : cases) {
    InProcessServer server;
    rtl::ManualClock clock(c.day + 0.4);
    clock.install();
    TMMessage logon;
    logon.FMsgType = talvenorchat::kUSERIDQ;
    logon.FUserName = "clinician";
    logon.FPassword = "Clinician-2024";
    const std::vector<std::string> logonReply = server.exchange(logon);
    ASSERT_GT(logonReply.size(), 11u) << c.what;
    EXPECT_EQ(logonReply[4], "OK") << c.what;
    EXPECT_EQ(logonReply[7], c.daysLeft) << c.what;
    const std::string access = logonReply[11];
    if (!c.expired) {
      ExpectAcceptedEverywhere(server, access, "clinician", c.what);
      continue;
    }
    for (const testing::RequestOfKind& request : RequestsOfEveryKind(access, "clinician")) {
      if (request.kind == "PSWDQ" || request.kind == "LOGOFFQ")
        continue;
      const std::vector<std::string> reply = Send(server, request.frame);
      ASSERT_GT(reply.size(), 4u) << c.what << " " << request.kind;
      EXPECT_EQ(reply[3], "201") << c.what << " " << request.kind;
      EXPECT_EQ(reply[4], kExpiredText) << c.what << " " << request.kind;
    }
    // The change is open to it, and its fresh access data is full access.
    clock.advanceMilliseconds(2000);
    TMMessage change = PasswordChange(access, "clinician", "Clinician-2024", "Renewed-Pass-1");
    const std::vector<std::string> changed = server.exchange(change);
    ASSERT_EQ(changed.size(), 7u) << c.what << ": " << (changed.size() > 4 ? changed[4] : "");
    EXPECT_EQ(changed[2], "1") << c.what;
    EXPECT_GT(std::stoi(StrField(changed[5], '|', 6)), 0) << c.what;
    ExpectAcceptedEverywhere(server, changed[5], "clinician", c.what);
    ExpectRefusedEverywhere(server, access, "clinician", "changed", c.what);
  }
}

TEST(ExpiredPasswordTest, AccessDataOfAnExpiredPasswordMayLogOff) {
  InProcessServer server;
  rtl::ManualClock clock(rtl::EncodeDate(2031, 2, 1) + 0.4);
  clock.install();
  const std::string access = server.logOn();
  ASSERT_FALSE(access.empty());
  EXPECT_EQ(Send(server, testing::LogOffFrame(access)).at(0), "LOGOFFR");
  ExpectRefusedEverywhere(server, access, "clinician", "logged off", "after the log off");
}

}  // namespace
}  // namespace results_server
