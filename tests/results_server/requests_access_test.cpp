// Logon, access data and password change, answered in-process by the request handler over a
// copy of the demo database. The client side is the gateway's own TMMessage and token
// scrambler, so both ends are shown to agree.
#include <gtest/gtest.h>

#include <string>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "platform/rtl/clock.h"
#include "results_server/access_token.h"
#include "results_server/passwords.h"
#include "tests/results_server/request_kinds.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using testing::InProcessServer;
using testing::PasswordChange;

// The message identifier comes back as the reply's last cell, which the tests check. FRemoteAddr
// is the caller's address that address validation compares with the user's allowed addresses.
TMMessage Logon(const std::string& user, const std::string& password, const std::string& address) {
  TMMessage m;
  m.FMsgType = talvenorchat::kUSERIDQ;
  m.FMessageID = "<7>250101120000000";
  m.FUserName = user;
  m.FPassword = password;
  m.FRemoteAddr = address;
  return m;
}

// A patient search carrying the access data as the gateway would: scrambled in FAccess.
TMMessage SearchWith(const std::string& accessData) {
  TMMessage m;
  m.FMsgType = talvenorchat::kPATQ;
  m.FMessageID = "search-1";
  m.FSearchKey = "1000001";
  m.FReturnCount = "20";
  m.FIndexMode = "N";
  m.FAccess = EncodeText(accessData, GatewayKey());
  return m;
}

TEST(LogonTest, GoodPasswordAnswersAccessDataWithLevelsAndDaysLeft) {
  InProcessServer server;
  struct Case {
    const char* user;
    const char* password;
    const char* levels;
  };
  // The upper-case name shows that user names match regardless of case. Cell 11 holds the access
  // data as '|'-separated fields: field 3 is the access levels and field 6 the days left until the
  // password expires.
  for (const Case& c :
       {Case{"clinician", "Clinician-2024", "3"}, Case{"labadmin", "LabAdmin-2024", "9"},
        Case{"CLINICIAN", "Clinician-2024", "3"}}) {
    TMMessage m = Logon(c.user, c.password, "10.0.0.8");
    const std::vector<std::string> reply = server.exchange(m);
    ASSERT_GE(reply.size(), 13u) << c.user;
    // Cell 1 is the reply type, and "15" marks an error reply, so a logon that worked must not
    // carry it.
    EXPECT_NE(reply[1], "15") << c.user;
    EXPECT_EQ(reply[4], "OK");
    EXPECT_EQ(StrField(reply[11], '|', 3), c.levels) << c.user;
    EXPECT_GT(std::stoi(StrField(reply[11], '|', 6)), 5);
    EXPECT_EQ(reply.back(), "<7>250101120000000");
  }
}

TEST(LogonTest, DaysLeftCountsToThePasswordExpiry) {
  InProcessServer server;
  // The clock is installed so the server reads this fixed time. The 0.75 puts it three quarters of
  // the way into the day, and days left must still come to 5, so the part of the day already gone
  // does not lower the count.
  rtl::ManualClock clock(rtl::EncodeDate(2030, 12, 26) + 0.75);
  clock.install();
  TMMessage m = Logon("clinician", "Clinician-2024", "");
  const std::vector<std::string> reply = server.exchange(m);
  EXPECT_EQ(StrField(reply.at(11), '|', 6), "5");  // expires 31/12/2030
}

// Every refusal, an unknown name's too, costs one password hash and answers alike, so that
// neither the answer nor the work tells whether a name exists.
TEST(LogonTest, RefusalsAnswerBadPasswordInCellFourAndHandOutNoAccessData) {
  InProcessServer server;
  struct Case {
    const char* what;
    TMMessage message;
  };
  // The last three cases use the caller's address as the password, which lets clinician in from an
  // allowed address (see the test after this one). They try it for a user whose addresses do not
  // include it, from another address, and with an address that differs from the one sent as the
  // password.
  Case cases[] = {
      {"wrong password", Logon("clinician", "clinician-2024", "10.0.0.8")},
      {"empty password", Logon("clinician", "", "")},
      {"unknown user", Logon("nobody", "Clinician-2024", "10.0.0.8")},
      {"address not allowed for the user", Logon("labadmin", "127.0.0.1", "127.0.0.1")},
      {"another address than the allowed one", Logon("clinician", "10.9.9.9", "10.9.9.9")},
      {"address as password but sent from elsewhere", Logon("clinician", "127.0.0.1", "10.9.9.9")},
  };
  for (Case& c : cases) {
    // Reading the counter right before and after the exchange attributes exactly the hashing of
    // this one request.
    const std::uint64_t hashedBefore = PasswordVerifications();
    const std::vector<std::string> reply = server.exchange(c.message);
    EXPECT_EQ(PasswordVerifications() - hashedBefore, 1u) << c.what;
    ASSERT_GE(reply.size(), 8u) << c.what;
    EXPECT_EQ(reply[1], "15") << c.what;
    EXPECT_EQ(reply[4], "bad password") << c.what;
    EXPECT_EQ(reply[5], "USERIDQ") << c.what;
    EXPECT_EQ(reply[6], c.message.FUserName) << c.what;
    EXPECT_EQ(reply.back(), "<7>250101120000000") << c.what;
    // A refusal has exactly eight cells, so no access data can follow in cell 11.
    EXPECT_EQ(reply.size(), 8u) << c.what;  // no cell 11
  }
}

