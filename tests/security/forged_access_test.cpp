// Access levels are trusted only from access data that the results server signed and whose
// validity has not ended: the gateway (in-process, so that its clock can be moved) logs on
// against the real results server over TCP, which writes the public key the gateway reads.
// Tokens with raised levels, an altered signature or an ended validity open neither
// "/userinfo" nor the user-information form and the registration table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "gateway/gateway_state.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text.h"
#include "results_server/dates.h"
#include "results_server/sqlite_db.h"
#include "results_server/store.h"
#include "tests/mainroad/harness.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::Answer;
using security_test::Form;
using security_test::GatewayFixture;

constexpr const char* kDenied901 =
    "<HTML><BODY>Access is denied. Error 901: Security session invalid.</BODY></HTML>";
constexpr const char* kLevelSeparator = "\xFD";

std::string Between(const std::string& text, const std::string& left, const std::string& right) {
  const std::size_t from = text.find(left);
  if (from == std::string::npos)
    return "";
  const std::size_t start = from + left.size();
  return text.substr(start, text.find(right, start) - start);
}

// The configuration of a gateway that talks to `server` and reads its key from `keyFile`.
std::string GatewayConfiguration(const mainroad::ResultsServer& server,
                                 const std::filesystem::path& keyFile) {
  return "accesskeyfile=" + keyFile.string() +
         "\r\ncommsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" +
         std::to_string(server.port()) + "\r\n";
}

// The scrambled access token of a logon through `gateway`, whose enquiry page begins with
// "ENQUIRY [<#ACCESS>]".
std::string LogOn(GatewayFixture& gateway, const std::string& user, const std::string& password) {
  const Answer page = gateway.post("/logon", Form({{"UName", user}, {"PWORD", password}}));
  const std::string token = mainroad::HtmlUnescape(Between(page.body, "ENQUIRY [", "]"));
  EXPECT_FALSE(token.empty()) << page.body;
  return token;
}

class ForgedAccessTest : public ::testing::Test {
 protected:
  ForgedAccessTest() : gateway_(GatewayConfiguration(server_, server_.publicKeyFile())) {
    gateway_.writeTemplate("enquiry.htm",
                           "ENQUIRY [<#ACCESS>] form=<#USERACCESS> table=<#ACCESSRESPONSE>");
    gateway_.writeTemplate("password.htm", "PASSWORD form=<#USERACCESS>");
    security_test::WriteText(gateway_.registrations() / "bob_ABC1.qnu",
                             "Name     : Robert Brown\r\nTime     : 14/12/2026 10:20:30\r\n"
                             "User     : bob\r\nDesc     : Ward 4\r\nPhone    : 555 0101\r\n"
                             "Username : rb\r\n");
  }

  std::string logOn(const std::string& user, const std::string& password) {
    return LogOn(gateway_, user, password);
  }

  // The results server's database file, for a test that changes a user while it runs.
  std::string database_;
  mainroad::ResultsServer server_{[this](const std::string& database) { database_ = database; }};
  GatewayFixture gateway_;
};

