// Through isapi-host with Corvane7.so and the demo results server: the registration handshake
// with an acknowledgement computed as the administrator's tool does, the cookie letting a
// logon over https through, the password change, the procedure list, and a full run at debug
// level 10 after which no diagnostic page and no log file shows a secret.
#include <gtest/gtest.h>

#include <regex>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "tests/mainroad/harness.h"
#include "tests/security/ack_tool.h"

namespace {

namespace fs = std::filesystem;
using mainroad::Answer;
using mainroad::FieldValue;
using mainroad::FieldValues;
using mainroad::Gateway;
using mainroad::ResultsServer;
using security_test::SecurityKey;
using security_test::ToolAcknowledgement;
using security_test::ToolSecurityCode;

constexpr const char* kSeed = "Host-Seed";
constexpr const char* kNewPassword = "Fresh-Password-7";

bool IsPage(const Answer& answer, const std::string& title) {
  return answer.status == 200 &&
         answer.body.find("<title>" + title + " &middot;") != std::string::npos;
}

// Every Set-Cookie header of an answer.
std::vector<std::string> Cookies(const Answer& answer) {
  // Collects only the value part of each header line: the regex needs the start of the head or a
  // CRLF before "Set-Cookie:", and it matches in any case. Spaces or tabs after the colon are
  // dropped. The vector is empty when no such header exists.
  std::vector<std::string> found;
  const std::regex line("(^|\r\n)Set-Cookie:[ \t]*([^\r\n]*)", std::regex::icase);
  for (auto it = std::sregex_iterator(answer.head.begin(), answer.head.end(), line);
       it != std::sregex_iterator(); ++it)
    found.push_back((*it)[2].str());
  return found;
}

// Each test gets its own results server and temporary folder. The gateway started by start()
// points at the server's port, the register folder and the log file in that folder.
class SecurityHostTest : public ::testing::Test {
 protected:
  // The register folder must exist before any gateway starts, because start() names it as
  // secureusers and a successful registration writes its .qnu file there.
  SecurityHostTest() { fs::create_directories(register_()); }

  // The caller's settings come first, so each must already end in "\r\n". For example,
  // start("protocol=https\r\n") sends
  // "protocol=https\r\nsecurityseed=Host-Seed\r\nsecureusers=<folder>/register\r\nlogfile=<folder>/corvane.log.htm\r\n".
  std::unique_ptr<Gateway> start(const std::string& config = "") {
    return std::make_unique<Gateway>(
        server_.port(), config + "securityseed=" + kSeed + "\r\nsecureusers=" +
                            register_().string() + "\r\nlogfile=" + logFile().string() + "\r\n");
  }
  fs::path register_() const { return folder_.path() / "register"; }
  fs::path logFile() const { return folder_.path() / "corvane.log.htm"; }

  // "/security", then "/checkauthority" with the tool's acknowledgement; the answer.
  Answer registerComputer(const Gateway& gateway, const std::string& user,
                          std::string* code = nullptr, std::string* acknowledgement = nullptr) {
    const Answer page = mainroad::Request(gateway.port(), "GET", "/scripts/Corvane7.so/security",
                                          "", "", "127.0.0.1:" + std::to_string(gateway.port()));
    EXPECT_TRUE(IsPage(page, "Register this computer")) << page.body;
    // The issued code is also part of the registration file name, "clinician_<code>.qnu", which
    // the first test reads.
    const std::string issued = FieldValue(page.body, "authorisationcode");
    EXPECT_TRUE(std::regex_match(issued, std::regex("[A-E]{3}-?[0-9]+"))) << issued;
    // The acknowledgement is computed from the same seed the gateway was given in start(). A
    // different seed would give an acknowledgement that the gateway's check at "/checkauthority"
    // does not accept.
    const std::string ack = ToolAcknowledgement(SecurityKey{kSeed}, issued);
    // The out-parameters are optional: the first test needs the code to find the file, and the
    // debug-level test adds the acknowledgement to its secrets.
    if (code)
      *code = issued;
    if (acknowledgement)
      *acknowledgement = ack;
    // The SESSIONID must come from the same security page that issued the code. The name,
    // description, phone and network user posted here reappear in the registration file checked by
    // the first test.
    return gateway.post("checkauthority", {{"SESSIONID", FieldValue(page.body, "SESSIONID")},
                                           {"authorisationcode", issued},
                                           {"acknowledgement", ack},
                                           {"Uname", user},
                                           {"ActualName", "Dr Casey Morgan"},
                                           {"Description", "Ward 4 desk"},
                                           {"PhoneNum", "555 0101"},
                                           {"NetUser", "cmorgan"}});
  }

