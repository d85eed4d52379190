// The server's request parser against the frames the gateway's TMMessage builds, and against
// frames that are broken in each way a peer or a line can break them.
#include <gtest/gtest.h>

#include <string>

#include "messages/talvenorchatunit.h"
#include "results_server/frame.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using talvenorchat::kETX;
using talvenorchat::kFS;
using talvenorchat::kSTX;

// Frame builds STX, then the parts joined by FS, then ETX; for example, {"a", "", "b"} gives STX a
// FS FS b ETX. Empty parts keep their separators so that later fields stay in place, and an empty
// list gives just STX ETX.
std::string Frame(std::initializer_list<std::string> parts) {
  std::string frame(1, kSTX);
  bool first = true;
  for (const std::string& part : parts) {
    if (!first)
      frame.push_back(kFS);
    frame += part;
    first = false;
  }
  frame.push_back(kETX);
  return frame;
}

// Every layout is built by the gateway's own TMMessage. Whatever fields are set, the parser must
// return as many data fields as the layout declares, with the type name and message id read back
// unchanged.
TEST(RequestParserTest, TakesEveryTypeAsTheGatewayFramesIt) {
  for (const talvenorchat::RequestLayout& layout : talvenorchat::kRequestLayouts) {
    TMMessage message;
    message.FMsgType = layout.code;
    message.FMessageID = "<42>251231235959000";
    message.FSearchKey = "SMITH";
    message.FUserName = "clinician";
    const ParsedRequest parsed = ParseRequest(message.BuildRequest());
    ASSERT_TRUE(parsed.ok) << layout.typeName << ": " << parsed.problem;
    EXPECT_EQ(parsed.typeName, layout.typeName);
    EXPECT_EQ(parsed.messageId, "<42>251231235959000");
    EXPECT_EQ(parsed.fields.size(), static_cast<std::size_t>(layout.dataFieldCount))
        << layout.typeName;
  }
}

// The id, the type and the count text are not data fields, so the PATQ frame yields only the five
// fields after them. A PROCQ frame with count 4 may end with one more empty field; the parser
// drops it, giving four fields.
TEST(RequestParserTest, KeepsFieldsInPlaceAndTakesPROCQWithOrWithoutItsExtraSeparator) {
  const ParsedRequest patq =
      ParseRequest(Frame({"id", "PATQ", "5", "SMITH", "N", "20", "D", "access"}));
  ASSERT_TRUE(patq.ok);
  EXPECT_EQ(patq.fields, (std::vector<std::string>{"SMITH", "N", "20", "D", "access"}));

  const ParsedRequest withSeparator =
      ParseRequest(Frame({"id", "PROCQ", "4", "", "", "ELEC,FBC", "CSV", ""}));
  ASSERT_TRUE(withSeparator.ok) << withSeparator.problem;
  EXPECT_EQ(withSeparator.fields, (std::vector<std::string>{"", "", "ELEC,FBC", "CSV"}));
  EXPECT_TRUE(ParseRequest(Frame({"id", "PROCQ", "4", "", "", "ELEC", "CSV"})).ok);
}

// echoedId is empty where the frame is refused before an id can be read: when it is empty, lacks
// an STX, holds only STX, or is too long. Once an id has been read, it is echoed even though the
// frame is then refused.
TEST(RequestParserTest, RefusesBrokenFramesSayingWhy) {
  struct Case {
    const char* what;
    std::string frame;
    const char* problem;
    const char* echoedId;
  };
  // DOCQ declares four data fields: "", "", "5" and "a".
  const std::string good = Frame({"id7", "DOCQ", "4", "", "", "5", "a"});
  const Case cases[] = {
      {"empty", "", "does not begin with STX", ""},
      {"no STX", good.substr(1), "does not begin with STX", ""},
      {"no ETX", good.substr(0, good.size() - 1), "does not end with ETX", "id7"},
      {"only STX", std::string(1, kSTX), "does not end with ETX", ""},
      {"second STX", Frame({"id7", "DOCQ", "4", "", "\x02", "5", "a"}), "second STX", "id7"},
      {"no type", Frame({"id7"}), "no type name", "id7"},
      {"unknown type", Frame({"id7", "DOCQX", "4", "", "", "5", "a"}), "Unknown request type",
       "id7"},
      {"type in lower case", Frame({"id7", "docq", "4", "", "", "5", "a"}), "Unknown request type",
       "id7"},
      {"wrong count text", Frame({"id7", "DOCQ", "5", "", "", "5", "a"}), "field count", "id7"},
      {"one field short", Frame({"id7", "DOCQ", "4", "", "", "5"}), "wrong number of data fields",
       "id7"},
      {"one field over", Frame({"id7", "DOCQ", "4", "", "", "5", "a", "b"}),
       "wrong number of data fields", "id7"},
      {"PROCQ with a full extra field", Frame({"id7", "PROCQ", "4", "", "", "E", "CSV", "x"}),
       "wrong number of data fields", "id7"},
      {"over 64 KiB", std::string(1, kSTX) + std::string(kMaxFrameBytes, 'a') + kETX,
       "longer than 65536", ""},
  };
  // The problem only has to contain the given text, so a longer wording still passes.
  for (const Case& c : cases) {
    const ParsedRequest parsed = ParseRequest(c.frame);
    EXPECT_FALSE(parsed.ok) << c.what;
    EXPECT_NE(parsed.problem.find(c.problem), std::string::npos)
        << c.what << ": " << parsed.problem;
    EXPECT_EQ(parsed.messageId, c.echoedId) << c.what;
  }
}

// The bytes 0x02, 0x1C and 0x03 are dropped from inside a cell, so "x", 0x02, "y", 0x1C, "z", 0x03
// comes back as "xyz". The empty cell and the last cell still arrive at their own positions.
TEST(ReplyFrameTest, StripsFrameBytesFromCellsSoTheGatewayReadsEveryCellInPlace) {
  const std::string frame = BuildReplyFrame({"A", "1", std::string("x\x02y\x1Cz\x03"), "", "last"});
  EXPECT_EQ(testing::ParseReply(frame), (std::vector<std::string>{"A", "1", "xyz", "", "last"}));
  EXPECT_EQ(frame.front(), kSTX);
  EXPECT_EQ(frame.back(), kETX);
}

}  // namespace
}  // namespace results_server
