// The socket transport against small peers that do what a real results server will not:
// refuse, never answer, close in the middle of a reply, echo wrong identifiers.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/KtStringManip.h"
#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "platform/rtl/clock.h"
#include "platform/web/recording_sink.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/net/loopback_listener.h"

namespace {

using gateway_test::kTestStart;
using testing_support::LoopbackListener;
using testing_support::ReadUntil;
using testing_support::RefusingPort;
using testing_support::SendAll;

const std::string STX = "\x02", ETX = "\x03", FS = "\x1c";

// The identifier of a request frame: the text between STX and the first FS.
std::string IdentifierOf(const std::string& frame) {
  return StrBetween(frame, STX, FS);
}

// A peer that reads one request per connection and answers what `reply` makes of it.
class FakeServer {
 public:
  using Reply = std::function<void(int fd, const std::string& request, int connection)>;
  explicit FakeServer(Reply reply)
      : listener_([this, reply](int fd) {
          const std::string request = ReadUntil(fd, '\x03');
          int connection;
          {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            connection = static_cast<int>(requests_.size());
          }
          reply(fd, request, connection);
        }) {}
  int port() const { return listener_.port(); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> requests_;
  LoopbackListener listener_;  // last: its threads stop before the rest goes
};

// Counts the entries of the error list that contain `text`.
int LoggedLines(const std::string& text) {
  const std::string errors = GatewayState().ServerErrors.get();
  return StrCount(errors, text);
}

class SocketExchangeTest : public ::testing::Test {
 protected:
  // Ports are set by each test; the sandbox reads the configuration once.
  void setUp(const std::vector<int>& ports, bool confirm, const std::string& extraConfig = "") {
    std::string list;
    for (const int port : ports)
      list += (list.empty() ? "" : ",") + std::to_string(port);
    sandbox_.reset();  // the previous sandbox gives the process state back first
    sandbox_ = std::make_unique<gateway_test::GatewaySandbox>(
        extraConfig + "commsmethod=2\ncorvaneserver=127.0.0.1\ncorvaneports=" + list +
        "\nconfirmmesgids=" + (confirm ? "yes" : "no") + "\n");
    slot_ = module_.GetNextUser();
    ASSERT_EQ(slot_, 1);
    message().FMsgType = talvenorchat::kPATQ;
    message().FSearchKey = "SMITH";
    message().FUserName = "bob";
    GatewayState().User(slot_).FUName = "bob";
  }
  TMMessage& message() { return GatewayState().User(slot_).FMessage; }
  std::int32_t exchange() { return module_.ServerExchange(slot_, response_); }

  std::unique_ptr<gateway_test::GatewaySandbox> sandbox_;
  TCorvaneModule module_;
  std::int32_t slot_ = 0;
  web::RecordingSink sink_;
  web::TWebResponse response_{sink_};
};

FakeServer::Reply Echo(const std::string& fields) {
  return [fields](int fd, const std::string& request, int) {
    SendAll(fd, STX + fields + FS + IdentifierOf(request) + ETX);
  };
}

TEST_F(SocketExchangeTest, EchoedReplyAnswers99WithOrWithoutConfirmation) {
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmation on" : "confirmation off");
    rtl::ManualClock clock(kTestStart);
    clock.install();
    FakeServer server(Echo("0" + FS + "5" + FS + "6"));
    setUp({server.port()}, confirm);
    EXPECT_EQ(exchange(), 99);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(message().FReply, (TStringarray{"0", "5", "6", IdentifierOf(server.requests()[0])}));
    EXPECT_EQ(server.requests()[0], message().BuildRequest());
    EXPECT_FALSE(GatewayState().User(slot_).FClient.connected());
  }
}

TEST_F(SocketExchangeTest, FirstAttemptUsesTheSecondPortOfTheList) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  RefusingPort first, third;
  FakeServer second(Echo("0"));
  setUp({first.port(), second.port(), third.port()}, false);
  EXPECT_EQ(exchange(), 99);
  EXPECT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(LoggedLines("Failed to connect"), 0);
  EXPECT_EQ(GatewayState().PortIndex, 1);
}