  // Posts a password change from the password form of `page`.
  Answer changePassword(const Gateway& gateway, const std::string& page,
                        const std::string& oldPassword, const std::string& newPassword,
                        const std::string& check, bool passOnly) {
    // SESSIONID and ACCESS are taken from an already logged-on page, and the user is always kUser.
    // PASSONLY "1" posts as if from the forced password page, and "" posts as if from the ordinary
    // enquiry page.
    return gateway.post("changePasswd", {{"SESSIONID", FieldValue(page, "SESSIONID")},
                                         {"ACCESS", FieldValue(page, "ACCESS")},
                                         {"Uname", mainroad::kUser},
                                         {"PASSWORD", oldPassword},
                                         {"NEWPASSWORD", newPassword},
                                         {"NEWPASSWORDCHECK", check},
                                         {"PASSONLY", passOnly ? "1" : ""}});
  }

  ResultsServer server_;
  gateway_test::TempFolder folder_;
};

TEST_F(SecurityHostTest, RegistrationHandshakeSetsTheCookieThatLetsALogonOverHttpsThrough) {
  // Over https the gateway applies the registration cookie test to logons, which is why the first
  // logon below is refused.
  const auto gateway = start("protocol=https\r\n");
  // Without the cookie the logon is rejected.
  const Answer rejected = gateway->logon();
  EXPECT_EQ(rejected.status, 302);
  EXPECT_NE(rejected.header("Location").find("/logon-REJECT.htm"), std::string::npos);

  std::string code;
  const Answer registered = registerComputer(*gateway, mainroad::kUser, &code);
  EXPECT_TRUE(IsPage(registered, "Computer registered")) << registered.body;
  const std::vector<std::string> cookies = Cookies(registered);
  ASSERT_EQ(cookies.size(), 1u) << registered.head;
  // The expected cookie value depends only on the seed and the user name, not on the issued code.
  const std::string cookieValue = ToolSecurityCode(SecurityKey{kSeed}, mainroad::kUser);
  // rfind with position 0 returning 0 is a prefix test: the header must start with
  // "Corvane_clinician=<value>;".
  EXPECT_EQ(cookies[0].rfind(std::string("Corvane_clinician=") + cookieValue + ";", 0), 0u)
      << cookies[0];
  EXPECT_NE(cookies[0].find("path=/;"), std::string::npos) << cookies[0];
  const std::string file =
      gateway_test::ReadText(register_() / (std::string("clinician_") + code + ".qnu"));
  // Only the start of the file's Time line is compared, since its value depends on when the test
  // ran; the remaining lines are matched exactly further on.
  EXPECT_EQ(file.rfind("Name     : Dr Casey Morgan\r\nTime     : ", 0), 0u) << file;
  EXPECT_NE(file.find("\r\nUser     : clinician\r\nDesc     : Ward 4 desk\r\nPhone    : "
                      "555 0101\r\nUsername : cmorgan\r\n"),
            std::string::npos)
      << file;

  // With the cookie the logon goes through.
  const Answer admitted =
      gateway->post("logon", {{"UName", mainroad::kUser}, {"PWORD", mainroad::kPassword}},
                    "Cookie: Corvane_clinician=" + cookieValue + "\r\n");
  EXPECT_TRUE(IsPage(admitted, "Find results")) << admitted.status << admitted.head;

  // A wrong acknowledgement is refused and sets nothing.
  const Answer page = mainroad::Request(gateway->port(), "GET", "/scripts/Corvane7.so/security");
  const Answer refused = gateway->post(
      "checkauthority", {{"SESSIONID", FieldValue(page.body, "SESSIONID")},
                         {"authorisationcode", FieldValue(page.body, "authorisationcode")},
                         {"acknowledgement", "12345"},
                         {"Uname", mainroad::kUser},
                         {"ActualName", "x"},
                         {"Description", "y"}});
  EXPECT_TRUE(IsPage(refused, "Registration not accepted"));
  EXPECT_TRUE(Cookies(refused).empty());

  // "/deleteAuthority" overwrites the cookie where it was set, expired and secure over https.
  const Answer deleted = gateway->post(
      "deleteAuthority",
      {{"SESSIONID", FieldValue(admitted.body, "SESSIONID")}, {"Uname", mainroad::kUser}});
  EXPECT_TRUE(IsPage(deleted, "Registration removed")) << deleted.body;
  ASSERT_EQ(Cookies(deleted).size(), 1u);
  EXPECT_EQ(Cookies(deleted)[0].rfind("Corvane_clinician=Deleted; domain=127.0.0.1; path=/;", 0),
            0u)
      << Cookies(deleted)[0];
  // The replacement cookie carries "; secure" because this gateway runs with protocol=https.
  EXPECT_NE(Cookies(deleted)[0].find("; secure"), std::string::npos);
}

TEST_F(SecurityHostTest, PasswordChangeRefusalsAndSuccessAgainstTheResultsServer) {
  // With passwordmin=8, "Short-7" (seven characters) is one under the minimum.
  const auto gateway = start("passwordmin=8\r\n");
  // One logon page serves every change below, so its SESSIONID and ACCESS must keep working across
  // several posts.
  const std::string page = gateway->logon().body;
  ASSERT_FALSE(FieldValue(page, "ACCESS").empty()) << page;

  struct Case {
    const char* why;
    std::string oldPassword, newPassword, check;
    bool passOnly;
    const char* title;
    std::string shown;
  };
  // Only the results server's refusal on the forced page stays on "Change password". The gateway's
  // own checks, a differing confirmation or a short password, return to "Find results" even when
  // PASSONLY is set.
  const Case refusals[] = {
      {"confirmation differs", mainroad::kPassword, kNewPassword, "Fresh-Password-8", false,
       "Find results", "New password did not confirm!"},
      {"confirmation differs, forced page", mainroad::kPassword, kNewPassword, "Fresh-Password-8",
       true, "Find results", "New password did not confirm!"},
      {"too short", mainroad::kPassword, "Short-7", "Short-7", true, "Find results",
       "Passwords must be at least 8 characters!"},
      {"server refuses", "Wrong-Old-1", kNewPassword, kNewPassword, false, "Find results",
       "The old password is not correct."},
      {"server refuses, forced page", "Wrong-Old-1", kNewPassword, kNewPassword, true,
       "Change password", "The old password is not correct."},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.why);
    const Answer answer =
        changePassword(*gateway, page, c.oldPassword, c.newPassword, c.check, c.passOnly);
    EXPECT_TRUE(IsPage(answer, c.title)) << answer.body;
    EXPECT_NE(answer.body.find("Sorry!"), std::string::npos);
    EXPECT_NE(answer.body.find(c.shown), std::string::npos) << answer.body;
  }
  // A 200 answer here shows that none of the refused changes reached the stored password.
  EXPECT_EQ(gateway->logon().status, 200);  // the old password still holds

