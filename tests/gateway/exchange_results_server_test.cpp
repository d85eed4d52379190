// The exchange against the real results-server program over TCP and through the exchange
// folders, with its demo database.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/corvaneencrypt.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "platform/rtl/text.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/program.h"

namespace {

using gateway_test::GatewaySandbox;
using gateway_test::Program;
using gateway_test::TempFolder;

constexpr const char* kUser = "clinician";
constexpr const char* kPassword = "Clinician-2024";

class ResultsServerExchangeTest : public ::testing::Test {
 protected:
  // Runs the results-server program once to create the demo database and requires it to exit with
  // 0, then starts it with port 0 and parses the port from its first output line: for "listening
  // on port 41234", `at` finds " port " and the text from at + 6 on, "41234", becomes port_. A
  // failed ASSERT here returns early and leaves port_ at 0.
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    const std::string database = (folder_->path() / "demo.db").string();
    Program init(RESULTS_SERVER_PROGRAM,
                 {"--init-demo", database, "--pwhash-ops", "1", "--pwhash-mem", "8192"});
    ASSERT_EQ(init.wait(), 0);
    std::filesystem::create_directories(comms());
    server_ = new Program(RESULTS_SERVER_PROGRAM,
                          {"--database", database, "--port", "0", "--exchange-folder",
                           comms().string(), "--poll-ms", "10"});
    const std::string line = server_->readLine();
    const std::size_t at = line.find(" port ");
    ASSERT_NE(at, std::string::npos) << line;
    port_ = std::stoi(line.substr(at + 6));
  }
  // The server program is deleted before the temporary folder that holds its database and exchange
  // folders.
  static void TearDownTestSuite() {
    delete server_;
    delete folder_;
  }
  static std::filesystem::path comms() { return folder_->path() / "comms"; }

  // Each test builds its own sandbox from `config` before asking for a slot, and the tests expect
  // that slot to be 1.
  void useTransport(const std::string& config) {
    sandbox_ = std::make_unique<GatewaySandbox>(config);
    slot_ = module_.GetNextUser();
    ASSERT_EQ(slot_, 1);
  }
  // `confirm` is written as "y" or "n"; when it is on, the first test expects the reply's last
  // cell to equal the request's message ID.
  void useSocket(bool confirm) {
    useTransport("commsmethod=2\ncorvaneserver=127.0.0.1\ncorvaneports=" + std::to_string(port_) +
                 "\nconfirmmesgids=" + (confirm ? "y" : "n") + "\n");
  }
  void useFolders() { useTransport("commsmethod=1\ncomdirectory=" + comms().string() + "/\n"); }
  TMMessage& message() { return GatewayState().User(slot_).FMessage; }
  // Yields an empty string for any index past the end of the reply, so checks on a short reply
  // compare against "" instead of reading out of range.
  std::string cell(std::size_t n) {
    return n < message().FReply.size() ? message().FReply[n] : std::string();
  }
  // Clears the slot first, so nothing from an earlier query in the same slot is carried into this
  // user-ID query.
  void logon(const std::string& password) {
    module_.Clearvalues(slot_);
    message().FMsgType = talvenorchat::kUSERIDQ;
    message().FUserName = kUser;
    message().FPassword = password;
    message().FRemoteAddr = "127.0.0.1";
  }

  static TempFolder* folder_;
  static Program* server_;
  static int port_;
  std::unique_ptr<GatewaySandbox> sandbox_;
  TCorvaneModule module_;
  std::int32_t slot_ = 0;
  web::RecordingSink sink_;
  web::TWebResponse response_{sink_};
};

TempFolder* ResultsServerExchangeTest::folder_ = nullptr;
Program* ResultsServerExchangeTest::server_ = nullptr;
int ResultsServerExchangeTest::port_ = 0;

TEST_F(ResultsServerExchangeTest, LogonAndSearchOverTcpWithConfirmation) {
  useSocket(true);
  logon(kPassword);
  ASSERT_EQ(module_.ServerExchange(slot_, response_), 99);
  EXPECT_NE(rtl::LowerCase(cell(4)), "bad password");
  // Cell 11 of a successful logon is the access data; the patient query sends it encoded with the
  // gateway key.
  const std::string access = cell(11);
  ASSERT_FALSE(access.empty());
  EXPECT_EQ(message().FReply.back(), message().FMessageID);

  module_.Clearvalues(slot_);
  message().FMsgType = talvenorchat::kPATQ;
  message().FAccess = EncodeText(access, GatewayKey());
  message().FSearchKey = "A";
  message().FReturnCount = "5";
  message().FIndexMode = "N";
  ASSERT_EQ(module_.ServerExchange(slot_, response_), 99);
  const std::string type = cell(1);
  // Either reply type 4 or type 5 is accepted, and cell 4 is printed on failure.
  EXPECT_TRUE(type == "4" || type == "5") << "reply type " << type << " " << cell(4);
  EXPECT_EQ(GatewayState().ServerErrors.get(), "<p>No server errors.</p>");
}

TEST_F(ResultsServerExchangeTest, WrongPasswordIsAnsweredOverTcp) {
  useSocket(false);
  logon("not-the-password");
  ASSERT_EQ(module_.ServerExchange(slot_, response_), 99);
  EXPECT_EQ(rtl::LowerCase(cell(4)), "bad password");
}

TEST_F(ResultsServerExchangeTest, LogonThroughTheExchangeFolders) {
  useFolders();
  logon(kPassword);
  ASSERT_EQ(module_.ServerExchange(slot_, response_), 99);
  EXPECT_NE(rtl::LowerCase(cell(4)), "bad password");
  EXPECT_FALSE(cell(11).empty());
  // The reply files are gone; the server took the request files.
  EXPECT_TRUE(std::filesystem::is_empty(comms() / "outdata" / "control"));
}

}  // namespace