TEST_F(SocketExchangeTest, RefusedPortsAreTriedInTheirRotationThenGivenUp) {
  rtl::ManualClock clock(kTestStart);
  RefusingPort a, b;
  setUp({a.port(), b.port()}, false);
  GatewayState().PortIndex = 1;  // the attempt's own advance lands on A
  // Each failed try sleeps once; the port set at that moment is the next try's.
  std::vector<int> nextTries;
  rtl::setClock([&clock] { return clock.now(); });
  rtl::setSleep([&](unsigned ms) {
    nextTries.push_back(GatewayState().User(slot_).FClient.port());
    clock.advanceMilliseconds(ms);
  });
  const std::int32_t answer = exchange();
  rtl::setClock(nullptr);
  rtl::setSleep(nullptr);

  EXPECT_EQ(answer, -1);
  // Tries: A, then the ports the failures named: A, B, A, B, A.
  EXPECT_EQ(nextTries,
            (std::vector<int>{a.port(), b.port(), a.port(), b.port(), a.port(), b.port()}));
  const std::string errors = GatewayState().ServerErrors.get();
  std::vector<int> logged;
  for (std::string rest = errors; rest.find("Failed to connect to socket ") != rest.npos;) {
    rest = StrAfter(rest, "Failed to connect to socket ");
    logged.push_back(std::stoi(StrBefore(rest, "<")));
  }
  EXPECT_EQ(logged, (std::vector<int>{a.port(), b.port(), a.port(), b.port(), a.port(), b.port()}));
  EXPECT_EQ(response_.Content(), "Failed to send data to the socket for user bob");
}

