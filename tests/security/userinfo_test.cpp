// "/userinfo", "/ShowPassword" and the local checks of "/changePasswd" in-process: access
// levels read from the access token, the chosen user's registrations, failed stamps, the
// confirmation and minimum-length refusals and what is sent to the results server.
#include <gtest/gtest.h>

#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "messages/talvenorchatunit.h"
#include "tests/net/loopback_listener.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::AccessToken;
using security_test::Answer;
using security_test::Form;
using security_test::GatewayFixture;

// Expected page for a level that cannot be used at all: an empty value, letters, or two levels in
// one value in the cases below.
constexpr const char* kDenied901 =
    "<HTML><BODY>Access is denied. Error 901: Security session invalid.</BODY></HTML>";
// Expected page for a level that parses but is too low: 5 and -1 below, while 6 already passes.
constexpr const char* kDenied902 =
    "<HTML><BODY>Access is denied. Error 902: Security Level too low.</BODY></HTML>";
// A refusal's tags nest and close within the notice.
constexpr const char* kSorry = "<big><b><font color=\"#FF0000\"><i>Sorry!</i></font> ";

// Contents of bob's registration file, one field per CRLF line; the admin check finds the Name
// value as a table cell.
std::string Registration() {
  return "Name     : Robert Brown\r\nTime     : 14/12/2026 10:20:30\r\nUser     : bob\r\n"
         "Desc     : Ward 4\r\nPhone    : 555\r\nUsername : rb\r\n";
}

TEST(UserInfoTest, TheAccessLevelDecidesBetweenThePageAndTheDenials) {
  GatewayFixture gateway;
  security_test::WriteText(gateway.registrations() / "bob_ABC1.qnu", Registration());
  // One token value holding 7 and 3; the table expects 901 for it, so it is not read as level 7.
  const std::string levelsOf7And3 = std::string("7") + static_cast<char>(253) + "3";
  struct Case {
    std::string levels;
    std::string expectedStart;
  };
  // Each case gives the level text and the start of the expected body. Only that prefix is
  // compared, so the table part may differ. Levels 6, " 7" with a leading blank and "$9" pass; the
  // last two also get a table.
  const Case cases[] = {
      {"6", "ENQUIRY user= response= table="},
      {"5", kDenied902},
      {"", kDenied901},
      {" 7", "ENQUIRY user= response= table=<Table"},
      {levelsOf7And3, kDenied901},
      {"letters", kDenied901},
      {"$9", "ENQUIRY user= response= table=<Table"},
      {"-1", kDenied902},
  };
  for (const Case& c : cases) {
    // Names the level in any failure from this iteration.
    SCOPED_TRACE(c.levels);
    // A fresh NewMessageID as SESSIONID passes the stamp check; the next test shows that an empty
    // or altered stamp redirects instead.
    const Answer answer = gateway.post("/userinfo", Form({{"SESSIONID", NewMessageID()},
                                                          {"ACCESS", AccessToken(c.levels)},
                                                          {"WHICHUSER", "bob"}}));
    // substr yields a shorter string when the body is short, so a short body fails here and is
    // printed.
    EXPECT_EQ(answer.body.substr(0, c.expectedStart.size()), c.expectedStart) << answer.body;
  }
  // Level 6 passes, but the table needs a level above 6; with 9 it is bob's.
  const Answer admin = gateway.post(
      "/userinfo",
      Form({{"SESSIONID", NewMessageID()}, {"ACCESS", AccessToken("9")}, {"WHICHUSER", "bob"}}));
  // Matched verbatim, closing tags in the order the page writes them.
  EXPECT_NE(admin.body.find("User Registration information on <b><i>bob</b></i>"),
            std::string::npos)
      << admin.body;
  EXPECT_NE(admin.body.find("<td>Robert Brown</td>"), std::string::npos);
  // An empty choice asks for the registrations of an empty user name.
  const Answer empty = gateway.post(
      "/userinfo",
      Form({{"SESSIONID", NewMessageID()}, {"ACCESS", AccessToken("9")}, {"WHICHUSER", ""}}));
  // The whole body is compared: the notice names the empty user and no table follows.
  EXPECT_EQ(empty.body, "ENQUIRY user= response= table=<p> No User information on : </p>");
}

TEST(UserInfoTest, FailedStampsGetTheStandardAnswerAnAlteredOneIncluded) {
  GatewayFixture gateway;
  // Flips the last character of a fresh stamp so it differs in one place: ending '0' becomes '1',
  // any other ending becomes '0', e.g. '7' to '0'.
  std::string altered = NewMessageID();
  altered.back() = altered.back() == '0' ? '1' : '0';
  struct Case {
    std::string stamp;
    std::string redirect;
  };
  // An empty stamp goes to the invalid-form page, an altered one to the user-lock page.
  const Case cases[] = {
      {"", "http://www.example.test/corvane/invalidform.htm"},
      {altered, "http://www.example.test/corvane/userlockform.htm"},
  };
  // Only SESSIONID is posted, so each redirect comes from the stamp check alone, on all three
  // paths.
  for (const std::string path : {"/userinfo", "/ShowPassword", "/changePasswd"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(path + " " + c.stamp);
      const Answer answer = gateway.post(path, Form({{"SESSIONID", c.stamp}}));
      EXPECT_EQ(answer.redirect, c.redirect);
    }
  }
  // The failed stamps are expected to leave this line in the server error log.
  EXPECT_NE(GatewayState().ServerErrors.get().find("Who check returned : -1"), std::string::npos);
  EXPECT_EQ(GatewayState().NextUser.load(), 0);  // no slot was taken
}

