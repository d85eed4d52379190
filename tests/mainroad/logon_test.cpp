// The logon through isapi-host and the real results server: every branch of the logon table,
// over http and https, and "/Authorise".
#include <gtest/gtest.h>

#include "gateway/logon/security_code.h"
#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace mainroad {
namespace {

// Each test gets its own temporary folder and its own results server; SetUp writes the site's test
// templates into that folder before any gateway is built, because every gateway reads its pages
// from there.
class LogonTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestTemplates(templates()); }
  fs::path templates() const { return folder_.path() / "templates"; }
  // A serverPort of 0 points the gateway at the fixture's own results server; any other port lets
  // a Tap sit between the gateway and that server to rewrite the replies. The unique_ptr lets one
  // test hold several gateways with different configurations at once.
  std::unique_ptr<Gateway> gateway(const std::string& config, int serverPort = 0) {
    return std::make_unique<Gateway>(serverPort == 0 ? server_.port() : serverPort, config,
                                     templates());
  }

  TempFolder folder_;
  ResultsServer server_;
};

// An accepted logon must show the enquiry page carrying the user name, the ACCESS data and the
// SESSIONID that later forms post back.
TEST_F(LogonTest, HttpLogonAnswersTheEnquiryPageOrRedirectsToTheRejectPage) {
  const auto gw = gateway("");
  const Answer good = gw->logon();
  EXPECT_EQ(PageName(good.body), "enquiry.htm") << good.body;
  EXPECT_EQ(ShownValue(good.body, "UName"), kUser);
  EXPECT_FALSE(ShownValue(good.body, "ACCESS").empty());
  EXPECT_FALSE(ShownValue(good.body, "SESSIONID").empty());

  // A known user with the wrong password, an unknown user with the right one, and both fields
  // empty: each must end in the same 302 to the site's reject page rather than in an error page.
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {kUser, "wrong"}, {"nobody", kPassword}, {"", ""}}) {
    SCOPED_TRACE(user + "/" + password);
    const Answer refused = gw->logon(user, password);
    EXPECT_EQ(refused.status, 302);
    EXPECT_EQ(refused.header("Location"), gw->site("/logon-REJECT.htm"));
  }
  // Over http a one-character password still goes to the server (and is refused there).
  EXPECT_EQ(gw->logon(kUser, "x").header("Location"), gw->site("/logon-REJECT.htm"));
}

// Two requests with different Host headers show that the first logon's web server and scripts path
// stay fixed for the life of the gateway.
TEST_F(LogonTest, FirstLogonFillsInTheWebServerAndScriptsSettingsForGood) {
  const auto gw = gateway("");
  const Answer first =
      gw->post("logon", {{"UName", kUser}, {"PWORD", kPassword}}, "", "first.example.test:81");
  ASSERT_EQ(PageName(first.body), "enquiry.htm");
  EXPECT_EQ(ShownValue(first.body, "WEBSERVER"), "first.example.test:81");
  // The URL path in front of the library's name, less its final "/".
  EXPECT_EQ(ShownValue(first.body, "SCRIPTS"), "/scripts");
  // The second Host differs, yet the redirect still names first.example.test:81, so a later
  // request does not overwrite the recorded setting.
  const Answer later =
      gw->post("logon", {{"UName", kUser}, {"PWORD", "wrong"}}, "", "second.example.test");
  EXPECT_EQ(later.header("Location"), "http://first.example.test:81/logon-REJECT.htm");
  EXPECT_EQ(ShownValue(gw->logon().body, "WEBSERVER"), "first.example.test:81");
}

// Replies of a results server that accepts the user with the given access text and status.
Tap::Answerer LogonReply(const std::string& status, const std::string& accessText) {
  // This answers only USERIDQ requests and returns nullopt for any other. The reply puts the type
  // "2" in the second cell, the status in the fifth and the access text in the twelfth, and echoes
  // frame[0] as the last cell.
  return [=](const std::vector<std::string>& frame) -> std::optional<std::string> {
    if (frame.size() > 1 && frame[1] == "USERIDQ")
      return Tap::Reply({"", "2", "", "", status, "", "", "", "", "", "", accessText, frame[0]});
    return std::nullopt;
  };
}

