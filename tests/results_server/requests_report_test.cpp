// RESQ, RESGQ and PROCQ, in-process: the report is cut at the gateway's markers with the
// gateway's own string helpers, the graph reply is laid out as the graph builder reads it, and
// the procedure pairs make the gateway's lines.
#include <gtest/gtest.h>

#include <string>

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "common/txttopitdefUnit.h"
#include "platform/rtl/clock.h"
#include "results_server/sqlite_db.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using Cells = std::vector<std::string>;
const std::string kCrLf = "\r\n";

// Strips blanks, CR and LF from both ends. Text made only of those characters, or empty text,
// gives an empty string because find_first_not_of returns npos; for example " 01/02/1980\r"
// becomes "01/02/1980".
std::string Trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \r\n");
  const std::size_t end = text.find_last_not_of(" \r\n");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

class ReportTest : public ::testing::Test {
 protected:
  // Logs the demo user on once per test and encodes the returned access data with the gateway key;
  // ask attaches it to every request except PROCQ.
  void SetUp() override { access_ = EncodeText(server_.logOn(), GatewayKey()); }

  // The key fills both the result and the procedure field so one helper builds RESQ, RESGQ and
  // PROCQ. Codes go in the search key, and PROCQ gets the CSV format. The message id "q9" comes
  // back as the last reply cell, which the tests check.
  Cells ask(int type, const std::string& key, const std::string& codes = "") {
    TMMessage m;
    m.FMsgType = type;
    m.FMessageID = "q9";
    m.FResultID = key;
    m.FProcedureID = key;
    m.FSearchKey = codes;
    m.FResultFormat = type == talvenorchat::kPROCQ ? "CSV" : "";
    m.FAccess = type == talvenorchat::kPROCQ ? "" : access_;
    return server_.exchange(m);
  }
  // Returns "id procedure_code" of the lowest-id row matching the condition, or an empty string
  // when no row matches. The reset leaves the prepared statement ready for the next step call.
  std::string firstResult(const std::string& condition) {
    Statement& q = server_.store().database().prepare(
        "SELECT id || ' ' || procedure_code FROM results WHERE " + condition +
        " ORDER BY id LIMIT 1");
    const std::string key = q.step() ? q.text(0) : std::string();
    q.reset();
    return key;
  }
  // A validated full blood count of a patient with at least three of them.
  std::string fbcOfAPatientWithSeveral() {
    // The subquery counts this patient's validated FBC results, this one included, so the graph
    // tests get at least three points.
    return firstResult(
        "procedure_code = 'FBC' AND validated = 1 AND (SELECT count(*) FROM results h WHERE "
        "h.patient_code = results.patient_code AND h.procedure_code = 'FBC' AND h.validated = 1) "
        ">= 3");
  }

  testing::InProcessServer server_;
  std::string access_;
};

// Cell 1 holds the reply type: "14" is a report and "15" a refusal. The report text is in cell 4.
TEST_F(ReportTest, ValidatedReportCarriesEveryMarkerTheGatewayCuts) {
  const std::string key = firstResult("validated = 1 AND viewed_at IS NULL");
  const Cells reply = ask(talvenorchat::kRESQ, key);
  ASSERT_EQ(reply.at(1), "14");
  EXPECT_EQ(reply.back(), "q9");
  // Everything from the END OF REPORT marker on is dropped before the fields are cut, as the
  // gateway does it; the next line checks the marker is there at all.
  const std::string report = StrBefore(reply.at(4), "<H1>END OF REPORT");
  EXPECT_NE(reply.at(4).find("<H1>END OF REPORT"), std::string::npos);
  EXPECT_EQ(report.find("<IMG SRC=notvalid.bmp>"), std::string::npos);

  // Dates as "dd/mm/yyyy hh:nn"; the reported date has a blank in front, which the gateway's
  // reported-date field drops.
  const std::string collected = Trim(StrBetween(report, "<font color=#000000>Collected:", "By:"));
  // 16 is the length of "dd/mm/yyyy hh:nn"; the reported date is 17 because of its leading blank.
  EXPECT_EQ(collected.size(), 16u) << collected;
  const std::string reported = StrBetween(report, "First Reported:", "</font>");
  EXPECT_EQ(reported.size(), 17u) << reported;
  EXPECT_EQ(reported.front(), ' ');
  EXPECT_FALSE(StrBetween(report, "Online Since:", "</font>").empty());
  EXPECT_FALSE(StrBetween(report, "Primary result:</font> ", "<font color=#000000>").empty());
  const std::string dob = Trim(StrBetween(report, "DOB:</font>", "\r"));
  EXPECT_EQ(dob.size(), 10u) << dob;
  const std::string gender = Trim(StrBetween(report, "Gender:</font>", "<font color=#000000>"));
  EXPECT_TRUE(gender == "M" || gender == "F") << gender;
  EXPECT_EQ(Trim(StrBetween(report, "Prov#:", "</font>")).size(), 8u);

  // The results table sits between the first blank line and "Viewing details:". It holds the
  // reference column but not the primary result, which appears in the header.
  const std::string results = StrBetween(report, kCrLf + kCrLf, kCrLf + "Viewing details:");
  EXPECT_NE(results.find("Reference"), std::string::npos);
  EXPECT_EQ(results.find("Primary result"), std::string::npos);
  const std::string viewing = Trim(StrAfter(report, kCrLf + "Viewing details:"));
  // rfind at position 0 is a starts-with test.
  EXPECT_EQ(viewing.rfind("First viewed ", 0), 0u) << viewing;
  EXPECT_NE(viewing.find("by clinician"), std::string::npos);
}

