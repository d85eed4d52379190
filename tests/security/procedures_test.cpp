// "/getZVProcedures" in-process against a peer that answers a prepared reply (the real results
// server never sends the odd counts and bytes tested here; the host test uses the real one):
// the lines, the byte replacements and every fixed answer.
#include <gtest/gtest.h>

#include <atomic>

#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "tests/net/loopback_listener.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::Answer;
using security_test::Form;
using security_test::GatewayFixture;
using talvenorchat::kETX;
using talvenorchat::kFS;
using talvenorchat::kSTX;

// A results server stand-in: answers each request with the frame of `cells` and keeps the
// last request it read.
class PreparedPeer {
 public:
  // The handler gets a connection's descriptor, reads up to the first ETX, keeps that text and
  // writes back one frame built from the cells current at that moment.
  PreparedPeer()
      : listener_([this](int fd) {
          const std::string request = testing_support::ReadUntil(fd, kETX);
          {
            std::lock_guard lock(mutex_);
            lastRequest_ = request;
          }
          // The frame is STX, the cells joined by FS with none before the first, then ETX: cells
          // {"", "19", "2"} give STX FS 19 FS 2 ETX, so a leading empty cell still yields a
          // leading FS.
          std::string frame(1, kSTX);
          // The lock stays held while cells_ is read and the reply is sent, so an answer() call
          // from the test thread cannot change the cells halfway through a frame.
          std::lock_guard lock(mutex_);
          for (std::size_t i = 0; i < cells_.size(); ++i)
            frame += (i == 0 ? "" : std::string(1, kFS)) + cells_[i];
          testing_support::SendAll(fd, frame + kETX);
        }) {}

  void answer(std::vector<std::string> cells) {
    std::lock_guard lock(mutex_);
    cells_ = std::move(cells);
  }
  std::string lastRequest() {
    std::lock_guard lock(mutex_);
    return lastRequest_;
  }
  int port() const { return listener_.port(); }
  int accepted() const { return listener_.accepted(); }

 private:
  std::mutex mutex_;
  std::vector<std::string> cells_;
  std::string lastRequest_;
  // Declared last, the listener is built after the mutex and cells its handler touches and is
  // destroyed before them.
  testing_support::LoopbackListener listener_;
};

class ProceduresTest : public ::testing::Test {
 protected:
  // The configuration points the gateway's results connection at the peer's loopback port.
  ProceduresTest()
      : gateway_("commsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" +
                 std::to_string(peer_.port()) + "\r\n") {}

  Answer procedures(const std::string& body, const std::string& query = "",
                    const std::string& method = "POST") {
    return gateway_.run(method, "/getZVProcedures", body, query);
  }

  // Must stay declared before gateway_: members are built in declaration order and the constructor
  // reads peer_.port().
  PreparedPeer peer_;
  GatewayFixture gateway_;
};

TEST_F(ProceduresTest, PairsBecomeLinesOfSecondCellCommaFirstCell) {
  struct Case {
    const char* why;
    std::vector<std::string> cells;
    std::string answer;
  };
  const std::string b252(1, static_cast<char>(252)), b253(1, static_cast<char>(253)),
      b254(1, static_cast<char>(254));
  // Cell 2 is the count and the cells after it come as description, code pairs, each answered as
  // "code,description\r\n"; a cell left over after the pairs is dropped, a count of 0 answers ",",
  // a count of 1 with no pair answers nothing, and a count above the cells held stops at the last
  // whole pair. The expected text shows a comma in a cell as a space and bytes 252, 253 and 254 as
  // a space, a comma and a line break.
  const Case cases[] = {
      {"two procedures",
       {"", "19", "4", "Electrolytes", "ELEC", "Full Blood Count", "FBC", "id"},
       "ELEC,Electrolytes\r\nFBC,Full Blood Count\r\n"},
      {"count 0", {"", "19", "0", "id"}, ","},
      {"count 1 without the pair", {"", "19", "1"}, ""},
      {"count 1 with the pair", {"", "19", "1", "Desc", "CODE"}, "CODE,Desc\r\n"},
      {"more counted than held", {"", "19", "6", "D1", "C1", "D2"}, "C1,D1\r\n"},
      {"bytes in cells",
       {"", "19", "2", "a,b" + b252 + "c" + b253 + "d" + b254 + "e", "X,Y"},
       "X Y,a b c,d\r\ne\r\n"},
      {"error reply with a count", {"", "15", "2", "desc", "code"}, "code,desc\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Only the reply changes between cases, since the form is the same each time, and every case
    // answers 200 whatever its body.
    peer_.answer(c.cells);
    const Answer answer = procedures(Form({{"Codes", "ELEC,FBC"}, {"UName", "drsmith"}}));
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_EQ(answer.status, 200);
  }
  // The request carried the codes and the CSV format, without access data.
  const std::string request = peer_.lastRequest();
  EXPECT_NE(request.find("ELEC,FBC"), std::string::npos);
  EXPECT_NE(request.find("CSV"), std::string::npos);
}

// The count cell is not a number: the request must fail with 500 and still release the first user
// slot.
TEST_F(ProceduresTest, ACountThatIsNotANumberEndsInTheErrorPageAndFreesTheSlot) {
  peer_.answer({"", "15", "advice", "7", "description"});
  const Answer answer = procedures(Form({{"Codes", "ELEC"}}));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.outcome, web::RequestOutcome::Failed);
  EXPECT_FALSE(GatewayState().User(1).FBusy.load());
}