TEST(UserInfoTest, ShowPasswordShowsTheFormForTheUser) {
  GatewayFixture gateway;
  const Answer answer = gateway.post(
      "/ShowPassword",
      Form({{"SESSIONID", NewMessageID()}, {"ACCESS", AccessToken("3")}, {"Uname", "drsmith"}}));
  // The whole body is compared; the posted Uname comes back as the user.
  EXPECT_EQ(answer.body, "PASSWORD user=drsmith response=");
}

// The local checks of a password change with a results server that would refuse any
// connection: a page from them proves nothing was sent, the transport-failure page that
// something was.
class LocalPasswordCheckTest : public ::testing::Test {
 protected:
  // The optional config text is put in front of the comms settings, which point at the refusing
  // port. refusing_ is declared before gateway_, so it is built first and port() is valid here.
  explicit LocalPasswordCheckTest(const std::string& config = "")
      : gateway_(config + "commsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" +
                 std::to_string(refusing_.port()) + "\r\n") {}

  // Posts a change for drsmith at level 3 with a fixed old password; PASSONLY is empty unless
  // given.
  Answer change(const std::string& newPassword, const std::string& check,
                const std::string& passOnly = "") {
    return gateway_.post("/changePasswd", Form({{"SESSIONID", NewMessageID()},
                                                {"ACCESS", AccessToken("3")},
                                                {"PASSWORD", "Old-Password-1"},
                                                {"NEWPASSWORD", newPassword},
                                                {"NEWPASSWORDCHECK", check},
                                                {"Uname", "drsmith"},
                                                {"PASSONLY", passOnly}}));
  }

  // Must stay declared before gateway_, whose initializer reads its port.
  testing_support::RefusingPort refusing_;
  GatewayFixture gateway_;
};

TEST_F(LocalPasswordCheckTest, ConfirmationIsTestedFirstThenTheMinimumLength) {
  const std::string differs = std::string("ENQUIRY user=drsmith response=") + kSorry +
                              "New password did not confirm!</b></big> table=";
  const std::string tooShort = std::string("ENQUIRY user=drsmith response=") + kSorry +
                               "Passwords must be at least 8 characters!</b></big> table=";
  EXPECT_EQ(change("Long-Enough-1", "Long-Enough-2").body, differs);
  // "short" and "Short" differ only in case: the confirmation refusal comes, not the length one,
  // so confirmation is tested first.
  EXPECT_EQ(change("short", "Short").body, differs);
  // PASSONLY "1" does not skip the confirmation check.
  EXPECT_EQ(change("Long-Enough-1", "Long-Enough-2", "1").body, differs);
  // Seven equal characters pass confirmation and hit the minimum of eight.
  EXPECT_EQ(change("7-chars", "7-chars").body, tooShort);
  EXPECT_EQ(change("7-chars", "7-chars", "1").body, tooShort);
  // Eight characters pass both checks; rfind with position 0 is a starts-with test for the
  // transport-failure page.
  EXPECT_EQ(change("8-chars!", "8-chars!").body.rfind("COMMS ", 0), 0u);
}

TEST_F(LocalPasswordCheckTest, NoLogLineCarriesAPassword) {
  // One refused and one sent change; no password of either may reach the log.
  change("Secret-New-1", "Secret-New-2");
  change("Secret-New-1", "Secret-New-1");
  const std::string errors = GatewayState().ServerErrors.get();
  for (const char* secret : {"Old-Password-1", "Secret-New-1", "Secret-New-2"})
    EXPECT_EQ(errors.find(secret), std::string::npos) << secret;
}

TEST_F(LocalPasswordCheckTest, PostedNamesReachTheLogEscaped) {
  // Raised before the post; the test then expects the Changing password line in the log.
  GatewayState().DebugLevel = 6;
  // The passwords differ, so nothing is sent; the name is posted with raw angle brackets.
  gateway_.post("/changePasswd", Form({{"SESSIONID", NewMessageID()},
                                       {"Uname", "<script>pwned()</script>"},
                                       {"NEWPASSWORD", "a"},
                                       {"NEWPASSWORDCHECK", "b"}}));
  const std::string errors = GatewayState().ServerErrors.get();
  EXPECT_NE(errors.find("Changing password for User &lt;script&gt;pwned()&lt;/script&gt;"),
            std::string::npos)
      << errors;
  // No unescaped tag may appear anywhere in the log.
  EXPECT_EQ(errors.find("<script>"), std::string::npos);
}

class NoMinimumPasswordTest : public LocalPasswordCheckTest {
 protected:
  // Adds a minimum of zero in front of the comms settings.
  NoMinimumPasswordTest() : LocalPasswordCheckTest("passwordmin=0\r\n") {}
};

TEST_F(NoMinimumPasswordTest, EveryConfirmedPasswordIsSentTheEmptyOneIncluded) {
  // With no minimum, an empty confirmed password passes both checks and is sent.
  EXPECT_EQ(change("", "").body.rfind("COMMS ", 0), 0u);
}

TEST(UserInfoTest, ATemplateThatCannotBeReadGivesTheFallbackTextOfThePasswordChange) {
  GatewayFixture gateway;
  // Removing the template forces the fallback answer.
  std::filesystem::remove(gateway.sandbox().templates() / "enquiry.htm");
  const Answer answer = gateway.post(
      "/changePasswd",
      Form({{"SESSIONID", NewMessageID()}, {"NEWPASSWORD", "a"}, {"NEWPASSWORDCHECK", "b"}}));
  // The fallback names the full template path, text compared as it is.
  EXPECT_EQ(answer.body,
            "<P>" + gateway.sandbox().templates().string() + "/enquiry.htm does not exists </p>");
  // The first user slot is expected to be free again after the fallback answer.
  EXPECT_FALSE(GatewayState().User(1).FBusy.load());
}

}  // namespace
