// The password's expiry through isapi-host with the site's templates: the logon's password page
// by the days left in the access data, and the password change that carries the user on with
// the fresh access data of its reply.
#include <gtest/gtest.h>

#include "common/corvaneencrypt.h"
#include "tests/mainroad/harness.h"

namespace mainroad {
namespace {

constexpr const char* kFreshAccess = "clinician|Dr C|3|20260101|20270101|90|fresh";

std::string AccessText(int daysLeft) {
  return "clinician|Dr C|3|20260101|20270101|" + std::to_string(daysLeft) + "|sig";
}

// A results server that accepts the logon with the access text for `daysLeft`, answers a
// password change with success and the fresh access data in cell 5, and leaves every other
// request to the real server.
Tap::Answerer ExpiryScript(int daysLeft) {
  return [daysLeft](const std::vector<std::string>& frame) -> std::optional<std::string> {
    if (frame.size() > 1 && frame[1] == "USERIDQ")
      return Tap::Reply(
          {"", "2", "", "", "OK", "", "", "", "", "", "", AccessText(daysLeft), frame[0]});
    if (frame.size() > 1 && frame[1] == "PSWDQ")
      return Tap::Reply({"PSWDR", "30", "1", "", "", kFreshAccess, frame[0]});
    return std::nullopt;
  };
}

bool SearchOffered(const std::string& page) {
  return page.find("<section class=\"card\" aria-labelledby=\"search-title\">") !=
         std::string::npos;
}

class PasswordExpiryTest : public ::testing::Test {
 protected:
  ResultsServer server_;
};

TEST_F(PasswordExpiryTest, TheLogonShowsThePasswordPageByTheDaysLeft) {
  struct Case {
    int daysLeft;
    std::string title;
    std::string notice;  // empty: no password page
    bool searchOffered;
  };
  const std::vector<Case> cases = {
      {-30, "Change password", "Your password has expired. Change it to go on.", false},
      {-1, "Change password", "Your password has expired. Change it to go on.", false},
      {0, "Change password", "Your password has expired. Change it to go on.", false},
      {1, "Change password", "You must change your password in 1 day.", true},
      {5, "Find results", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daysLeft);
    Tap tap(server_.port(), ExpiryScript(c.daysLeft));
    Gateway gw(tap.port());
    const std::string page = gw.logon().body;
    EXPECT_NE(page.find("<title>" + c.title), std::string::npos) << page;
    if (!c.notice.empty()) {
      EXPECT_NE(page.find(c.notice), std::string::npos) << page;
    }
    EXPECT_EQ(page.find("You must change your password in -"), std::string::npos);
    EXPECT_EQ(page.find("You must change your password in 0"), std::string::npos);
    EXPECT_EQ(SearchOffered(page), c.searchOffered) << page;
  }
}

TEST_F(PasswordExpiryTest, AnExpiredPasswordChangedGoesOnWithTheFreshAccessData) {
  Tap tap(server_.port(), ExpiryScript(0));
  Gateway gw(tap.port());
  const std::string expired = gw.logon().body;
  const Form change = {{"SESSIONID", FieldValue(expired, "SESSIONID")},
                       {"ACCESS", FieldValue(expired, "ACCESS")},
                       {"Uname", "clinician"},
                       {"PASSONLY", "1"},
                       {"PASSWORD", "Clinician-2024"},
                       {"NEWPASSWORD", "Expired-Then-New-1"},
                       {"NEWPASSWORDCHECK", "Expired-Then-New-1"}};

  // A refusal of the gateway's own checks keeps the user on the password page.
  Form differs = change;
  differs.back().second = "something else";
  const std::string refused = gw.post("changePasswd", differs).body;
  EXPECT_NE(refused.find("<title>Change password"), std::string::npos) << refused;
  EXPECT_NE(refused.find("New password did not confirm!"), std::string::npos);
  EXPECT_FALSE(SearchOffered(refused));

  const std::string changed = gw.post("changePasswd", change).body;
  EXPECT_NE(changed.find("<title>Find results"), std::string::npos) << changed;
  const std::string access = FieldValue(changed, "ACCESS");
  EXPECT_EQ(DecodeText(access, GatewayKey()), kFreshAccess);
  // The search goes out with the fresh access data.
  tap.clear();
  gw.post("PQuery", {{"SESSIONID", FreshStamp()}, {"ACCESS", access}, {"SearchID", "PHILLIPS"}});
  ASSERT_FALSE(tap.frames().empty());
  EXPECT_EQ(tap.frames().front().back(), kFreshAccess);
}

// A password change of the demo clinician through a results server on `serverPort` keeps the
// access data of the page.
void ExpectChangeKeepsTheAccessData(int serverPort) {
  Gateway gw(serverPort);
  const std::string enquiry = gw.logon().body;
  const std::string access = FieldValue(enquiry, "ACCESS");
  const std::string changed = gw.post("changePasswd", {{"SESSIONID", FreshStamp()},
                                                       {"ACCESS", access},
                                                       {"Uname", "clinician"},
                                                       {"PASSWORD", "Clinician-2024"},
                                                       {"NEWPASSWORD", "Another-New-1"},
                                                       {"NEWPASSWORDCHECK", "Another-New-1"}})
                                  .body;
  EXPECT_NE(changed.find("<title>Find results"), std::string::npos) << changed;
  EXPECT_EQ(FieldValue(changed, "ACCESS"), access);
}

// A reply without fresh access data (the identifier in cell 5, or a shorter reply) leaves the
// page's access data as it was.
TEST_F(PasswordExpiryTest, AChangeWhoseReplyBringsNoAccessDataKeepsThePagesOwn) {
  for (const std::vector<std::string>& cells : std::vector<std::vector<std::string>>{
           {"PSWDR", "30", "1", "Changed.", ""}, {"PSWDR", "30", "1"}}) {
    SCOPED_TRACE(cells.size());
    Tap tap(server_.port(),
            [cells](const std::vector<std::string>& frame) -> std::optional<std::string> {
              if (frame.size() > 1 && frame[1] == "PSWDQ") {
                std::vector<std::string> reply = cells;
                reply.push_back(frame[0]);
                return Tap::Reply(reply);
              }
              return std::nullopt;
            });
    ExpectChangeKeepsTheAccessData(tap.port());
  }
}

}  // namespace
}  // namespace mainroad