TEST_F(ReportTest, OpeningAReportMarksItViewedOnceForTheList) {
  const std::string key = firstResult("validated = 1 AND viewed_at IS NULL");
  const std::string patient = [&] {
    Statement& q =
        server_.store().database().prepare("SELECT patient_code FROM results WHERE id = ?1");
    // stoll reads the leading id of an "id procedure" key and stops at the blank.
    q.bind(1, static_cast<std::int64_t>(std::stoll(key)));
    q.step();
    std::string code = q.text(0);
    q.reset();
    return code;
  }();
  // The clock is moved on by an hour (1/24 of a day). A second RESQ must return the same report,
  // so opening a report again does not rewrite the first viewing.
  const std::string firstView = ask(talvenorchat::kRESQ, key).at(4);
  rtl::ManualClock later(rtl::Now() + 1.0 / 24);  // an hour later
  later.install();
  EXPECT_EQ(ask(talvenorchat::kRESQ, key).at(4), firstView) << "the first viewing stays";

  TMMessage list;
  list.FMsgType = talvenorchat::kRESPATLQ;
  list.FURCode = patient;
  list.FReturnCount = "50";
  list.FAccess = access_;
  const Cells rows = server_.exchange(list);
  bool found = false;
  // Patient rows start at cell 4 in groups of 8: cell i is the result key and cell i+3 ends in
  // "*V" once the result has been viewed. The i+8 bound keeps the trailing message id out of the
  // last group.
  for (std::size_t i = 4; i + 8 < rows.size(); i += 8) {
    if (rows[i] == key) {
      found = true;
      EXPECT_EQ(rows[i + 3].substr(rows[i + 3].size() - 2), "*V");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ReportTest, PendingReportIsMarkedNotValidAndReportsItsDataTime) {
  const Cells reply = ask(talvenorchat::kRESQ, firstResult("validated = 0"));
  ASSERT_EQ(reply.at(1), "14");
  const std::string& report = reply.at(4);
  // Unvalidated reports carry the not-valid image and "Report data as at:" in place of "First
  // Reported:".
  EXPECT_NE(report.find("<IMG SRC=notvalid.bmp>"), std::string::npos);
  EXPECT_EQ(report.find("First Reported:"), std::string::npos);
  EXPECT_FALSE(StrBetween(report, "Report data as at:", "</font>").empty());
}

TEST_F(ReportTest, UnknownResultsAreRefusedWithTheirKey) {
  // The keys are an unknown id, a non-numeric key and an empty key. Each refusal names the request
  // type in cell 5 and echoes the key in cell 6, and RESGQ refuses them as well.
  for (const std::string& key :
       {std::string("999999999 ELEC"), std::string("abc"), std::string("")}) {
    const Cells reply = ask(talvenorchat::kRESQ, key);
    EXPECT_EQ(reply.at(1), "15") << key;
    EXPECT_EQ(reply.at(5), "RESQ");
    EXPECT_EQ(reply.at(6), key);
    EXPECT_EQ(ask(talvenorchat::kRESGQ, key).at(1), "15") << key;
  }
}

TEST_F(ReportTest, GraphReplyHoldsTestBlocksOfTwoBPlusNineCells) {
  const std::string key = fbcOfAPatientWithSeveral();
  const Cells reply = ask(talvenorchat::kRESGQ, key);
  ASSERT_NE(reply.at(1), "15");
  // Cell 3 is the number of tests a and cell 4 the number of points b. Each test block takes 2b+9
  // cells, after 5 header cells and before the trailing id. With a=5 and b=3 a block is 15 cells,
  // the reply is 5+75+1=81 cells, and cell 2 reads 77.
  const int a = std::stoi(reply.at(3)), b = std::stoi(reply.at(4));
  EXPECT_EQ(a, 5);
  EXPECT_GE(b, 3);
  ASSERT_EQ(reply.size(), static_cast<std::size_t>(5 + a * (2 * b + 9) + 1));
  EXPECT_EQ(std::stoi(reply.at(2)), 2 + a * (2 * b + 9));
  for (int s = 0; s < a; ++s) {
    // Within a block, cell 0 names the test, cells 3 to 6 hold reference values, and from cell 9
    // come b pairs of date and value. Dates must rise strictly, and each test must hold at least
    // two values.
    const std::size_t block = static_cast<std::size_t>(5 + s * (2 * b + 9));
    EXPECT_FALSE(reply[block].empty());
    for (int ref = 3; ref <= 6; ++ref)
      EXPECT_FALSE(reply[block + ref].empty()) << "reference value " << ref - 2;
    double previous = 0;
    int values = 0;
    for (int i = 0; i < b; ++i) {
      const double x = FreeTextToDateTime(reply[block + 9 + 2 * i]);
      EXPECT_GT(x, previous) << reply[block + 9 + 2 * i];
      previous = x;
      values += reply[block + 10 + 2 * i].empty() ? 0 : 1;
    }
    EXPECT_GE(values, 2);
  }
}

// A long history: the newest hundred points are drawn, oldest first, and a test is drawn when
// two results of the whole history hold a value of it, also when the newest points hold none.
TEST_F(ReportTest, GraphOfALongHistoryDrawsTheNewestHundredPoints) {
  const std::string key = fbcOfAPatientWithSeveral();
  Database& db = server_.store().database();
  // The recursive CTE yields i from 0 to 119, so the patient gains 120 validated copies of the
  // result, sampled a minute apart from 00:00 (i/60 is the hour, i%60 the minute) to 01:59.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
      "INSERT INTO results (patient_code, doctor_code, procedure_code, sampled_at, validated, "
      "report_html) SELECT r.patient_code, r.doctor_code, r.procedure_code, "
      "printf('2030-01-01 %02d:%02d', i / 60, i % 60), 1, r.report_html FROM results r, n "
      "WHERE r.id = " +
      key.substr(0, key.find(' ')));
  // Each copy gets the value 5.0 for the first FBC test by position only, so the other tests have
  // no values among the new points.
  db.exec(
      "INSERT INTO result_values (result_id, test_code, value, flag) SELECT r.id, "
      "(SELECT test_code FROM procedure_tests WHERE procedure_code = 'FBC' ORDER BY position "
      "LIMIT 1), '5.0', '' FROM results r WHERE r.sampled_at LIKE '2030-%'");
  const Cells reply = ask(talvenorchat::kRESGQ, key);
  ASSERT_NE(reply.at(1), "15");
  const int a = std::stoi(reply.at(3)), b = std::stoi(reply.at(4));
  EXPECT_EQ(a, 5);
  ASSERT_EQ(b, 100);
  ASSERT_EQ(reply.size(), static_cast<std::size_t>(5 + a * (2 * b + 9) + 1));
  for (int s = 0; s < a; ++s) {
    const std::size_t block = static_cast<std::size_t>(5 + s * (2 * b + 9));
    // The newest hundred of the 120 points start at i=20, 00:20, and end at 01:59. Cell 8 counts
    // the values present: 100 for the first test and 0 for the rest, which are drawn anyway.
    EXPECT_EQ(reply[block + 8], s == 0 ? "100" : "0") << "values present of test " << s;
    EXPECT_EQ(reply[block + 9], "1 Jan 2030 00:20");
    EXPECT_EQ(reply[block + 9 + 2 * (b - 1)], "1 Jan 2030 01:59");
  }
}

TEST_F(ReportTest, ProcedureListAnswersPairsWithoutAccessData) {
  // "elec" and " FBC" are answered as ELEC and FBC, while NOPE is left out. Cell 2 reads 4 for the
  // two pairs, and no access data is sent.
  const Cells reply = ask(talvenorchat::kPROCQ, "", "elec, FBC,NOPE");
  ASSERT_EQ(reply.at(2), "4");
  // The gateway's line for pair I: cell 2I+4, a comma, cell 2I+3.
  EXPECT_EQ(reply.at(4) + "," + reply.at(3), "ELEC,Electrolytes, Urea and Creatinine");
  EXPECT_EQ(reply.at(6) + "," + reply.at(5), "FBC,Full Blood Count");
  EXPECT_EQ(reply.back(), "q9");
  TMMessage withBadAccess;
  withBadAccess.FMsgType = talvenorchat::kPROCQ;
  withBadAccess.FSearchKey = "ELEC";
  // Access data that the server does not accept is refused with "15" even on PROCQ.
  withBadAccess.FAccess = EncodeText("someone|x|9|1|2|3|00", GatewayKey());
  EXPECT_EQ(server_.exchange(withBadAccess).at(1), "15");
}

}  // namespace
}  // namespace results_server