TEST(LogonTest, AddressValidationLetsInAUserWhoseAllowedAddressesHoldIt) {
  InProcessServer server;
  TMMessage m = Logon("clinician", "127.0.0.1", "127.0.0.1");
  const std::vector<std::string> reply = server.exchange(m);
  ASSERT_GE(reply.size(), 12u);
  EXPECT_EQ(reply[4], "OK");
  TMMessage search = SearchWith(reply[11]);
  // Reply type "4" is the answer for a single patient. It shows that access data won through
  // address validation is accepted like any other.
  EXPECT_EQ(server.exchange(search).at(1), "4");
}

TEST(AccessDataTest, ScrambledTokenFromTheGatewayIsAccepted) {
  InProcessServer server;
  // logOn returns the access data unscrambled, and SearchWith scrambles it with the gateway's key.
  TMMessage m = SearchWith(server.logOn());
  const std::vector<std::string> reply = server.exchange(m);
  EXPECT_EQ(reply.at(1), "4");
  EXPECT_EQ(reply.at(3), "1000001");
  EXPECT_EQ(reply.back(), "search-1");
}

TEST(AccessDataTest, AnyChangedByteIsRefusedAsAltered) {
  InProcessServer server;
  const std::string access = server.logOn();
  // One change inside each of the seven fields: user, name, levels, issued, valid until,
  // days left, signature.
  std::size_t fieldStart = 0;
  // fieldStart moves from the first character of one '|'-separated field to the next, and each
  // pass changes only that character. A '9' becomes '8', a 'z' becomes 'y', and any other
  // character moves up by one. In the signature the character becomes 'a', or 'b' if it already
  // was 'a'.
  for (int field = 1; field <= 7; ++field) {
    std::string altered = access;
    char& c = altered[fieldStart];
    c = (c == '9') ? '8' : (c == 'z' ? 'y' : static_cast<char>(c + 1));
    if (field == 7)
      c = (access[fieldStart] == 'a') ? 'b' : 'a';
    TMMessage m = SearchWith(altered);
    const std::vector<std::string> reply = server.exchange(m);
    EXPECT_EQ(reply.at(1), "15") << "field " << field << ": " << altered;
    EXPECT_EQ(reply.at(3), "201") << "field " << field;
    EXPECT_EQ(reply.back(), "search-1");
    // The next field is found in the unaltered access data, so the positions stay those of the
    // original fields.
    fieldStart = access.find('|', fieldStart) + 1;
  }
}

TEST(AccessDataTest, MissingForeignOrMangledTokensAreRefused) {
  InProcessServer server;
  const std::string access = server.logOn();
  ServerSettings otherServer = testing::TestSettings();
  // otherServer gets a key pair from a seed of its own. A grant it signs must fail here even
  // though its fields are well formed.
  access_data::Seed otherSeed{};
  otherSeed[0] = 1;
  otherServer.key = access_data::KeyPairFromSeed(otherSeed);
  AccessGrant grant;
  grant.userName = "labadmin";
  grant.accessLevels = {9};
  grant.validUntil = rtl::Now() + 1;
  std::string scrambledThenChanged = EncodeText(access, GatewayKey());
  // Changing a character of the scrambled text, not of the access data, checks that a garbled
  // transfer is refused too.
  scrambledThenChanged[10] = scrambledThenChanged[10] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string scrambled;
  };
  const Case cases[] = {
      {"empty", ""},
      {"signed with another server's key",
       EncodeText(IssueAccessData(grant, otherServer.key), GatewayKey())},
      {"signature cut off", EncodeText(access.substr(0, access.rfind('|')), GatewayKey())},
      {"one field more", EncodeText("x|" + access, GatewayKey())},
      {"scrambled text changed", scrambledThenChanged},
      {"not scrambled at all", access},
  };
  for (const Case& c : cases) {
    // Each case sets FAccess directly, so "not scrambled at all" reaches the server as plain
    // access data. Every case here is refused with 201; the 202 for expiry is covered by the next
    // test.
    TMMessage m = SearchWith("");
    m.FAccess = c.scrambled;
    const std::vector<std::string> reply = server.exchange(m);
    EXPECT_EQ(reply.at(1), "15") << c.what;
    EXPECT_EQ(reply.at(3), "201") << c.what;
  }
}

