// Cutting a result report into the result page's fields, reversing list records and bounding
// the return count, on a work slot of a gateway set up in a temporary folder.
#include <gtest/gtest.h>

#include "gateway/actions/action_support.h"
#include "gateway/pages/report_cut.h"
#include "gateway/pages/result_list_pages.h"
#include "gateway/slots.h"
#include "platform/rtl/exceptions.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

// The head of every report in these tests, one marker per line; the tests add a body after it. The
// values expected below keep the spacing each marker leaves, e.g. " 28/02/2021 07:34 " from the
// Collected line, cut off before "By:".
const std::string kHead =
    "<HTML><PRE>\r\n<font color=#000000>DOB:</font> 22/06/1960\r\n"
    "<font color=#000000>Gender:</font> F <font color=#000000>Address:</font> 4 Street\r\n"
    "<font color=#000000>Prov#: 253977BQ</font>\r\n"
    "<font color=#000000>Collected: 28/02/2021 07:34 By: Central</font>\r\n"
    "<font color=#000000>First Reported: 28/02/2021 19:34</font>\r\n"
    "<font color=#000000>Online Since: 28/02/2021 19:39</font>\r\n"
    "<font color=#000000>Primary result:</font> Sodium 136 <font color=#000000></font>\r\n";

// Each test works on work slot 1 of a gateway set up in the sandbox. The slot's fields carry over
// from one cut to the next, so a later cut must reset them itself.
class ReportCutTest : public ::testing::Test {
 protected:
  TServiceinfo& slot() { return GatewayState().User(1); }
  // Puts the report into cell 4 of a six-cell reply of type "14" and cuts it. Every field is
  // overwritten on each call: a field whose marker is gone comes back empty.
  void cut(const std::string& report) {
    slot().FMessage.FReply = {"", "14", "", "", report, "id"};
    gateway::CutReport(slot());
  }
  gateway_test::GatewaySandbox sandbox_;
};

TEST_F(ReportCutTest, ReportWithEveryMarker) {
  cut(kHead + "\r\nTest   Result  \r\nSodium 136 \r\n\r\n\r\n\r\nEnd\r\nViewing details:\r\n" +
      " Dr A 01/03/2021\r\nDr B 02/03/2021 \r\n<H1>END OF REPORT</H1>trailer");
  TServiceinfo& s = slot();
  // The body runs from the blank line after the head to "Viewing details:". Each line loses its
  // trailing spaces, the four line breaks collapse to one blank line, and the last line break is
  // dropped.
  EXPECT_EQ(s.FPtResult, "Test   Result\r\nSodium 136\r\n\r\nEnd");
  // The viewing lines are trimmed and joined with <br>, stopping at the end marker; "trailer" is
  // never reached.
  EXPECT_EQ(s.FViewingDetails, "Dr A 01/03/2021<br>Dr B 02/03/2021");
  EXPECT_EQ(s.FCollectionDate, " 28/02/2021 07:34 ");
  // Result date and reported date come from the same First Reported line; only the reported date
  // is trimmed.
  EXPECT_EQ(s.FResultDate, " 28/02/2021 19:34");
  EXPECT_EQ(s.FReportedDate, "28/02/2021 19:34");
  EXPECT_EQ(s.FOnlineDate, " 28/02/2021 19:39");
  EXPECT_EQ(s.FPrimaryResult, "Sodium 136 ");
  EXPECT_EQ(s.FPatient.DateOfBirth, "22/06/1960");
  EXPECT_EQ(s.FPatient.Gender, "F");
  EXPECT_EQ(s.FDocProv, "253977BQ");
  // The report is kept without its end marker.
  EXPECT_EQ(s.FMessage.FReply[4].find("END OF REPORT"), std::string::npos);
}

TEST_F(ReportCutTest, ReportWithoutBlankLineOrViewingDetails) {
  // With no blank line after the head there is no body, but the viewing details are still cut.
  cut(kHead + "Test Result\r\nViewing details: Dr A");
  EXPECT_EQ(slot().FPtResult, "");
  EXPECT_EQ(slot().FViewingDetails, "Dr A");

  // Without the viewing marker, the body runs to the end of the report, and the viewing details
  // from the previous cut are cleared.
  cut(kHead + "\r\nTest Result\r\nSodium 136");
  EXPECT_EQ(slot().FPtResult, "Test Result\r\nSodium 136");
  EXPECT_EQ(slot().FViewingDetails, "");
}

