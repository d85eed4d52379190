// The first viewing of a result, over TCP as the gateway asks: opening a report records who
// viewed it only once the result is validated, so a pending result stays NOT VIEWED in the
// lists until its final report has been read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "results_server/sqlite_db.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using Cells = std::vector<std::string>;

struct ResultOfPatient {
  std::string key;  // "id procedure", as the lists give it
  std::string patient;
};

class ViewRecordTest : public ::testing::Test {
 protected:
  ViewRecordTest()
      : database_(testing::CopyDemoDatabase(folder_)),
        server_({"--database", database_, "--port", "0", "--key-file", folder_.file("server.key"),
                 "--pwhash-ops", "1", "--pwhash-mem", "8192"}) {}

  void SetUp() override {
    ASSERT_GT(server_.port(), 0);
    TMMessage logon;
    logon.FMsgType = talvenorchat::kUSERIDQ;
    logon.FMessageID = NewMessageID();
    logon.FUserName = "clinician";
    logon.FPassword = "Clinician-2024";
    const Cells reply = testing::ExchangeOverTcp(server_.port(), logon);
    ASSERT_EQ(reply.at(4), "OK");
    access_ = EncodeText(reply.at(11), GatewayKey());
  }
  void TearDown() override { EXPECT_EQ(server_.stop(), 0); }

  // The first result of the demo data that matches `condition` and nobody has viewed yet.
  ResultOfPatient unviewedResult(const std::string& condition) {
    Database db(database_, Database::Mode::OpenExisting);
    Statement& q = db.prepare(
        "SELECT id || ' ' || procedure_code, patient_code FROM results WHERE viewed_at IS NULL "
        "AND " +
        condition + " ORDER BY id LIMIT 1");
    ResultOfPatient result;
    if (q.step())
      result = {q.text(0), q.text(1)};
    q.reset();
    return result;
  }

  Cells openReport(const std::string& key) {
    TMMessage m;
    m.FMsgType = talvenorchat::kRESQ;
    m.FMessageID = NewMessageID();
    m.FResultID = key;
    m.FResultFormat = "HTML";
    m.FAccess = access_;
    return testing::ExchangeOverTcp(server_.port(), m);
  }

  // The viewed cell ("date*V" or "*NV") of the result in its patient's list.
  std::string viewedCell(const ResultOfPatient& result) {
    TMMessage m;
    m.FMsgType = talvenorchat::kRESPATLQ;
    m.FMessageID = NewMessageID();
    m.FURCode = result.patient;
    m.FReturnCount = "50";
    m.FAccess = access_;
    const Cells rows = testing::ExchangeOverTcp(server_.port(), m);
    for (std::size_t i = 4; i + 7 < rows.size(); i += 8) {
      if (rows[i] == result.key)
        return rows[i + 3];
    }
    return "not in the list";
  }

  testing::TempFolder folder_;
  std::string database_;
  testing::ServerProcess server_;
  std::string access_;
};

TEST_F(ViewRecordTest, OpeningAPendingResultRecordsNoView) {
  const ResultOfPatient pending = unviewedResult("validated = 0");
  ASSERT_FALSE(pending.key.empty());
  ASSERT_EQ(viewedCell(pending), "*NV");

  for (int opening = 0; opening < 2; ++opening) {
    const Cells report = openReport(pending.key);
    ASSERT_EQ(report.at(1), "14");
    EXPECT_NE(report.at(4).find("<IMG SRC=notvalid.bmp>"), std::string::npos);
    EXPECT_NE(report.at(4).find("Not viewed yet."), std::string::npos) << report.at(4);
  }
  EXPECT_EQ(viewedCell(pending), "*NV");
}

TEST_F(ViewRecordTest, OpeningAValidatedResultRecordsTheFirstView) {
  const ResultOfPatient validated = unviewedResult("validated = 1");
  ASSERT_FALSE(validated.key.empty());
  ASSERT_EQ(viewedCell(validated), "*NV");

  const Cells report = openReport(validated.key);
  ASSERT_EQ(report.at(1), "14");
  EXPECT_NE(report.at(4).find("by clinician"), std::string::npos) << report.at(4);
  const std::string viewed = viewedCell(validated);
  EXPECT_EQ(viewed.substr(viewed.size() - 2), "*V") << viewed;
}

}  // namespace
}  // namespace results_server