TEST_F(ForgedAccessTest, OnlySignedUnexpiredAccessDataOpensUserInformation) {
  const std::string admin = logOn(mainroad::kAdmin, mainroad::kAdminPassword);
  const std::string clinician = logOn(mainroad::kUser, mainroad::kPassword);
  ASSERT_EQ(StrField(DecodeText(clinician, GatewayKey()), '|', 3), "3");

  // The clinician's levels raised from 3 to 9 and scrambled again with the gateway's key.
  std::string raisedText = DecodeText(clinician, GatewayKey());
  const std::size_t levels =
      StrField(raisedText, '|', 1).size() + StrField(raisedText, '|', 2).size() + 2;
  raisedText.replace(levels, 1, "9");
  ASSERT_EQ(StrField(raisedText, '|', 3), "9");
  // The administrator's signature with one hexadecimal digit changed.
  std::string alteredText = DecodeText(admin, GatewayKey());
  alteredText.back() = alteredText.back() == '0' ? '1' : '0';
  // Levels that only an altered token could claim: 7 and 9 beside the clinician's 3.
  std::string addedText = DecodeText(clinician, GatewayKey());
  addedText.replace(levels, 1, std::string("3") + kLevelSeparator + "9");

  struct Case {
    const char* what;
    std::string token;
    double hoursLater;  // how far the gateway's clock is moved on
    bool admitted;
  };
  const Case cases[] = {
      {"levels raised", EncodeText(raisedText, GatewayKey()), 0, false},
      {"level added", EncodeText(addedText, GatewayKey()), 0, false},
      {"signature altered", EncodeText(alteredText, GatewayKey()), 0, false},
      {"expired", admin, 13, false},
      {"valid", admin, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::ManualClock clock(rtl::Now() + c.hoursLater / 24.0);
    clock.install();
    const Answer info = gateway_.post(
        "/userinfo",
        Form({{"SESSIONID", NewMessageID()}, {"ACCESS", c.token}, {"WHICHUSER", "bob"}}));
    const Answer password = gateway_.post(
        "/ShowPassword",
        Form({{"SESSIONID", NewMessageID()}, {"ACCESS", c.token}, {"Uname", "clinician"}}));
    if (c.admitted) {
      EXPECT_NE(info.body.find("<td>Robert Brown</td>"), std::string::npos) << info.body;
      EXPECT_NE(info.body.find("form=<form action="), std::string::npos) << info.body;
      EXPECT_NE(password.body.find("name = \"WHICHUSER\""), std::string::npos) << password.body;
    } else {
      EXPECT_EQ(info.body, kDenied901);
      EXPECT_EQ(password.body, "PASSWORD form=");
    }
  }
}

// A signed, unexpired token that its user ended with "Log off" opens neither "/userinfo" nor
// the user-information form: the gateway asks the results server before it shows them.
TEST_F(ForgedAccessTest, ALoggedOffTokenOpensNoUserInformation) {
  const std::string admin = logOn(mainroad::kAdmin, mainroad::kAdminPassword);
  const auto userInfo = [&] {
    return gateway_.post(
        "/userinfo",
        Form({{"SESSIONID", NewMessageID()}, {"ACCESS", admin}, {"WHICHUSER", "bob"}}));
  };
  const auto passwordPage = [&] {
    return gateway_.post(
        "/ShowPassword",
        Form({{"SESSIONID", NewMessageID()}, {"ACCESS", admin}, {"Uname", mainroad::kAdmin}}));
  };
  ASSERT_NE(userInfo().body.find("<td>Robert Brown</td>"), std::string::npos);
  ASSERT_NE(passwordPage().body.find("name = \"WHICHUSER\""), std::string::npos);
  gateway_.post("/logoff", Form({{"SESSIONID", NewMessageID()}, {"ACCESS", admin}}));
  EXPECT_EQ(userInfo().body, kDenied901);
  EXPECT_EQ(passwordPage().body, "PASSWORD form=");
}

TEST_F(ForgedAccessTest, AClinicianWithAValidTokenIsStillRefusedForALowLevel) {
  const std::string clinician = logOn(mainroad::kUser, mainroad::kPassword);
  const Answer info = gateway_.post(
      "/userinfo",
      Form({{"SESSIONID", NewMessageID()}, {"ACCESS", clinician}, {"WHICHUSER", "bob"}}));
  EXPECT_EQ(info.body,
            "<HTML><BODY>Access is denied. Error 902: Security Level too low.</BODY></HTML>");
}

// A gateway started before the results server wrote its key reads the key once it is there,
// trying at most once a second.
TEST(AccessKeyTest, AKeyFileWrittenAfterTheStartIsReadOnALaterRequest) {
  mainroad::ResultsServer server;
  gateway_test::TempFolder folder;
  const std::filesystem::path lateKey = folder.path() / "access.pub";
  rtl::ManualClock clock(rtl::Now());
  clock.install();
  GatewayFixture gateway(GatewayConfiguration(server, lateKey));
  gateway.writeTemplate("enquiry.htm", "ENQUIRY [<#ACCESS>]");
  const std::string admin = LogOn(gateway, mainroad::kAdmin, mainroad::kAdminPassword);
  ASSERT_FALSE(admin.empty());
  const auto userInfo = [&] {
    return gateway
        .post("/userinfo",
              Form({{"SESSIONID", NewMessageID()}, {"ACCESS", admin}, {"WHICHUSER", "bob"}}))
        .body;
  };

  EXPECT_EQ(userInfo(), kDenied901);
  std::filesystem::copy_file(server.publicKeyFile(), lateKey);
  // Within the second of the last attempt the file is not read again.
  clock.advanceMilliseconds(900);
  EXPECT_EQ(userInfo(), kDenied901);
  clock.advanceMilliseconds(100);
  EXPECT_NE(userInfo(), kDenied901);
}

// Many requests at once while the key file appears: each trusts no level or the right ones.
TEST(AccessKeyTest, ManyRequestsAtOnceWhileTheKeyFileAppears) {
  mainroad::ResultsServer server;
  gateway_test::TempFolder folder;
  const std::filesystem::path lateKey = folder.path() / "access.pub";
  GatewayFixture gateway(GatewayConfiguration(server, lateKey));
  gateway.writeTemplate("enquiry.htm", "ENQUIRY [<#ACCESS>]");
  const std::string admin = LogOn(gateway, mainroad::kAdmin, mainroad::kAdminPassword);
  ASSERT_FALSE(admin.empty());
  const std::string forged = security_test::AccessToken("9");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      while (!stop) {
        const std::string body =
            gateway
                .post(
                    "/userinfo",
                    Form({{"SESSIONID", NewMessageID()}, {"ACCESS", forged}, {"WHICHUSER", "bob"}}))
                .body;
        if (body != kDenied901)
          ++wrong;
      }
    });
  std::filesystem::copy_file(server.publicKeyFile(), lateKey);
  // The administrator's levels are trusted within a few seconds (one attempt a second).
  bool trusted = false;
  for (int i = 0; i < 100 && !trusted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    trusted =
        gateway
            .post("/userinfo",
                  Form({{"SESSIONID", NewMessageID()}, {"ACCESS", admin}, {"WHICHUSER", "bob"}}))
            .body != kDenied901;
  }
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_TRUE(trusted);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(AccessKeyTest, ANamedKeyFileThatCannotBeReadTrustsNoLevel) {
  GatewayFixture gateway("accesskeyfile=/nonexistent/access.pub\r\n");
  EXPECT_EQ(GatewayState().AccessKeyStatus.load(), gateway::AccessKeyStatus::Unusable);
  const Answer info = gateway.post("/userinfo", Form({{"SESSIONID", NewMessageID()},
                                                      {"ACCESS", security_test::AccessToken("9")},
                                                      {"WHICHUSER", "bob"}}));
  EXPECT_EQ(info.body, kDenied901);
}

}  // namespace