TEST_F(ReportCutTest, UnvalidatedReportShowsOnlyThePendingLine) {
  // The notvalid image replaces the whole body with the pending line, while the head's fields are
  // still cut.
  cut(kHead + "<IMG SRC=notvalid.bmp>\r\n\r\nSodium 136\r\nViewing details: x");
  EXPECT_EQ(slot().FPtResult, "<p class=\"unvalidated\">Results Pending</p>");
  EXPECT_EQ(slot().FPatient.Gender, "F");
  // Once UnvalidatedImage is set, the pending line carries an img tag built from its attributes
  // instead of the words.
  GatewayState().UnvalidatedImage = "src=\"pending.gif\"";
  cut(kHead + "<IMG SRC=notvalid.bmp>\r\n\r\nSodium 136");
  EXPECT_EQ(slot().FPtResult, "<p class=\"unvalidated\"><img src=\"pending.gif\"></p>");
}

TEST_F(ReportCutTest, ReportDateFallsBackAndMissingMarkersEmptyTheirFields) {
  // With no First Reported line, "Report data as at:" supplies both dates.
  cut("<font color=#000000>Report data as at: 01/01/2024 10:00</font>\r\n\r\nBody");
  EXPECT_EQ(slot().FResultDate, " 01/01/2024 10:00");
  EXPECT_EQ(slot().FReportedDate, "01/01/2024 10:00");
  EXPECT_EQ(slot().FPatient.DateOfBirth, "");
  EXPECT_EQ(slot().FDocProv, "");
  // A reply without a report cell.
  slot().FMessage.FReply = {"", "14", ""};
  slot().FPatient.Gender = "posted";
  gateway::CutReport(slot());
  EXPECT_EQ(slot().FPtResult, "");
  EXPECT_EQ(slot().FPatient.Gender, "");
  EXPECT_EQ(slot().FMessage.FReply.size(), 3u);
}

TEST_F(ReportCutTest, ReversalMovesWholeRecordsOnly) {
  TStringarray& reply = slot().FMessage.FReply;
  // Result list: three 8-cell records from cell 4 and one trailing cell.
  reply = {"", "10", "25", "x"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 8; ++c)
      reply.push_back(std::to_string(r) + "." + std::to_string(c));
  reply.push_back("id");
  gateway::reverseptRESlist(1);
  // Whole records swap around the trailing cell: record 2 moves to cells 4–11, record 1 to 12–19,
  // record 0 to 20–27, and "id" stays at 28.
  EXPECT_EQ(reply[4], "2.0");
  EXPECT_EQ(reply[11], "2.7");
  EXPECT_EQ(reply[12], "1.0");
  EXPECT_EQ(reply[20], "0.0");
  EXPECT_EQ(reply[28], "id");

  // Patient list whose count claims more records than the reply holds.
  reply = {"", "5", "18", "N", "c4", "a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4", "c"};
  // Cell 2 says 18, but only two four-cell records follow cell 4. Just those two swap; cell 4 and
  // the final "c" stay put.
  gateway::reverseptlist(1);
  EXPECT_EQ(reply, (TStringarray{"", "5", "18", "N", "c4", "b1", "b2", "b3", "b4", "a1", "a2", "a3",
                                 "a4", "c"}));
  // One record: unchanged.
  reply = {"", "8", "6", "", "", "a1", "a2", "a3", "a4"};
  gateway::reverseptlist(1);
  EXPECT_EQ(reply[5], "a1");
  // A count that is not a number throws instead of being guessed.
  reply[2] = "lots";
  EXPECT_THROW(gateway::reverseptlist(1), rtl::EConvertError);
}

TEST(ReturnCountTest, BoundedToFiveToFifty) {
  const std::pair<const char*, const char*> cases[] = {{"3", "5"},   {"-1", "5"},    {"5", "5"},
                                                       {"12", "12"}, {"50", "50"},   {"80", "50"},
                                                       {"", "20"},   {"many", "20"}, {"1.5", "20"}};
  for (const auto& [posted, sent] : cases)
    EXPECT_EQ(gateway::BoundedReturnCount(posted), sent) << posted;
}

}  // namespace