// The sixth pipe-separated field of the access text decides the page. Going by these cases, 4, -1
// and 0 lead to password.htm, while 5 and 120 lead to enquiry.htm. A field that is not a number
// ("soon") or is missing altogether also leads to the enquiry page.
TEST_F(LogonTest, PasswordExpiryFieldChoosesThePasswordOrTheEnquiryPage) {
  struct Case {
    std::string accessText;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"clinician|Dr C|3|20260101|20270101|4|sig", "password.htm"},
      {"clinician|Dr C|3|20260101|20270101|-1|sig", "password.htm"},
      {"clinician|Dr C|3|20260101|20270101|0|sig", "password.htm"},
      {"clinician|Dr C|3|20260101|20270101|5|sig", "enquiry.htm"},
      {"clinician|Dr C|3|20260101|20270101|120|sig", "enquiry.htm"},
      {"clinician|Dr C|3|20260101|20270101|soon|sig", "enquiry.htm"},
      {"clinician|Dr C|3", "enquiry.htm"},
  };
  // Each case builds a fresh Tap and gateway, so nothing recorded by one case's logon (such as the
  // first-logon web server) carries over into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accessText);
    Tap tap(server_.port(), LogonReply("OK", c.accessText));
    const auto gw = gateway("", tap.port());
    const Answer answer = gw->logon();
    EXPECT_EQ(PageName(answer.body), c.page);
  }
}

// A results server that answers every logon with the reply `make` builds from the request, and
// every result list with an empty one.
Tap::Answerer LogonAnswer(std::function<std::string(const std::string& id)> make) {
  // The USERIDQ reply is built from frame[0], so each case decides where the request's identifier
  // lands. The RESPATLQ reply is an empty list, so the address-validated result list below can
  // render without real results.
  return [make](const std::vector<std::string>& frame) -> std::optional<std::string> {
    if (frame.size() > 1 && frame[1] == "USERIDQ")
      return make(frame[0]);
    if (frame.size() > 1 && frame[1] == "RESPATLQ")
      return Tap::Reply({"", "10", "3", frame[0]});
    return std::nullopt;
  };
}