TEST_F(ProceduresTest, CodesFromTheQueryStringWhenTheBodyHasNone) {
  peer_.answer({"", "19", "2", "Electrolytes", "ELEC"});
  // A GET with an empty body takes Codes from the query string, while a POST whose form lacks
  // Codes gets the fixed error answer.
  EXPECT_EQ(procedures("", "Codes=ELEC", "GET").body, "ELEC,Electrolytes\r\n");
  EXPECT_EQ(procedures(Form({{"UName", "x"}})).body.size(), 11u);  // "ERR,ERR,ERR"
}

TEST_F(ProceduresTest, FixedAnswersForStampsMissingCodesAndTransportFailures) {
  peer_.answer({"", "19", "2", "Electrolytes", "ELEC"});
  // The manual clock is installed before NewMessageID, so the stamp carries the test's start time
  // and can be aged by advancing the clock.
  rtl::ManualClock clock(gateway_test::kTestStart);
  clock.install();
  const std::string stamp = NewMessageID();
  std::string altered = stamp;
  // Flipping the last character between '0' and '1' always changes it, whatever it was.
  altered.back() = altered.back() == '0' ? '1' : '0';
  EXPECT_EQ(procedures(Form({{"SESSIONID", stamp}, {"Codes", "ELEC"}})).body,
            "ELEC,Electrolytes\r\n");
  // Connections accepted so far; none of the rejected requests below may add one.
  const int sent = peer_.accepted();
  // An altered stamp, an unreadable one and, after 16 minutes, an expired one all answer a single
  // comma.
  EXPECT_EQ(procedures(Form({{"SESSIONID", altered}, {"Codes", "ELEC"}})).body, ",");
  EXPECT_EQ(procedures(Form({{"SESSIONID", "nonsense"}, {"Codes", "ELEC"}})).body, ",");
  clock.advanceMilliseconds(16 * 60 * 1000.0);
  EXPECT_EQ(procedures(Form({{"SESSIONID", stamp}, {"Codes", "ELEC"}})).body, ",");
  EXPECT_EQ(peer_.accepted(), sent);  // nothing was sent for a failed stamp
  // Empty Codes gets the fixed error answer and also opens no connection.
  EXPECT_EQ(procedures(Form({{"Codes", ""}})).body, "ERR,ERR,ERR");
  EXPECT_EQ(peer_.accepted(), sent);
  const std::string errors = GatewayState().ServerErrors.get();
  EXPECT_EQ(errors.find("Who check returned"), std::string::npos);
}

TEST(ProceduresTransportTest, ARefusedConnectionAnswersAComma) {
  // A port that refuses connections: the transport failure gives the same single comma.
  testing_support::RefusingPort refusing;
  GatewayFixture gateway("commsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" +
                         std::to_string(refusing.port()) + "\r\n");
  EXPECT_EQ(gateway.post("/getZVProcedures", Form({{"Codes", "ELEC"}})).body, ",");
}

TEST(ProceduresBusyTest, NoFreeSlotAnswersServerIsBusy) {
  rtl::ManualClock clock(gateway_test::kTestStart);
  clock.install();
  GatewayFixture gateway;
  for (int i = 1; i <= gateway::kMaxUsers; ++i) {
    GatewayState().User(i).FBusy = true;
    GatewayState().User(i).FBusySince = rtl::Now();
  }
  EXPECT_EQ(gateway.post("/getZVProcedures", Form({{"Codes", "ELEC"}})).body, "Server,is,busy");
  EXPECT_NE(GatewayState().ServerErrors.get().find("Logon reports server busy!"),
            std::string::npos);
  // GatewayState is shared, so the slots are released again before the test ends.
  for (int i = 1; i <= gateway::kMaxUsers; ++i)
    GatewayState().User(i).FBusy = false;
}

}  // namespace
