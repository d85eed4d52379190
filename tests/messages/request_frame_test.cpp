// Request frames: the exact bytes of each message type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/corvaneencrypt.h"
#include "messages/talvenorchatunit.h"

using namespace talvenorchat;

namespace {

// A frame with its control bytes made visible: STX as "[", ETX as "]", FS as "|". The test
// values themselves hold none of these characters.
std::string visible(const std::string& frame) {
  std::string out;
  // Bytes other than the three framing bytes are copied unchanged, so other control bytes such as
  // "\x01" stay raw in the visible text.
  for (char ch : frame) {
    if (ch == kSTX) {
      out += '[';
    } else if (ch == kETX) {
      out += ']';
    } else if (ch == kFS) {
      out += '|';
    } else {
      out += ch;
    }
  }
  return out;
}

// Every request field set to a distinct value, so a field in the wrong place shows.
TMMessage filledMessage(std::int32_t type) {
  TMMessage m;
  m.FMsgType = type;
  m.FMessageID = "<14>250101000500000";
  m.FUserSpare6 = "s6";
  m.FDocCode = "DOC7";
  m.FSearchKey = "SMITH";
  m.FReturnCount = "15";
  m.FIndexMode = "N";
  m.FDirection = "P";
  m.FPageDate = "01/02/2024";
  m.FPageRecord = "R42";
  m.FListSpare1 = "l1";
  m.FListSpare2 = "l2";
  m.FResultID = "RID9";
  m.FResultFormat = "CSV";
  m.FURCode = "UR100";
  m.FUserSpare1 = "s1";
  m.FPassword = "secret";
  m.FRemoteAddr = "127.0.0.1";
  m.FUserName = "jdoe";
  m.FOldPassword = "old";
  m.FNewPassword = "new";
  m.FUserSpare2 = "s2";
  m.FUserSpare3 = "s3";
  m.FUserSpare4 = "s4";
  m.FUserSpare5 = "s5";
  // The access field is stored encoded, yet the expected frames carry the plain text, so building
  // a request decodes it with GatewayKey.
  m.FAccess = EncodeText(
      "jdoe|1|6\xFD"
      "9|x|y|30",
      GatewayKey());
  m.FProcedureID = "PROC3";
  return m;
}

// The expected text is written in the visible form, with "[", "]" and "|" standing for the framing
// bytes.
struct FrameCase {
  std::int32_t type;
  std::string expected;
};

}  // namespace

TEST(RequestFrameTest, EachTypeFramesItsFieldsInOrder) {
  const std::string id = "[<14>250101000500000|";
  const std::string access =
      "jdoe|1|6\xFD"
      "9|x|y|30";
  // After the type name, each frame carries a count that equals the number of data fields after
  // it, e.g. PATQ "5" over SMITH, P, 15, N and the access text. USERIDQ carries no access text,
  // RESQ adds a fixed "HTML", and PROCQ ends with an extra empty field.
  const FrameCase cases[] = {
      {kUSERIDQ, id + "USERIDQ|9|jdoe|secret|127.0.0.1|s1|s2|s3|s4|s5|s6]"},
      {kPATQ, id + "PATQ|5|SMITH|P|15|N|" + access + "]"},
      {kDOCQ, id + "DOCQ|4|SMITH|P|15|" + access + "]"},
      {kRESPATLQ, id + "RESPATLQ|8|UR100|P|01/02/2024|R42|15|l1|l2|" + access + "]"},
      {kRESDOCLQ, id + "RESDOCLQ|8|DOC7|P|01/02/2024|R42|15|l1|l2|" + access + "]"},
      {kRESQ, id + "RESQ|4|RID9|CSV|HTML|" + access + "]"},
      {kRESGQ, id + "RESGQ|2|PROC3|" + access + "]"},
      {kPROCQ, id + "PROCQ|4|" + access + "|RID9|SMITH|CSV|]"},
      {kPSWDQ, id + "PSWDQ|4|" + access + "|jdoe|old|new]"},
      {kLOGOFFQ, id + "LOGOFFQ|1|" + access + "]"},
  };
  for (const FrameCase& c : cases) {
    const std::string frame = filledMessage(c.type).BuildRequest();
    EXPECT_EQ(visible(frame), c.expected) << "type " << c.type;
  }
}

// With an empty identifier the frame opens with STX followed directly by a separator, and the six
// empty spares leave six separators in a row before ETX.
TEST(RequestFrameTest, LogonWithEmptyIdentifierSendsSixEmptySpares) {
  TMMessage m;
  m.FMsgType = kUSERIDQ;
  m.FUserName = "jdoe";
  m.FPassword = "pw";
  m.FRemoteAddr = "10.1.2.3";
  m.FAccess = "ignored";  // a logon carries no access data
  EXPECT_EQ(m.BuildRequest(),
            "\x02\x1CUSERIDQ\x1C"
            "9\x1Cjdoe\x1Cpw\x1C"
            "10.1.2.3\x1C\x1C\x1C\x1C\x1C\x1C\x03");
}