  // Accepted from the forced password page: on to the enquiry page.
  const Answer changed =
      changePassword(*gateway, page, mainroad::kPassword, kNewPassword, kNewPassword, true);
  EXPECT_TRUE(IsPage(changed, "Find results")) << changed.body;
  EXPECT_EQ(changed.body.find("Sorry!"), std::string::npos);
  EXPECT_TRUE(IsPage(gateway->logon(mainroad::kUser, kNewPassword), "Find results"));
  // After the change the old password gets the 302 redirect of a refused logon.
  EXPECT_EQ(gateway->logon(mainroad::kUser, mainroad::kPassword).status, 302);
}

TEST_F(SecurityHostTest, ProcedureListFromTheResultsServer) {
  const auto gateway = start();
  // One "code,name" line per requested code, in the order asked, each ending in CRLF.
  const std::string lines = "ELEC,Electrolytes  Urea and Creatinine\r\nFBC,Full Blood Count\r\n";
  // The comma in the GET query is sent URL-encoded as %2C.
  EXPECT_EQ(mainroad::Request(gateway->port(), "GET",
                              "/scripts/Corvane7.so/getZVProcedures?Codes=ELEC%2CFBC")
                .body,
            lines);
  // Lower-case codes give the same upper-case lines, so codes are matched in any case; the
  // SESSIONID here is a fresh stamp.
  EXPECT_EQ(
      gateway->post("getZVProcedures", {{"SESSIONID", NewMessageID()}, {"Codes", "elec,fbc"}}).body,
      lines);
  // An unknown code and an expired stamp both answer a lone ",", while a post without Codes
  // answers "ERR,ERR,ERR".
  EXPECT_EQ(gateway->post("getZVProcedures", {{"Codes", "NOSUCH"}}).body, ",");
  EXPECT_EQ(
      gateway->post("getZVProcedures", {{"SESSIONID", mainroad::ExpiredStamp()}, {"Codes", "ELEC"}})
          .body,
      ",");
  EXPECT_EQ(gateway->post("getZVProcedures", {{"UName", "x"}}).body, "ERR,ERR,ERR");
}

