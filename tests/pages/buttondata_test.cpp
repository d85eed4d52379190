// The hidden paging fields of the list and result pages, for each reply type.
#include <gtest/gtest.h>

#include <string>

#include "tests/pages/page_fixtures.h"

namespace {

using pages_test::PageSandbox;

// The exact markup of one hidden field as the page producer writes it, with spaces around each =
// and the value quoted.
std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type = \"hidden\" name = \"" + name + "\" value = \"" + value + "\">";
}

// FReturnCount is fixed at "20", so every non-empty result ends with returncount 20; ButtonData
// sets the reply cells and fills a template that holds only the <#buttondata> tag.
class ButtonDataTest : public ::testing::Test {
 protected:
  ButtonDataTest() { sandbox_.message().FReturnCount = "20"; }
  std::string ButtonData(const TStringarray& reply) {
    sandbox_.message().FReply = reply;
    return sandbox_.ProduceText("<#buttondata>");
  }
  PageSandbox sandbox_;
};

TEST_F(ButtonDataTest, EachReplyTypeWritesItsPagingFields) {
  TStringarray byDate = pages_test::PatientListReply();
  // The index letter in cell 3 may carry spaces. With D the keywords become birth-date cell, name
  // cell and code cell joined by spaces: "M 01/02/1960 SMITH, John Albert 100234" at the top,
  // "03/04/1990  100251" at the bottom, where the last name is empty.
  byDate[3] = " D ";
  // A list without records ends with the reply's identifier, which is never a key.
  TStringarray emptyResults = {"", "10", "3", "100234", "MSG-ID"};
  TStringarray emptyPatients = {"", "5", "2", "N", "SMITH", "MSG-ID"};
  TStringarray emptyDoctors = {"", "8", "2", "D", "", "MSG-ID"};
  TStringarray emptyDoctorResults = {"", "12", "3", "D0012", "MSG-ID"};
  // Only three cells: the paging fields are still written, all empty.
  TStringarray shortResults = {"", "10", "3"};
  // URCODE comes from FURCode; type 12 adds DOCNAME and DOCADDRESS from the slot; type 14 takes
  // SDATE and RECORD from FPageDate and FPageRecord.
  sandbox_.message().FURCode = "100234";
  sandbox_.slot().FDocName = "Dr Anne WONG";
  sandbox_.slot().FDocAddress = "Central Clinic";
  sandbox_.message().FPageDate = "10/03/2024 09:00";
  sandbox_.message().FPageRecord = "5002 UEC";
  struct Case {
    const char* what;
    TStringarray reply;
    std::string expected;
  };
  // The type in cell 1 chooses QTYPE: 5 PATRL, 8 DOCRL, 10 RESPATLR, 12 RESDOCLR, 14 RESR. Top and
  // bottom come from the first and last records; for type 12 the expected values are swapped, top
  // from the last record. A type or count that is not a number, an empty count, or the error reply
  // yields nothing.
  const Case cases[] = {
      {"patient list by name", pages_test::PatientListReply(),
       "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" name = "
       "\"INDEX\" value = \"N\">" +
           Hidden("TOPPTKEYWORD", "100234") + Hidden("BOTPTKEYWORD", "100251") +
           Hidden("returncount", "20")},
      {"patient list by birth date", byDate,
       "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" name = "
       "\"INDEX\" value = \"D\">" +
           Hidden("TOPPTKEYWORD", "M 01/02/1960 SMITH, John Albert 100234") +
           Hidden("BOTPTKEYWORD", "03/04/1990  100251") + Hidden("returncount", "20")},
      {"doctor list", pages_test::DoctorListReply(),
       "<input type = \"hidden\" name = \"QTYPE\" value=\"DOCRL\"><input type = \"hidden\" name = "
       "\"INDEX\" value = \"N\">" +
           Hidden("TOPDOCKEYWORD", "D0012") + Hidden("BOTDOCKEYWORD", "D0020") +
           Hidden("returncount", "20")},
      {"patient result list", pages_test::ResultListReply("10", false),
       "<input type = \"hidden\" name = \"QTYPE\" value=\"RESPATLR\"><input Type = \"Hidden\" "
       "name = \"URCODE\" value=\"100234\">" +
           Hidden("TOPRECORD", "5001 FBC") + Hidden("BOTRECORD", "5003 TROP") +
           Hidden("TOPDATE", "12/03/2024 08:15") + Hidden("BOTDATE", "09/03/2024 17:40") +
           Hidden("returncount", "20")},
      {"patient result list without records", emptyResults,
       "<input type = \"hidden\" name = \"QTYPE\" value=\"RESPATLR\"><input Type = \"Hidden\" "
       "name = \"URCODE\" value=\"100234\">" +
           Hidden("TOPRECORD", "") + Hidden("BOTRECORD", "") + Hidden("TOPDATE", "") +
           Hidden("BOTDATE", "") + Hidden("returncount", "20")},
      {"patient list without records", emptyPatients,
       "<input type = \"hidden\" name = \"QTYPE\" value=\"PATRL\"><input type = \"hidden\" name = "
       "\"INDEX\" value = \"N\">" +
           Hidden("TOPPTKEYWORD", "") + Hidden("BOTPTKEYWORD", "") + Hidden("returncount", "20")},
      {"doctor list without records", emptyDoctors,
       "<input type = \"hidden\" name = \"QTYPE\" value=\"DOCRL\"><input type = \"hidden\" name = "
       "\"INDEX\" value = \"N\">" +
           Hidden("TOPDOCKEYWORD", "") + Hidden("BOTDOCKEYWORD", "") + Hidden("returncount", "20")},
      {"doctor result list without records", emptyDoctorResults,
       "<input type = \"hidden\" name = \"QTYPE\" value=\"RESDOCLR\">" + Hidden("TOPRECORD", "") +
           Hidden("BOTRECORD", "") + Hidden("TOPDATE", "") + Hidden("BOTDATE", "") +
           Hidden("returncount", "20") + Hidden("DOCNAME", "Dr Anne WONG") +
           Hidden("DOCADDRESS", "Central Clinic")},
      {"short patient result list", shortResults,
       "<input type = \"hidden\" name = \"QTYPE\" value=\"RESPATLR\"><input Type = \"Hidden\" "
       "name = \"URCODE\" value=\"100234\">" +
           Hidden("TOPRECORD", "") + Hidden("BOTRECORD", "") + Hidden("TOPDATE", "") +
           Hidden("BOTDATE", "") + Hidden("returncount", "20")},
      {"doctor result list", pages_test::ResultListReply("12", true),
       "<input type = \"hidden\" name = \"QTYPE\" value=\"RESDOCLR\">" +
           Hidden("TOPRECORD", "5003 TROP") + Hidden("BOTRECORD", "5001 FBC") +
           Hidden("TOPDATE", "09/03/2024 17:40") + Hidden("BOTDATE", "12/03/2024 08:15") +
           Hidden("returncount", "20") + Hidden("DOCNAME", "Dr Anne WONG") +
           Hidden("DOCADDRESS", "Central Clinic")},
      {"one result",
       {"", " 14 ", "5", "", "<HTML>report</HTML>"},
       "<input type = \"hidden\" name = \"QTYPE\" value=\"RESR\">" +
           Hidden("SDATE", "10/03/2024 09:00") + Hidden("RECORD", "5002 UEC") +
           Hidden("returncount", "20")},
      {"type not a number", {"", "x", "10"}, ""},
      {"count not a number", {"", "5", "many"}, ""},
      {"count empty", {"", "5", ""}, ""},
      {"error reply", pages_test::ErrorReply(), ""},
  };
  // All cases share one sandbox, so the slot values set above hold for each; c.what names a
  // failing case.
  for (const Case& c : cases)
    EXPECT_EQ(ButtonData(c.reply), c.expected) << c.what;
}

TEST_F(ButtonDataTest, ValuesFromTheReplyAreEscaped) {
  TStringarray reply = pages_test::DoctorListReply();
  // Cell 5 is the first doctor's code, the top keyword; the quote and angle brackets must come out
  // as entities.
  reply[5] = "D\"1<2>";
  EXPECT_NE(ButtonData(reply).find(Hidden("TOPDOCKEYWORD", "D&quot;1&lt;2&gt;")),
            std::string::npos);
}

// Type 7 has no entry, so nothing is written and, at debug level 1, the miss is logged to
// ServerErrors.
TEST_F(ButtonDataTest, TypeOutsideTheTableIsLogged) {
  sandbox_.state().DebugLevel = 1;
  EXPECT_EQ(ButtonData({"", "7", "10"}), "");
  EXPECT_NE(
      sandbox_.state().ServerErrors.get().find("ButtonData replacement missed for message type 7"),
      std::string::npos);

  // At level 6 the chosen QTYPE is logged as well.
  sandbox_.state().DebugLevel = 6;
  ButtonData(pages_test::ResultListReply("12", true));
  EXPECT_NE(sandbox_.state().ServerErrors.get().find("Message Type RESDOCLR"), std::string::npos);
}

}  // namespace
