// The graph choices of real graph-data replies: the results-server program with its demo
// database answers RESGQ over TCP for the results of a patient, and every test of each reply
// becomes a choice whose chart the chart extension's reader takes and draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chart/chart_request.h"
#include "chart/ktchart.h"
#include "common/corvaneencrypt.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/pages/graph_radios.h"
#include "gateway/slots.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/program.h"
#include "tests/graph/graph_reply.h"

namespace {

using gateway_test::GatewaySandbox;
using gateway_test::Program;
using gateway_test::TempFolder;

// Demo results run from January 2021 to December 2025.
constexpr double kFirstDemoDay = 44197;  // 1 January 2021
constexpr double kLastDemoDay = 46022;   // 31 December 2025

class GraphResultsServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    const std::string database = (folder_->path() / "demo.db").string();
    Program init(RESULTS_SERVER_PROGRAM,
                 {"--init-demo", database, "--pwhash-ops", "1", "--pwhash-mem", "8192"});
    ASSERT_EQ(init.wait(), 0);
    server_ = new Program(RESULTS_SERVER_PROGRAM, {"--database", database, "--port", "0"});
    const std::string line = server_->readLine();
    const std::size_t at = line.find(" port ");
    ASSERT_NE(at, std::string::npos) << line;
    port_ = std::stoi(line.substr(at + 6));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }

  void SetUp() override {
    sandbox_ = std::make_unique<GatewaySandbox>(
        "commsmethod=2\ncorvaneserver=127.0.0.1\n"
        "corvaneports=" +
        std::to_string(port_) + "\n");
    slot_ = module_.GetNextUser();
    ASSERT_EQ(slot_, 1);
    // Log on as the demo clinician for the access token.
    exchange(talvenorchat::kUSERIDQ, [](TMMessage& m) {
      m.FUserName = "clinician";
      m.FPassword = "Clinician-2024";
      m.FRemoteAddr = "127.0.0.1";
    });
    ASSERT_GT(message().FReply.size(), 11u);
    access_ = EncodeText(message().FReply[11], GatewayKey());
  }

  TMMessage& message() { return GatewayState().User(slot_).FMessage; }

  template <typename Fill>
  void exchange(std::int32_t type, Fill fill) {
    module_.Clearvalues(slot_);
    message().FMsgType = type;
    message().FAccess = access_;
    fill(message());
    ASSERT_EQ(module_.ServerExchange(slot_, response_), 99);
  }

  // The keys of a patient's results that carry a graph flag (record cells: key, procedure,
  // result date, viewed, other party code and name, graph flag, department).
  std::vector<std::string> graphedResults(const std::string& patient) {
    exchange(talvenorchat::kRESPATLQ, [&](TMMessage& m) {
      m.FURCode = patient;
      m.FReturnCount = "50";
    });
    const TStringarray& reply = message().FReply;
    std::vector<std::string> keys;
    for (std::size_t record = 4; record + 7 < reply.size(); record += 8)
      if (!reply[record + 6].empty())
        keys.push_back(reply[record]);
    return keys;
  }

  static TempFolder* folder_;
  static Program* server_;
  static int port_;
  std::unique_ptr<GatewaySandbox> sandbox_;
  TCorvaneModule module_;
  std::int32_t slot_ = 0;
  std::string access_;
  web::RecordingSink sink_;
  web::TWebResponse response_{sink_};
};

TempFolder* GraphResultsServerTest::folder_ = nullptr;
Program* GraphResultsServerTest::server_ = nullptr;
int GraphResultsServerTest::port_ = 0;

TEST_F(GraphResultsServerTest, EveryDemoTestBecomesAChoiceWhoseChartDraws) {
  std::vector<std::string> keys = graphedResults("1000001");
  ASSERT_FALSE(keys.empty()) << "no result with a graph";
  if (keys.size() > 4)
    keys.resize(4);
  std::size_t drawn = 0;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    exchange(talvenorchat::kRESGQ, [&](TMMessage& m) { m.FProcedureID = key; });
    ASSERT_EQ(message().FReply[1], "17");
    // The server counts the values present of each test in the block's cell +8.
    const int tests = std::stoi(message().FReply[3]);
    const int points = std::stoi(message().FReply[4]);
    std::size_t offered = 0;
    for (int test = 0; test < tests; ++test)
      offered += std::stoi(message().FReply[5 + test * (2 * points + 9) + 8]) >= 2 ? 1 : 0;

    const std::vector<graph_test::Choice> choices =
        graph_test::ReadChoices(BuildGraphRadios(GatewayState().User(slot_)));
    EXPECT_EQ(choices.size(), offered);
    for (const graph_test::Choice& choice : choices) {
      SCOPED_TRACE(choice.code);
      Tgraphmodule chart;
      std::string imageFile;
      plotserve::ReadChartRequest("xisdate=yes&xgcount=4&ygcount=5" + choice.parameters, chart,
                                  imageFile, [](const std::string&) {});
      // The demo's four reference values: two thin yellow lines and two thick red ones.
      ASSERT_EQ(chart.Series.size(), 5u);
      EXPECT_EQ(chart.Series[1].LineColor, NameToColor("yellow"));
      EXPECT_EQ(chart.Series[4].LineColor, NameToColor("red"));
      EXPECT_EQ(chart.Series[4].LineWidth, 2);
      // Dates of the demo, read as true date-time values.
      EXPECT_GE(chart.XAxis.Min, kFirstDemoDay);
      EXPECT_LE(chart.XAxis.Max, kLastDemoDay + 1);
      EXPECT_LT(chart.XAxis.Min, chart.XAxis.Max);
      EXPECT_GE(chart.Series[0].Points.size(), 2u);
      EXPECT_NE(chart.YAxis.Title.find(choice.label + "%20"), std::string::npos);
      EXPECT_EQ(chart.DrawGraph(), 0);
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 0u) << "no test with two values in " << keys.size() << " results";
}

}  // namespace