TEST_F(SecurityHostTest, WithTheAccessKeyOnlyTheServersOwnLevelsOpenUserInformation) {
  // The gateway is given the results server's public key file as its access key.
  const auto gateway = start("accesskeyfile=" + server_.publicKeyFile().string() + "\r\n");
  const Answer admin =
      gateway->post("logon", {{"UName", mainroad::kAdmin}, {"PWORD", mainroad::kAdminPassword}});
  ASSERT_TRUE(IsPage(admin, "Find results")) << admin.body;
  EXPECT_NE(admin.body.find("name = \"WHICHUSER\""), std::string::npos);
  const Answer info = gateway->post("userinfo", {{"SESSIONID", FieldValue(admin.body, "SESSIONID")},
                                                 {"ACCESS", FieldValue(admin.body, "ACCESS")},
                                                 {"WHICHUSER", mainroad::kUser}});
  // No registration was made in this test, so the administrator is told there is no information on
  // the clinician.
  EXPECT_NE(info.body.find("No User information on : clinician"), std::string::npos) << info.body;

  // The clinician's token with the levels field raised from 3 to 9 and scrambled again.
  const Answer clinician =
      gateway->post("logon", {{"UName", mainroad::kUser}, {"PWORD", mainroad::kPassword}});
  std::string text = DecodeText(FieldValue(clinician.body, "ACCESS"), GatewayKey());
  // Position just after the second '|', i.e. the start of the third field. For example, in
  // "a|b|3|x" the second '|' is at index 3, so levels is 4 and substr(4, 2) is "3|".
  const std::size_t levels = text.find('|', text.find('|') + 1) + 1;
  ASSERT_EQ(text.substr(levels, 2), "3|");
  text[levels] = '9';
  // The altered text is encoded with the same key, so only the changed levels field differs, and
  // the gateway answers with error 901.
  const Answer forged =
      gateway->post("userinfo", {{"SESSIONID", FieldValue(clinician.body, "SESSIONID")},
                                 {"ACCESS", EncodeText(text, GatewayKey())},
                                 {"WHICHUSER", mainroad::kUser}});
  EXPECT_EQ(forged.body,
            "<HTML><BODY>Access is denied. Error 901: Security session invalid.</BODY></HTML>");
}

