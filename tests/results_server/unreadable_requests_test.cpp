// Frames the server cannot take: a logon among them is always refused with "bad password" in
// cell 4, whatever broke it, so that the gateway never takes it for an accepted one; and a
// store failure met while answering is told to the operator with the request type.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "messages/talvenorchatunit.h"
#include "results_server/frame.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using talvenorchat::kETX;
using talvenorchat::kFS;
using talvenorchat::kSTX;
using testing::InProcessServer;

// Every logon these tests build carries this fixed message ID, which the parser test expects back
// unchanged.
TMMessage Logon(const std::string& user, const std::string& password) {
  TMMessage m;
  m.FMsgType = talvenorchat::kUSERIDQ;
  m.FMessageID = "<7>250101120000000";
  m.FUserName = user;
  m.FPassword = password;
  m.FRemoteAddr = "10.0.0.8";
  return m;
}

// Joins the parts with FS between them and none at either end: {"id", "PATQ"} gives "id" FS
// "PATQ", and an empty list gives an empty string.
std::string Fields(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : std::string(1, kFS)) + part;
  return text;
}

// Even a frame the parser refuses should still yield the identifier and type it could read, since
// an error reply names both. Where a part lies beyond the size limit, or there is no STX, it comes
// back empty.
TEST(UnreadableRequestTest, ParserReadsIdentifierAndTypeOfFramesItRefuses) {
  const std::string longName(60000, 'u');
  struct Case {
    const char* what;
    std::string frame;
    const char* id;
    const char* type;
  };
  // In the last two cases 70,000 bytes pass the size limit. After a readable identifier only the
  // type is lost, but an identifier that long loses both.
  const Case cases[] = {
      {"logon over 64 KiB", Logon(longName, longName).BuildRequest(), "<7>250101120000000",
       "USERIDQ"},
      {"list over 64 KiB", kSTX + Fields({"id9", "PATQ", "5", longName + longName}) + kETX, "id9",
       "PATQ"},
      {"cut before its ETX", kSTX + Fields({"id9", "USERIDQ", "9", "a"}), "id9", "USERIDQ"},
      {"second STX after the type", kSTX + Fields({"id9", "USERIDQ", "9", "\x02"}) + kETX, "id9",
       "USERIDQ"},
      {"no STX", Fields({"id9", "USERIDQ", "9"}) + kETX, "", ""},
      {"type cut off by the size limit", kSTX + Fields({"id9", std::string(70000, 'U')}) + kETX,
       "id9", ""},
      {"identifier over the size limit", kSTX + std::string(70000, 'i') + kFS + "USERIDQ" + kETX,
       "", ""},
  };
  for (const Case& c : cases) {
    const ParsedRequest parsed = ParseRequest(c.frame);
    EXPECT_FALSE(parsed.ok) << c.what;
    EXPECT_EQ(parsed.messageId, c.id) << c.what;
    EXPECT_EQ(parsed.typeName, c.type) << c.what;
  }
}

// The handler answers the frames directly, with no transport in between. The cases with no STX, no
// type or no bytes at all show that a frame is refused with "bad password" even when its type
// cannot be read.
TEST(UnreadableRequestTest, EveryUnreadableLogonIsRefusedWithBadPasswordInCellFour) {
  InProcessServer server;
  const std::string longName(60000, 'u');
  struct Case {
    const char* what;
    std::string frame;
  };
  // In "wrong count text" the count cell says 8 while nine empty fields follow it.
  const Case cases[] = {
      {"user name and password of 60,000 characters", Logon(longName, longName).BuildRequest()},
      {"over 64 KiB and cut there", Logon(longName, longName).BuildRequest().substr(0, 70000)},
      {"one data field short", kSTX + Fields({"id", "USERIDQ", "9", "clinician"}) + kETX},
      {"wrong count text",
       kSTX + Fields({"id", "USERIDQ", "8", "", "", "", "", "", "", "", "", ""}) + kETX},
      {"no STX, so no readable type", Fields({"id", "USERIDQ", "9"}) + kETX},
      {"empty", ""},
      {"no type", kSTX + std::string("id") + kETX},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> reply =
        testing::ParseReply(server.handler().answerFrame(c.frame));
    ASSERT_GE(reply.size(), 8u) << c.what;
    EXPECT_EQ(reply[1], "15") << c.what;
    EXPECT_EQ(reply[4], "bad password") << c.what;
    EXPECT_FALSE(reply[6].empty()) << c.what << ": the problem is told in the error data";
  }
  // A broken frame of another readable type keeps its own description.
  const std::vector<std::string> list = testing::ParseReply(
      server.handler().answerFrame(kSTX + Fields({"id", "PATQ", "5", longName + longName}) + kETX));
  ASSERT_GE(list.size(), 8u);
  EXPECT_EQ(list[5], "PATQ");
  EXPECT_NE(list[4], "bad password");
  EXPECT_EQ(list.back(), "id");
}

TEST(StoreFailureTest, IsAnsweredWithAnErrorReplyAndWrittenToStandardErrorWithTheType) {
  InProcessServer server;
  // Another connection takes a table away under the running handler.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(server.databasePath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "DROP TABLE procedures", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(other);
  // The connection is closed before the request, so the test holds nothing open on the file while
  // the handler reads it.
  sqlite3_close(other);

  TMMessage m;
  m.FMsgType = talvenorchat::kPROCQ;
  m.FMessageID = "p1";
  m.FSearchKey = "LFT";
  ::testing::internal::CaptureStderr();
  // Standard error is captured only around this one exchange, so what is checked was written while
  // answering it.
  const std::vector<std::string> reply = server.exchange(m);
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_GE(reply.size(), 8u);
  EXPECT_EQ(reply[1], "15");
  EXPECT_EQ(reply[3], "500");
  // The operator's line must name both the request type and the store's own message, which here
  // mentions the dropped table.
  EXPECT_NE(written.find("database error answering PROCQ: "), std::string::npos) << written;
  EXPECT_NE(written.find("procedures"), std::string::npos) << written;
}

}  // namespace
}  // namespace results_server