namespace {

// The templates of the site, each written as its name, the page's access data and the two
// level-gated tags, so that every page an action answers shows whether they were filled.
constexpr const char* kTemplateNames[] = {
    "Doctable",           "comms_error",     "enquiry",       "enquiry_error",
    "enquiryanddoctable", "enquiryandtable", "graphpagenew",  "ipresultspage",
    "ipresultstable",     "password",        "resultspage",   "resultstable",
    "securityfail",       "securityset",     "securityunset", "setsecurity"};

// Whether a page shows anything of the administrator's section: the select of registered
// users, a registration table or its "no information" line.
bool ShowsUserInformation(const std::string& page) {
  return page.find("\"WHICHUSER\"") != std::string::npos ||
         page.find("Robert Brown") != std::string::npos ||
         page.find("User Registration information") != std::string::npos ||
         page.find("No User information") != std::string::npos;
}

// Level-9 access data that the results server no longer honours, or honours only for the
// password change: what the administrator's section must never show for, on any page.
class RevokedAccessTest : public ForgedAccessTest {
 protected:
  RevokedAccessTest() {
    for (const char* name : kTemplateNames)
      gateway_.writeTemplate(std::string(name) + ".htm",
                             rtl::UpperCase(name) +
                                 " [<#ACCESS>] response=<#PasswordResponse> form=<#USERACCESS> "
                                 "table=<#ACCESSRESPONSE>");
  }

  // The access data of the page that answered a logon (the search page or the password page).
  std::string logOnTo(const std::string& password) {
    const Answer page =
        gateway_.post("/logon", Form({{"UName", mainroad::kAdmin}, {"PWORD", password}}));
    const std::string token = mainroad::HtmlUnescape(Between(page.body, " [", "]"));
    EXPECT_FALSE(token.empty()) << page.body;
    return token;
  }

  Answer changePassword(const std::string& access, const std::string& oldPassword,
                        const std::string& newPassword, const std::string& check) {
    return gateway_.post("/changePasswd", Form({{"SESSIONID", NewMessageID()},
                                                {"ACCESS", access},
                                                {"Uname", mainroad::kAdmin},
                                                {"PASSWORD", oldPassword},
                                                {"NEWPASSWORD", newPassword},
                                                {"NEWPASSWORDCHECK", check}}));
  }
};

TEST_F(RevokedAccessTest, NoActionShowsTheAdministratorsSectionForRevokedOrExpiredData) {
  const std::string newPassword = "LabAdmin-Changed-1";
  // A second between the steps, so that each logon's access data counts from its own second
  // (a log off or a change ends the data issued in its second).
  const auto nextSecond = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };
  const std::string loggedOff = logOnTo(mainroad::kAdminPassword);
  gateway_.post("/logoff", Form({{"SESSIONID", NewMessageID()}, {"ACCESS", loggedOff}}));
  nextSecond();
  const std::string preChange = logOnTo(mainroad::kAdminPassword);
  const Answer changed =
      changePassword(preChange, mainroad::kAdminPassword, newPassword, newPassword);
  ASSERT_NE(changed.body.find("Your password has been changed"), std::string::npos) << changed.body;
  ASSERT_TRUE(ShowsUserInformation(changed.body)) << changed.body;
  nextSecond();
  const std::string valid = logOnTo(newPassword);
  ASSERT_TRUE(results_server::Store(database_).setPasswordExpiry(
      mainroad::kAdmin, results_server::StoreDate(rtl::Now() - 1)));
  const std::string expired = logOnTo(newPassword);
  ASSERT_EQ(StrField(DecodeText(expired, GatewayKey()), '|', 6), "-1");