TEST(AccessDataTest, AccessDataExpiresAfterItsLifetime) {
  InProcessServer server;
  rtl::ManualClock clock(rtl::EncodeDate(2025, 3, 10) + 0.5);
  clock.install();
  const std::string access = server.logOn();
  // accessMinutes is converted to milliseconds. Two seconds before the end the access data still
  // works. After three more seconds it is one second past its lifetime and is refused with 202
  // instead of 201.
  const double lifetimeMs = testing::TestSettings().accessMinutes * 60000.0;

  clock.advanceMilliseconds(lifetimeMs - 2000);
  TMMessage stillValid = SearchWith(access);
  EXPECT_EQ(server.exchange(stillValid).at(1), "4");

  clock.advanceMilliseconds(3000);
  TMMessage expired = SearchWith(access);
  const std::vector<std::string> reply = server.exchange(expired);
  EXPECT_EQ(reply.at(1), "15");
  EXPECT_EQ(reply.at(3), "202");
}

// Returns true only when cell 4 of the logon reply is "OK"; a refused logon puts "bad password"
// there.
bool CanLogOn(InProcessServer& server, const std::string& user, const std::string& password) {
  TMMessage m = Logon(user, password, "10.0.0.8");
  return server.exchange(m).at(4) == "OK";
}

TEST(PasswordChangeTest, ChangedPasswordReplacesTheOldOne) {
  InProcessServer server;
  // A change that works answers with "1" in cell 2 and a message in cell 3 that contains
  // "changed". Afterwards only the new password logs on.
  TMMessage m = PasswordChange(server.logOn(), "clinician", "Clinician-2024", "Better-Password-1");
  const std::vector<std::string> reply = server.exchange(m);
  EXPECT_EQ(reply.at(2), "1");
  EXPECT_NE(reply.at(3).find("changed"), std::string::npos);
  EXPECT_EQ(reply.back(), "pw-1");
  EXPECT_TRUE(CanLogOn(server, "clinician", "Better-Password-1"));
  EXPECT_FALSE(CanLogOn(server, "clinician", "Clinician-2024"));
}

TEST(PasswordChangeTest, RefusalsGiveTheReasonInCellFourAndChangeNothing) {
  InProcessServer server;
  const std::string clinician = server.logOn();
  const std::string admin = server.logOn("labadmin", "LabAdmin-2024");
  struct Case {
    const char* what;
    TMMessage message;
    const char* reason;
  };
  // In the "another user's access data" case, labadmin's access data asks to change clinician's
  // password with the right old password, and it must still be refused.
  Case cases[] = {
      {"wrong old password", PasswordChange(clinician, "clinician", "guess", "New-Password-1"),
       "old password"},
      {"empty new password", PasswordChange(clinician, "clinician", "Clinician-2024", ""), "empty"},
      {"another user's access data",
       PasswordChange(admin, "clinician", "Clinician-2024", "New-Password-1"), "another user"},
      {"no access data", PasswordChange("", "clinician", "Clinician-2024", "New-Password-1"),
       "Access refused"},
  };
  for (Case& c : cases) {
    const std::vector<std::string> reply = server.exchange(c.message);
    EXPECT_EQ(reply.at(1), "15") << c.what;
    EXPECT_NE(reply.at(2), "1") << c.what;
    EXPECT_NE(reply.at(4).find(c.reason), std::string::npos) << c.what << ": " << reply.at(4);
  }
  // After every refusal the original password still logs on and none of the attempted new
  // passwords does.
  EXPECT_TRUE(CanLogOn(server, "clinician", "Clinician-2024"));
  EXPECT_FALSE(CanLogOn(server, "clinician", "New-Password-1"));
}

}  // namespace
}  // namespace results_server