TEST(RequestFrameTest, OnlyProcedureListEndsWithSeparatorBeforeEtx) {
  for (const RequestLayout& layout : kRequestLayouts) {
    const std::string frame = filledMessage(layout.code).BuildRequest();
    // Any frame of a listed code holds at least STX and ETX.
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ(frame.back(), kETX);
    // A separator just before ETX means the last field is empty.
    const bool endsWithSeparator = frame[frame.size() - 2] == kFS;
    EXPECT_EQ(endsWithSeparator, layout.code == kPROCQ) << layout.typeName;
  }
}

TEST(RequestFrameTest, ResultRequestAlwaysAsksForHtml) {
  // The requested format is sent as given, even when empty or already "HTML", and is always
  // followed by the fixed "HTML" field; the empty access text gives the final "|" before "]".
  for (const std::string format : {"", "CSV", "PDF", "HTML"}) {
    TMMessage m;
    m.FMsgType = kRESQ;
    m.FResultID = "R1";
    m.FResultFormat = format;
    EXPECT_EQ(visible(m.BuildRequest()), "[|RESQ|4|R1|" + format + "|HTML|]");
  }
}

TEST(RequestFrameTest, CodesOutsideTheTableFrameNothing) {
  // Any code absent from the layout table, from small values to the int32 extremes, gives an empty
  // string rather than a partial frame.
  for (std::int32_t code : {0, -1, 2, 4, 15, 17, 30, 1000, INT32_MIN, INT32_MAX}) {
    TMMessage m = filledMessage(code);
    EXPECT_EQ(m.BuildRequest(), "") << code;
  }
}

TEST(RequestFrameTest, ControlBytesAreRemovedFromEveryValue) {
  TMMessage m;
  m.FMsgType = kPATQ;
  // STX, ETX and FS are dropped from each value: this identifier becomes "id", the direction
  // "\x03" becomes empty and so leaves "||", and "1\x025" becomes "15". The access text loses them
  // after decoding.
  m.FMessageID = "\x02id\x03\x1C";
  m.FSearchKey = "SM\x1CITH";
  m.FDirection = "\x03";
  m.FReturnCount =
      "1\x02"
      "5";
  m.FIndexMode = "N\x01";  // other control bytes travel unchanged
  m.FAccess = EncodeText(
      "ac\x1C\x02\x03"
      "cess",
      GatewayKey());
  const std::string frame = m.BuildRequest();
  EXPECT_EQ(visible(frame), "[id|PATQ|5|SMITH||15|N\x01|access]");
}

TEST(RequestFrameTest, AlteredAccessTokenIsSentAsItDecodes) {
  TMMessage m;
  m.FMsgType = kRESGQ;
  m.FProcedureID = "P";
  m.FAccess = "!!!!QUJD";  // a first group of non-alphabet characters yields no bytes
  // The expected frame is built with DecodeText itself, so the test pins that the frame carries
  // whatever the decoder yields for the altered token and is not refused.
  EXPECT_EQ(visible(m.BuildRequest()), "[|RESGQ|2|P|" + DecodeText("QUJD", GatewayKey()) + "]");
}

TEST(RequestFrameTest, BuildingTwiceGivesTheSameFrame) {
  const TMMessage m = filledMessage(kRESPATLQ);
  // Building a request leaves the message as it was, so a const message frames the same bytes
  // again.
  EXPECT_EQ(m.BuildRequest(), m.BuildRequest());
}

TEST(RequestFrameTest, LayoutTableAgreesWithTheFrames) {
  // The server reads frames by the shared layout table: the field count on the wire must be
  // identifier, type name, count text, the data fields and PROCQ's extra empty field.
  for (const RequestLayout& layout : kRequestLayouts) {
    TMMessage m;
    m.FMsgType = layout.code;
    const std::string frame = m.BuildRequest();
    // In a default message every value is empty, so only the separators that come from the layout
    // are counted.
    const auto separators = std::count(frame.begin(), frame.end(), kFS);
    // For example, PATQ gives 2 + 5 = 7 separators and PROCQ gives 2 + 4 + 1 = 7.
    EXPECT_EQ(separators, 2 + layout.dataFieldCount + (layout.trailingSeparator ? 1 : 0))
        << layout.typeName;
    EXPECT_EQ(layout.countText, std::to_string(layout.dataFieldCount));
    // The lookup returns the address of the table entry itself, not of a copy.
    EXPECT_EQ(FindRequestLayout(layout.typeName), &layout);
  }
  // Type names are matched with case taken into account, so a lower-case name finds nothing.
  EXPECT_EQ(FindRequestLayout("patq"), nullptr);
}