// Every way in by user name: the two logons, and a result list entered by address validation.
TEST_F(LogonTest, ALogonTheServerDidNotAcceptNeverShowsALoggedOnPage) {
  // The expiry field is 30, well above the 4 that the previous test sends to the password page, so
  // an accepted logon here must land on enquiry.htm.
  const std::string access = "clinician|Dr C|3|a|b|30|sig";
  struct Case {
    std::string name;
    std::function<std::string(const std::string& id)> reply;
    bool accepted;
  };
  // Only the last case is accepted; it needs the type "2", the status OK and the access text in
  // the twelfth cell. Type "15" with full access data is still refused. The shortened replies move
  // the echoed identifier into or before the access cell, and that must not count as access data.
  const std::vector<Case> cases = {
      {"error reply",
       [](const std::string& id) {
         return Tap::Reply({"ERROR", "15", "advice", "-3",
                            "The request is longer than 65536 bytes.", "USERIDQ", "", id});
       },
       false},
      {"error reply with access data",
       [&](const std::string& id) {
         return Tap::Reply({"", "15", "", "", "OK", "", "", "", "", "", "", access, id});
       },
       false},
      {"one-field reply",
       [](const std::string&) {
         // This frame is written directly rather than through Tap::Reply and holds a single field
         // with no echoed identifier.
         return std::string(
             "\x02"
             "a\x03");
       },
       false},
      {"reply without access data",
       [](const std::string& id) {
         return Tap::Reply({"", "2", "", "", "OK", "", "", "", "", "", "", "", id});
       },
       false},
      // Replies short of cells: what stands in the access-data cell, if anything, is the
      // message identifier.
      {"reply one cell short",
       [](const std::string& id) {
         return Tap::Reply({"", "2", "", "", "OK", "", "", "", "", "", "", id});
       },
       false},
      {"reply two cells short",
       [](const std::string& id) {
         return Tap::Reply({"", "2", "", "", "OK", "", "", "", "", "", id});
       },
       false},
      {"reply of the status alone",
       [](const std::string& id) {
         return Tap::Reply({"", "2", "", "", "OK", id});
       },
       false},
      {"reply of the type alone",
       [](const std::string& id) {
         return Tap::Reply({"", "2", id});
       },
       false},
      {"proper reply",
       [&](const std::string& id) {
         return Tap::Reply({"", "2", "", "", "OK", "", "", "", "", "", "", access, id});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tap tap(server_.port(), LogonAnswer(c.reply));
    const auto gw = gateway("", tap.port());
    // Both ways in by user name must treat every reply the same way.
    for (const std::string action : {"logon", "Authorise"}) {
      SCOPED_TRACE(action);
      const Answer answer = gw->post(action, {{"UName", kUser}, {"PWORD", kPassword}});
      if (c.accepted) {
        EXPECT_EQ(PageName(answer.body), "enquiry.htm") << answer.body;
        EXPECT_FALSE(ShownValue(answer.body, "ACCESS").empty());
        continue;
      }
      EXPECT_EQ(answer.status, 302) << answer.body;
      EXPECT_TRUE(answer.header("Location").ends_with("/logon-REJECT.htm"))
          << answer.header("Location");
    }

    // MalformedStamp with UName and no ACCESS makes respatlq fall back to validating the user
    // through the results server. Its refusal goes to a different page, iplogon-REJECT.htm.
    const Answer byAddress = gw->post(
        "respatlq", {{"SESSIONID", MalformedStamp()}, {"UName", kUser}, {"URCODE", "1000001"}});
    if (c.accepted) {
      EXPECT_EQ(PageName(byAddress.body), "ipresultstable.htm");
    } else {
      EXPECT_EQ(byAddress.status, 302);
      EXPECT_TRUE(byAddress.header("Location").ends_with("/iplogon-REJECT.htm"))
          << byAddress.header("Location");
    }
  }
}

// A user name and password of 60,000 characters each make a request frame longer than the
// results server reads; its refusal must not let the user in.
TEST_F(LogonTest, OverlongLogonIsRefused) {
  const auto gw = gateway("");
  // Both actions must redirect to the reject page, whatever the results server replies when the
  // frame is cut short.
  const std::string longText(60000, 'u');
  for (const std::string action : {"logon", "Authorise"}) {
    SCOPED_TRACE(action);
    const Answer answer = gw->post(action, {{"UName", longText}, {"PWORD", longText}});
    EXPECT_EQ(answer.status, 302) << answer.body.substr(0, 300);
    EXPECT_TRUE(answer.header("Location").ends_with("/logon-REJECT.htm"))
        << answer.header("Location");
  }
}

// With an empty status, logon accepts and Authorise refuses. A status of "Bad Password" refuses
// logon even with empty access text, which shows the match ignores case.
TEST_F(LogonTest, AnEmptyStatusIsRefusedOnlyByAuthorise) {
  Tap tap(server_.port(), LogonReply("", "clinician|Dr C|3|a|b|30|sig"));
  const auto gw = gateway("", tap.port());
  EXPECT_EQ(PageName(gw->logon().body), "enquiry.htm");
  const Answer authorise = gw->post("Authorise", {{"UName", kUser}, {"PWORD", kPassword}});
  EXPECT_EQ(authorise.header("Location"), gw->site("/logon-REJECT.htm"));
  // "bad password" in any case refuses both.
  Tap refusing(server_.port(), LogonReply("Bad Password", ""));
  const auto gw2 = gateway("", refusing.port());
  EXPECT_EQ(gw2->logon().header("Location"), gw2->site("/logon-REJECT.htm"));
}

TEST_F(LogonTest, AuthoriseCarriesTheRecordAndReadsOnlyPostedFields) {
  // kPassword is 14 characters, below passwordmin=40, and no cookie is sent, yet Authorise still
  // accepts. This shows that neither https check applies to it, and PtRecord comes back as the
  // RECORD field.
  const auto gw = gateway("protocol=https\r\npasswordmin=40\r\n");
  // No cookie and no minimum length for "/Authorise", even over https.
  const Answer answer =
      gw->post("Authorise", {{"UName", kUser}, {"PWORD", kPassword}, {"PtRecord", "100123"}});
  ASSERT_EQ(PageName(answer.body), "enquiry.htm") << answer.body;
  EXPECT_EQ(FieldValue(answer.body, "RECORD"), "100123");
  // The same fields sent in a GET query string are refused, because Authorise reads only the
  // posted body.
  const Answer byGet =
      Request(gw->port(), "GET",
              "/scripts/Corvane7.so/Authorise?UName=clinician&PWORD=" + std::string(kPassword));
  EXPECT_EQ(byGet.status, 302);
  EXPECT_NE(byGet.header("Location").find("/logon-REJECT.htm"), std::string::npos);
}

// The exempt list is separated by ", ", and labadmin must still match after trimming.
TEST_F(LogonTest, HttpsDemandsTheSecurityCookieUnlessExemptOrOverridden) {
  // Written in capitals, the protocol still turns the test on.
  const auto gw = gateway("protocol=HTTPS\r\nsecurityexemptusers=someone, labadmin\r\n");
  const std::string code = MakeSecurityCode(kUser);
  struct Case {
    std::string name;
    std::string cookies;
    bool accepted;
  };
  // The cookie name's case matters ("Corvane_Clinician" is refused), but a code made from the
  // upper-cased user name is accepted. When the name appears twice, a later matching value is
  // enough.
  const std::vector<Case> cases = {
      {"no cookie", "", false},
      {"another user's cookie", "Corvane_labadmin=" + MakeSecurityCode(kAdmin), false},
      {"wrong value", "Corvane_clinician=12345", false},
      {"name in another case", "Corvane_Clinician=" + code, false},
      {"right cookie", "Corvane_clinician=" + code, true},
      {"wrong then right", "Corvane_clinician=1; Corvane_clinician=" + code, true},
      {"value of the upper-cased name", "Corvane_clinician=" + MakeSecurityCode("CLINICIAN"), true},
      {"among other cookies", "a=b; Corvane_clinician=" + code + "; c=d", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = gw->post("logon", {{"UName", kUser}, {"PWORD", kPassword}},
                                   c.cookies.empty() ? "" : "Cookie: " + c.cookies + "\r\n");
    if (c.accepted) {
      EXPECT_EQ(PageName(answer.body), "enquiry.htm");
    } else {
      EXPECT_EQ(answer.status, 302);
      // The redirect keeps the protocol exactly as configured, in capitals, in front of the
      // gateway's host and port.
      EXPECT_EQ(answer.header("Location"), "HTTPS://" + std::string("127.0.0.1:") +
                                               std::to_string(gw->port()) + "/logon-REJECT.htm");
    }
  }
  // An exempt user needs no cookie.
  EXPECT_EQ(PageName(gw->logon(kAdmin, kAdminPassword).body), "enquiry.htm");
}

// The logon looks for the cookie under the name the registration gave it: bytes that a cookie
// name cannot hold written %XX.
TEST_F(LogonTest, HttpsCookieTestReadsTheCookieNameAsTheRegistrationWritesIt) {
  // An apostrophe stays as it is, while '@', the byte 0xE9 and a space are written %40, %E9 and
  // %20. The same user's cookie under the raw '@' name is refused.
  struct Case {
    std::string user;
    std::string cookieName;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"o'brien", "Corvane_o'brien", true},
      {"bob@ward", "Corvane_bob%40ward", true},
      {"bob@ward", "Corvane_bob@ward", false},
      {"b\xE9"
       "b",
       "Corvane_b%E9b", true},
      {"ann smith", "Corvane_ann%20smith", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookieName);
    // The access text starts with the case's own user, so the results server accepts whichever
    // name the case logs on with.
    Tap tap(server_.port(), LogonReply("OK", c.user + "|Someone|3|a|b|30|sig"));
    const auto gw = gateway("protocol=https\r\n", tap.port());
    const Answer answer =
        gw->post("logon", {{"UName", c.user}, {"PWORD", kPassword}},
                 "Cookie: " + c.cookieName + "=" + MakeSecurityCode(c.user) + "\r\n");
    if (c.accepted)
      EXPECT_EQ(PageName(answer.body), "enquiry.htm") << answer.body;
    else
      EXPECT_TRUE(answer.header("Location").ends_with("/logon-REJECT.htm"));
  }
}

// The clinician, who is not exempt, still has to send the cookie. The admin, who is exempt, skips
// the cookie but not the length: 13 characters against a minimum of 14 is refused, while 14
// passes, so the minimum is inclusive.
TEST_F(LogonTest, HttpsMinimumPasswordLengthAppliesToExemptUsersToo) {
  const auto gw = gateway("protocol=https\r\npasswordmin=14\r\nsecurityexemptusers=labadmin\r\n");
  const std::string cookie = "Cookie: Corvane_clinician=" + MakeSecurityCode(kUser) + "\r\n";
  // "Clinician-2024" is exactly 14 characters long, "LabAdmin-2024" 13.
  EXPECT_EQ(PageName(gw->post("logon", {{"UName", kUser}, {"PWORD", kPassword}}, cookie).body),
            "enquiry.htm");
  const Answer shortPassword = gw->logon(kAdmin, kAdminPassword);
  EXPECT_EQ(shortPassword.status, 302);
  EXPECT_NE(shortPassword.header("Location").find("/logon-REJECT.htm"), std::string::npos);
}

TEST_F(LogonTest, OverriddenSecurityLogsOnWithoutACookie) {
  // securityoverridden=true turns off the https cookie test, so the plain logon with no cookie
  // header must reach the enquiry page.
  const auto gw = gateway("protocol=https\r\nsecurityoverridden=true\r\n");
  EXPECT_EQ(PageName(gw->logon().body), "enquiry.htm");
}

TEST_F(LogonTest, TransportFailureAnswersTheTransportFailurePage) {
  // A port that refuses connections gives the comms_error page with ERRORNUM -1. A server that
  // accepts and then closes with an empty answer gives the same page.
  testing_support::RefusingPort refusing;
  const auto gw = gateway("", refusing.port());
  const Answer answer = gw->logon();
  EXPECT_EQ(PageName(answer.body), "comms_error.htm");
  EXPECT_EQ(ShownValue(answer.body, "ERRORNUM"), "-1");
  // A server that closes without a reply.
  Tap closing(server_.port(), [](const auto&) { return std::optional<std::string>(""); });
  const auto gw2 = gateway("", closing.port());
  EXPECT_EQ(PageName(gw2->logon().body), "comms_error.htm");
}

// Removing the templates makes the gateway answer with built-in texts that contain the template
// folder's path. These are compared exactly, including the doubled space and the wording "does not
// exists".
TEST_F(LogonTest, MissingTemplatesAnswerTheirFallbackTexts) {
  fs::remove(templates() / "enquiry.htm");
  fs::remove(templates() / "comms_error.htm");
  const auto gw = gateway("");
  EXPECT_EQ(gw->logon().body,
            "<P>" + templates().string() + "/Loading enquiry.htm returned error:  </p>");
  // The comms_error fallback can only be reached through a transport failure, so this gateway
  // points at a refusing port.
  testing_support::RefusingPort refusing;
  const auto gw2 = gateway("", refusing.port());
  EXPECT_EQ(gw2->logon().body,
            "<P>" + templates().string() + "/comms_error.htm does not exists </p>");
}

}  // namespace
}  // namespace mainroad