  const auto fields = [&](const std::string& access) {
    return std::vector<std::pair<std::string, std::string>>{
        {"SESSIONID", NewMessageID()}, {"ACCESS", access},    {"WHICHUSER", "bob"},
        {"Uname", mainroad::kAdmin},   {"SearchID", "SMITH"}, {"INDEX", "N"},
        {"returncount", "10"},         {"URCODE", "100234"},  {"DOCCODE", "D0012"}};
  };
  const char* const paths[] = {"/logon",          "/Authorise",       "/PQuery",
                               "/respatlq",       "/ResDoclq",        "/resq",
                               "/ResButton",      "/resgq",           "/security",
                               "/checkauthority", "/deleteAuthority", "/userinfo",
                               "/ShowPassword",   "/getZVProcedures", "/showerrors",
                               "/showBusy",       "/setlog",          "/showinfo"};
  struct Data {
    const char* what;
    std::string access;
  };
  const Data revoked[] = {
      {"logged off", loggedOff}, {"issued before the change", preChange}, {"expired", expired}};
  for (const Data& data : revoked) {
    SCOPED_TRACE(data.what);
    for (const char* path : paths) {
      SCOPED_TRACE(path);
      const std::string body = gateway_.post(path, Form(fields(data.access))).body;
      EXPECT_FALSE(ShowsUserInformation(body)) << body;
    }
    // Every way a password change can be refused: by the results server (a wrong old
    // password, or the data itself) and by the gateway (no confirmation, too short).
    for (const auto& [oldPassword, check] :
         {std::pair{std::string("wrong"), newPassword + "2"},
          std::pair{newPassword, newPassword + "x"},
          std::pair{std::string("wrong"), std::string("short")}}) {
      const std::string next = check == "short" ? "short" : newPassword + "2";
      const std::string body = changePassword(data.access, oldPassword, next, check).body;
      EXPECT_FALSE(ShowsUserInformation(body)) << oldPassword << " " << check << " " << body;
    }
    // The log off last: after it, for the expired data too, nothing is shown either.
    const std::string body = gateway_.post("/logoff", Form(fields(data.access))).body;
    EXPECT_FALSE(ShowsUserInformation(body)) << body;
  }
  // Data the results server honours still shows the section after a refused change.
  EXPECT_TRUE(
      ShowsUserInformation(changePassword(valid, "wrong", "Another-One-1", "Another-One-1").body));
}

// A full name from the users table is text: the welcome of the search page and of the
// expired-password page shows its markup escaped.
TEST(FullNameTest, AFullNameHoldingMarkupIsShownAsText) {
  const std::string name = "<x7q>\"'z";
  mainroad::ResultsServer server([&](const std::string& database) {
    results_server::Database db(database, results_server::Database::Mode::OpenExisting);
    db.exec("UPDATE users SET full_name = '<x7q>\"''z'");
    db.exec("UPDATE users SET password_expires = '2000-01-01' WHERE name = 'labadmin'");
  });
  GatewayFixture gateway(GatewayConfiguration(server, server.publicKeyFile()));
  gateway.writeTemplate("enquiry.htm", "ENQUIRY <#PasswordResponse>");
  gateway.writeTemplate("password.htm", "PASSWORD <#PasswordResponse>");
  struct Case {
    const char* user;
    const char* password;
    const char* page;
  };
  for (const Case& c : {Case{mainroad::kUser, mainroad::kPassword, "ENQUIRY "},
                        Case{mainroad::kAdmin, mainroad::kAdminPassword, "PASSWORD "}}) {
    const Answer page = gateway.post("/logon", Form({{"UName", c.user}, {"PWORD", c.password}}));
    EXPECT_EQ(page.body, std::string(c.page) + "Welcome, &lt;x7q&gt;&quot;&#39;z.") << c.user;
    EXPECT_EQ(page.body.find(name), std::string::npos) << c.user;
  }
}

}  // namespace
