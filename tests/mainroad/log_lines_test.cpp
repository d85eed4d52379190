// What the logon, search, result-list and report actions write into the gateway's log, read
// back through the operator's log page: every situation names itself, and no cookie value,
// password or session stamp appears in clear.
#include <gtest/gtest.h>

#include "gateway/logon/security_code.h"
#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace mainroad {
namespace {

// Each test gets its own folder, with the test templates written into it by SetUp before any
// gateway in the test body is built on templates(), and its own results server whose port the
// gateways are given.
class LogLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestTemplates(templates()); }
  fs::path templates() const { return folder_.path() / "templates"; }

  TempFolder folder_;
  ResultsServer server_;
};

TEST_F(LogLinesTest, LogonSituationsOverHttps) {
  // The configuration sets the minimum password length to 14 and exempts labadmin, so labadmin's
  // 13-character password logs the minimum-length line below instead of being refused silently.
  Gateway gw(server_.port(), "protocol=https\r\npasswordmin=14\r\nsecurityexemptusers=labadmin\r\n",
             templates());
  // This cookie value does not match the stored code, so the logon must log a mismatch whose
  // AuthCode appears only as the mask.
  const std::string secretCookie = "9876543210123";
  gw.post("logon", {{"UName", kUser}, {"PWORD", kPassword}},
          "Cookie: Corvane_clinician=" + secretCookie + "\r\n");
  // Posted without any cookie header, which gives the "no security profile" line.
  gw.post("logon", {{"UName", "nocookie"}, {"PWORD", kPassword}});
  gw.logon(kAdmin, kAdminPassword);  // exempt, but 13 characters
  // A cookie carrying the real code for kUser, so the next two logons reach the password check
  // rather than the cookie mismatch.
  const std::string cookie = "Cookie: Corvane_clinician=" + MakeSecurityCode(kUser) + "\r\n";
  gw.post("logon", {{"UName", kUser}, {"PWORD", "Wrong-password"}}, cookie);
  // Raised just before the last, correct logon; the two success lines are expected from that post.
  gw.setDebugLevel(10);
  gw.post("logon", {{"UName", kUser}, {"PWORD", kPassword}}, cookie);

  const std::string log = gw.log();
  // Every expected line is found by substring search anywhere in the log; a failure prints the
  // whole log.
  for (const std::string line : {
           "A request was received from clinician but the AuthCode \"*****\" did not match the "
           "stored value.",
           "A request was received from nocookie but no security profile was present.",
           "User labadmin attempted to log on with a password of less than the minimum 14 "
           "characters.",
           "User clinician submitted a bad password.",
           "Successful logon.  Loading Enquiry page",
           "User clinician Logged on Successfully",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The rejected cookie value, the valid security code and the password must appear nowhere in the
  // log.
  EXPECT_EQ(log.find(secretCookie), std::string::npos);
  EXPECT_EQ(log.find(MakeSecurityCode(kUser)), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(LogLinesTest, FaultyExpiryFieldIsLoggedAndTheLogonGoesOn) {
  // Every frame the gateway sends gets the same reply, echoing the frame's first field last;
  // "soon" sits in the subfield of the user record that the gateway reads as the password timeout.
  Tap tap(server_.port(), [](const std::vector<std::string>& frame) -> std::optional<std::string> {
    return Tap::Reply(
        {"", "2", "", "", "OK", "", "", "", "", "", "", "u|n|3|a|b|soon|s", frame[0]});
  });
  Gateway gw(tap.port(), "", templates());
  // A faulty timeout is only logged; the logon still ends on the enquiry page.
  EXPECT_EQ(PageName(gw.logon().body), "enquiry.htm");
  EXPECT_NE(gw.log().find("The password timeout field for user clinician was faulty. Value was "
                          "\"soon\""),
            std::string::npos);
}

TEST_F(LogLinesTest, SessionCheckAndAddressValidationLines) {
  Gateway gw(server_.port(), "", templates());
  // Expired, malformed and altered stamps each reach a session check, and each action logs its own
  // wording of the result.
  gw.post("PQuery", {{"SESSIONID", ExpiredStamp()}});
  gw.post("PQuery", {{"SESSIONID", MalformedStamp()}});
  gw.post("PQuery", {{"SESSIONID", AlteredStamp()}});
  gw.post("resq", {{"SESSIONID", MalformedStamp()}});
  // Address validation is tried for both users: labadmin is refused from this address, while
  // clinician's logon is finalised.
  gw.post("respatlq", {{"SESSIONID", MalformedStamp()}, {"UName", kAdmin}, {"URCODE", "1000001"}});
  gw.post("respatlq", {{"SESSIONID", MalformedStamp()}, {"UName", kUser}, {"URCODE", "1000001"}});
  const std::string log = gw.log();
  for (const std::string line : {
           "User page has timed out",
           "PQUERY \"Who\" check returned : 999",
           "Who check returned : -1",
           "RESQ \"Who\" check returned : 999",
           "Respatlq who is:-999",
           "IP User is attempting to validate as labadmin",
           "User labadmin attempted to access results from an invalid IP address.",
           "IP User is attempting to validate as clinician",
           "Finalised Logon using IP address validation",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(LogLinesTest, SearchRequestIsLoggedWithEveryValueMasked) {
  Gateway gw(server_.port(), "", templates());
  const std::string access = gw.access();
  // Set before the search, so that the request line is dumped, with every value replaced by the
  // mask.
  gw.setDebugLevel(10);
  gw.post("PQuery", {{"SESSIONID", FreshStamp()},
                     {"ACCESS", access},
                     {"B1", "Patients"},
                     {"SearchID", "PHILLIPS"}});
  const std::string log = gw.log();
  EXPECT_NE(log.find("<p>PQuery RequestSESSIONID=*****&ACCESS=*****&B1=*****&SearchID=*****</p>"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Doing Patient Query 3"), std::string::npos);
  EXPECT_NE(log.find("Returned Message type 4"), std::string::npos);
  // The patient picked by the search is named only as the mask, never by their code.
  EXPECT_NE(log.find("Doing Single Patient Result List for *****"), std::string::npos);
  EXPECT_EQ(log.find("List for 1000278"), std::string::npos);
}

// What a user typed into a search box (often a patient's name) never reaches the log: not
// through the reply dump (the server echoes the key), and the request frame of a doctor's
// result list paged from "/PQuery" shows its fields only as the mask and their lengths.
TEST_F(LogLinesTest, SearchKeysAndFramesReachTheLogOnlyAsLengths) {
  Gateway gw(server_.port(), "", templates());
  const std::string access = gw.access();
  gw.setDebugLevel(10);
  gw.post("PQuery", {{"SESSIONID", FreshStamp()},
                     {"ACCESS", access},
                     {"B1", "Doctors"},
                     {"SearchID", "PHILLIPS"}});
  // Pages a doctor's result list with Next, so the gateway builds a RESDOCLQ frame from DocID and
  // BOTRECORD.
  gw.post("PQuery", {{"SESSIONID", FreshStamp()},
                     {"ACCESS", access},
                     {"B4", "Next"},
                     {"QTYPE", "RESDOCLR"},
                     {"DocID", "D003"},
                     {"BOTRECORD", "100034 LFT"}});
  const std::string log = gw.log();
  EXPECT_EQ(log.find("PHILLIPS"), std::string::npos) << log;
  const std::size_t line = log.find("Doing Doctor Query.\x02");
  ASSERT_NE(line, std::string::npos) << log;
  // The frame runs from the query line to the next "</p>" closing that log entry.
  const std::string frame = log.substr(line, log.find("</p>", line) - line);
  // Masked fields keep only their lengths: "D003" shows as *****(4) and "100034 LFT" as *****(10).
  EXPECT_NE(frame.find("\x1c"
                       "RESDOCLQ\x1c"
                       "8\x1c"
                       "*****(4)\x1c"
                       "*****(1)\x1c\x1c"
                       "*****(10)"),
            std::string::npos)
      << frame;
  EXPECT_EQ(frame.find("100034"), std::string::npos) << frame;
}

}  // namespace
}  // namespace mainroad