TEST_F(SecurityHostTest, AfterAFullRunAtDebugLevel10NoPageOrLogShowsASecret) {
  // The administrator logs on without a registration: exempt from the cookie test.
  const auto gateway = start("protocol=https\r\nsecurityexemptusers=nobody, labadmin\r\n");
  const auto get = [&gateway](const std::string& path) {
    return mainroad::Request(gateway->port(), "GET", "/scripts/Corvane7.so/" + path).body;
  };
  // ASSERT, because without debug level 10 the search for secrets afterwards would prove little.
  ASSERT_NE(get("setlog?debuglevel=10").find("<b>10</b>"), std::string::npos);

  // The wrong password counts as a secret too, since refused logons and the refused change send
  // it.
  std::vector<std::string> secrets = {mainroad::kPassword, mainroad::kAdminPassword, kNewPassword,
                                      "Wrong-Old-1"};
  std::vector<std::string> pages;
  std::string code, acknowledgement;
  const Answer registered = registerComputer(*gateway, mainroad::kUser, &code, &acknowledgement);
  pages.push_back(registered.body);
  secrets.push_back(acknowledgement);
  const std::string cookieValue = ToolSecurityCode(SecurityKey{kSeed}, mainroad::kUser);
  secrets.push_back(cookieValue);
  const std::string cookie = "Cookie: Corvane_clinician=" + cookieValue + "\r\n";

  // A wrong cookie value, refused logons, a logon, a search, a refused and a good password change,
  // the administrator's user information and the procedure list.
  gateway->post("logon", {{"UName", mainroad::kUser}, {"PWORD", "Wrong-Old-1"}},
                "Cookie: Corvane_clinician=99" + cookieValue + "\r\n");
  gateway->post("logon", {{"UName", mainroad::kUser}, {"PWORD", "Wrong-Old-1"}}, cookie);
  const Answer logon =
      gateway->post("logon", {{"UName", mainroad::kUser}, {"PWORD", mainroad::kPassword}}, cookie);
  ASSERT_TRUE(IsPage(logon, "Find results")) << logon.body;
  pages.push_back(logon.body);
  pages.push_back(gateway
                      ->post("PQuery", {{"SESSIONID", FieldValue(logon.body, "SESSIONID")},
                                        {"ACCESS", FieldValue(logon.body, "ACCESS")},
                                        {"Uname", mainroad::kUser},
                                        {"PATIENTCODE", "1000001"},
                                        {"SEARCHTYPE", "PATIENT"}})
                      .body);
  // The first change fails on the wrong old password; the second one, on the ordinary page, makes
  // kNewPassword current.
  pages.push_back(
      changePassword(*gateway, logon.body, "Wrong-Old-1", kNewPassword, kNewPassword, true).body);
  pages.push_back(
      changePassword(*gateway, logon.body, mainroad::kPassword, kNewPassword, kNewPassword, false)
          .body);
  const Answer admin =
      gateway->post("logon", {{"UName", mainroad::kAdmin}, {"PWORD", mainroad::kAdminPassword}});
  pages.push_back(admin.body);
  pages.push_back(gateway
                      ->post("userinfo", {{"SESSIONID", FieldValue(admin.body, "SESSIONID")},
                                          {"ACCESS", FieldValue(admin.body, "ACCESS")},
                                          {"WHICHUSER", mainroad::kUser}})
                      .body);
  // registerComputer ran earlier in this test, so user information now exists for the clinician.
  EXPECT_NE(pages.back().find("User Registration information on"), std::string::npos);
  gateway->post("getZVProcedures", {{"SESSIONID", FieldValue(logon.body, "SESSIONID")},
                                    {"Codes", "ELEC"},
                                    {"UName", mainroad::kUser}});

  // Every stamp and access token the pages carried, and the access texts they stand for.
  for (const std::string& page : pages) {
    for (const std::string& stamp : FieldValues(page, "SESSIONID")) {
      // Both the whole stamp and the part after its '>' are searched for, in case only that part
      // is written out.
      secrets.push_back(stamp);
      secrets.push_back(StrAfter(stamp, ">"));
    }
    for (const std::string& token : FieldValues(page, "ACCESS")) {
      // Empty ACCESS fields are skipped: find with an empty string would always match at position
      // 0.
      if (token.empty())
        continue;
      secrets.push_back(token);
      const std::string text = DecodeText(token, GatewayKey());
      secrets.push_back(text);
      secrets.push_back(StrField(text, '|', 7));  // the signature
    }
  }

  // Six secrets are fixed (four passwords, the acknowledgement and the cookie value), so at least
  // fourteen came from stamps and tokens.
  ASSERT_GE(secrets.size(), 20u);  // the run did carry stamps and tokens to look for
  const std::string errors = get("showerrors");
  const std::string busy = get("showBusy");
  // The log file is read only after "setlog?Savelog" reports OK, which writes the log out to
  // logFile().
  ASSERT_NE(get("setlog?Savelog").find("Log Save Result</b>: OK"), std::string::npos);
  const std::string logText = gateway_test::ReadText(logFile());
  // These positive checks show that the error page and the log recorded this run, so finding no
  // secret in them means something.
  EXPECT_NE(errors.find("Logged on Successfully"), std::string::npos) << errors;
  EXPECT_NE(logText.find("changed their password"), std::string::npos);
  for (const std::string& secret : secrets) {
    // Secrets under four characters are skipped, since such short text could appear in the pages
    // by chance.
    if (secret.size() < 4)
      continue;
    // The trace names the secret that failed, since the three checks below do not print it.
    SCOPED_TRACE(secret);
    EXPECT_EQ(errors.find(secret), std::string::npos);
    EXPECT_EQ(busy.find(secret), std::string::npos);
    EXPECT_EQ(logText.find(secret), std::string::npos);
  }
}

}  // namespace