TEST_F(SocketExchangeTest, ReplyThatNeverComesTimesOut) {
  std::atomic<bool> release{false};
  FakeServer silent([&](int, const std::string&, int) {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  {
    gateway_test::AcceleratedClock clock(kTestStart);
    setUp({silent.port()}, false);
    const rtl::TDateTime start = rtl::Now();
    EXPECT_EQ(exchange(), -9999);
    EXPECT_GE((rtl::Now() - start) * rtl::kMillisecondsPerDay, 45000);
  }
  {
    gateway_test::AcceleratedClock clock(kTestStart);
    setUp({silent.port()}, true);
    EXPECT_EQ(exchange(), -10);
  }
  release = true;
  // One request without confirmation, five with it.
  EXPECT_EQ(silent.requests().size(), 6u);
}

TEST_F(SocketExchangeTest, ConnectionClosedMidReplyAnswers999) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  FakeServer server([](int fd, const std::string&, int) {
    SendAll(fd, STX + "0" + FS + "half");
    ::shutdown(fd, SHUT_RDWR);
  });
  setUp({server.port()}, false);
  EXPECT_EQ(exchange(), -999);
  EXPECT_EQ(message().FReply, (TStringarray{"0", "half"}));
}

// A reply that comes in pieces with pauses between them is read whole: bytes already received
// are taken at once, and the reader waits again only when it has used them all.
TEST_F(SocketExchangeTest, ReplyInPiecesIsReadWhole) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  FakeServer server([](int fd, const std::string& request, int) {
    SendAll(fd, STX + "0" + FS + "fi");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendAll(fd, "rst" + FS + std::string(10000, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SendAll(fd, FS + IdentifierOf(request) + ETX + "ignored after the end");
  });
  setUp({server.port()}, true);
  EXPECT_EQ(exchange(), 99);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(message().FReply, (TStringarray{"0", "first", std::string(10000, 'x'),
                                            IdentifierOf(server.requests()[0])}));
}

// The end of a reply that arrives after the time limit does not make the reply complete.
TEST_F(SocketExchangeTest, ReplyEndingAfterTheTimeLimitAnswers9999) {
  std::atomic<bool> release{false};
  FakeServer late([&](int fd, const std::string& request, int) {
    SendAll(fd, STX + "0" + FS + "early");
    // 30 ms of real time are two minutes of the accelerated clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SendAll(fd, FS + "late" + FS + IdentifierOf(request) + ETX);
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  {
    gateway_test::AcceleratedClock clock(kTestStart);
    setUp({late.port()}, false);
    EXPECT_EQ(exchange(), -9999);
  }
  release = true;
  EXPECT_EQ(late.requests().size(), 1u);
}

TEST_F(SocketExchangeTest, RequestThatCannotBeSentAnswers2) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  // The peer reads nothing and then resets the connection, so a request larger than the
  // socket buffers fails half-way.
  LoopbackListener server([](int fd) {
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  });
  setUp({server.port()}, true);
  message().FSearchKey = std::string(6 << 20, 'k');
  EXPECT_EQ(exchange(), -2);
  EXPECT_EQ(LoggedLines("Failed to send data to the socket for user bob</p>"), 1);
  EXPECT_EQ(server.accepted(), 1);  // not tried again
  EXPECT_FALSE(GatewayState().User(slot_).FClient.connected());
}

TEST_F(SocketExchangeTest, WrongIdentifierFiveTimesAnswers10) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  FakeServer server([](int fd, const std::string&, int) {
    SendAll(fd, STX + "0" + FS + "<1>999999999999999" + ETX);
  });
  setUp({server.port()}, true);
  EXPECT_EQ(exchange(), -10);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(LoggedLines("Message received from server on port " + std::to_string(server.port()) +
                        " had the wrong message ID. Sent : \"*****\", received: *****</p>"),
            5);
  // Neither identifier reaches the log.
  EXPECT_EQ(LoggedLines("<1>999999999999999"), 0);
  EXPECT_EQ(LoggedLines(IdentifierOf(requests[0])), 0);
}

TEST_F(SocketExchangeTest, OneFieldReplyWithConfirmationTriesAgainSilently) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  FakeServer server([](int fd, const std::string& request, int connection) {
    if (connection == 1)
      SendAll(fd, STX + "a" + ETX);
    else
      SendAll(fd, STX + "0" + FS + IdentifierOf(request) + ETX);
  });
  setUp({server.port()}, true);
  EXPECT_EQ(exchange(), 99);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(GatewayState().ServerErrors.get(), "<p>No server errors.</p>");
}

TEST_F(SocketExchangeTest, ReplyDumpMasksAccessDataAndIdentifier) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  std::string fields = "USERIDR" + FS + "2";
  for (int i = 2; i < 11; ++i)
    fields += FS + "f" + std::to_string(i);
  fields += FS + "access|data";
  FakeServer server(Echo(fields));
  setUp({server.port()}, false);
  message().FMsgType = talvenorchat::kUSERIDQ;
  GatewayState().DebugLevel = 6;
  EXPECT_EQ(exchange(), 99);
  const std::string errors = GatewayState().ServerErrors.get();
  EXPECT_NE(errors.find("<p>0=USERIDR</p><p>1=2</p><p>2=*****(2)</p>"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("<p>11=*****</p><p>12=*****</p></p>"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("access|data"), std::string::npos);
}

// A patient's reply shows in the dump as its reply name, type and cell count, and every other
// cell as the mask with its length: no name, address, birth date or unit record code.
TEST_F(SocketExchangeTest, ReplyDumpShowsTheFrameButNoPatientDetail) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  const std::vector<std::string> cells = {
      "PATR",         "4",    "11",   "1000076", "PHILLIPS", "Mary Anne", "",
      "12 Long Road", "Hove", "3000", "",        "",         "F",         "01/02/1960"};
  std::string fields;
  for (const std::string& cell : cells)
    fields += (fields.empty() ? "" : FS) + cell;
  FakeServer server(Echo(fields));
  setUp({server.port()}, false);
  message().FMsgType = talvenorchat::kPATQ;
  GatewayState().DebugLevel = 10;
  EXPECT_EQ(exchange(), 99);
  const std::string errors = GatewayState().ServerErrors.get();
  EXPECT_NE(errors.find("<p>0=PATR</p><p>1=4</p><p>2=11</p><p>3=*****(7)</p><p>4=*****(8)</p>"
                        "<p>5=*****(9)</p><p>6=</p>"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("<p>13=*****(10)</p><p>14=*****</p></p>"), std::string::npos) << errors;
  for (const std::string& cell : cells) {
    if (cell.size() > 4) {
      EXPECT_EQ(errors.find(cell), std::string::npos) << cell;
    }
  }
}

TEST_F(SocketExchangeTest, AnyReplyBytesAreTakenWithoutHarm) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  std::string noise;
  for (int i = 0; i < 5000; ++i)
    noise.push_back(static_cast<char>((i * 7919) % 256 == 3 ? 4 : (i * 7919) % 256));
  FakeServer server([&](int fd, const std::string&, int) { SendAll(fd, noise); });
  setUp({server.port()}, false);
  const std::int32_t answer = exchange();
  EXPECT_EQ(answer, -999);
}

// A peer that opens a reply and then sends bytes without end: `filler` in chunks until the
// gateway stops reading and closes, or `most` bytes have gone out. Counts what it sent.
class EndlessPeer {
 public:
  EndlessPeer(char filler, std::size_t most)
      : server_([this, filler, most](int fd, const std::string&, int) {
          const std::string chunk(64 * 1024, filler);
          SendAll(fd, STX);
          while (sent_ < most) {
            const ssize_t out = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (out <= 0)
              break;
            sent_ += static_cast<std::size_t>(out);
          }
        }) {}
  int port() const { return server_.port(); }
  std::size_t sent() const { return sent_; }
  std::size_t requests() { return server_.requests().size(); }

 private:
  std::atomic<std::size_t> sent_{0};
  FakeServer server_;
};

TEST_F(SocketExchangeTest, EndlessReplyEndsAtTheReplyLimitAndIsNotKept) {
  constexpr std::size_t kLimit = 1 << 20;
  constexpr std::size_t kMost = 64 << 20;
  struct Case {
    const char* name;
    char filler;
    bool confirm;
  };
  // Text bytes grow one field; separators open a new field each, which costs more than a byte.
  for (const Case& c : {Case{"text", 'x', false}, Case{"text, confirmation on", 'x', true},
                        Case{"separators", '\x1c', false}}) {
    SCOPED_TRACE(c.name);
    rtl::ManualClock clock(kTestStart);  // no time limit ends it
    clock.install();
    EndlessPeer peer(c.filler, kMost);
    setUp({peer.port()}, c.confirm, "replylimit=" + std::to_string(kLimit) + "\n");
    EXPECT_EQ(exchange(), -4);
    // The reply is dropped at once, not left in the slot until its next request.
    EXPECT_TRUE(message().FReply.empty());
    EXPECT_EQ(message().FReply.capacity(), 0u);
    EXPECT_EQ(LoggedLines("Reply from the results server is larger than the limit of " +
                          std::to_string(kLimit) + " bytes."),
              1);
    EXPECT_FALSE(GatewayState().User(slot_).FClient.connected());
    // Not asked again: another attempt would only fill the slot once more.
    EXPECT_EQ(peer.requests(), 1u);
    EXPECT_LT(peer.sent(), kMost);
  }
}

TEST_F(SocketExchangeTest, ReplyLimitHasAGenerousDefault) {
  rtl::ManualClock clock(kTestStart);
  clock.install();
  // A reply of 3 MiB, larger than any the results server gives, is still taken whole.
  const std::string report(3 << 20, 'r');
  FakeServer server(Echo("0" + FS + "14" + FS + "" + FS + "" + FS + report));
  setUp({server.port()}, false);
  EXPECT_EQ(exchange(), 99);
  ASSERT_EQ(message().FReply.size(), 6u);
  EXPECT_EQ(message().FReply[4], report);
}

TEST_F(SocketExchangeTest, NoTransportSendsNothing) {
  for (const char* method : {"0", "3", "word"}) {
    SCOPED_TRACE(method);
    rtl::ManualClock clock(kTestStart);
    clock.install();
    FakeServer server(Echo("0"));
    sandbox_.reset();
    sandbox_ = std::make_unique<gateway_test::GatewaySandbox>(
        std::string("commsmethod=") + method +
        "\ncorvaneserver=127.0.0.1\ncorvaneports=" + std::to_string(server.port()) + "\n");
    if (std::string(method) == "word") {
      EXPECT_EQ(GatewayState().CommsMethod, 2);  // a word selects the socket
      continue;
    }
    slot_ = module_.GetNextUser();
    GatewayState().DebugLevel = 6;
    EXPECT_EQ(exchange(), 0);
    EXPECT_EQ(server.requests().size(), 0u);
    // Only the (empty) reply dump is logged.
    EXPECT_EQ(StrCount(GatewayState().ServerErrors.get(), "<p>"), 1);
  }
}

}  // namespace
