// The admission of logons, in-process (so that the clients' addresses and the clock can be
// chosen) against the real results server over TCP, with a stand-in in between that can hold
// logons at the results server for as long as a test needs: the bounds of the logons under
// way, per client address and for the whole gateway, the busy answer past the queue, the
// growing delay after refused logons of one name from one address, and the results server's
// own busy reply.
#include <gtest/gtest.h>

#include <map>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "gateway/gateway_state.h"
#include "platform/rtl/clock.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/mainroad/harness.h"
#include "tests/security/security_fixture.h"

namespace {

using security_test::Answer;
using security_test::Form;
using security_test::GatewayFixture;

constexpr const char* kBusyText =
    "<html><body><p>Web server is busy..</p><p>  Try again later</p></body></html>";

// Logons of user names that start with "held" wait at the stand-in until released; logons of
// "busy" get the results server's busy reply; everything else goes on to the real server.
class HoldingServer {
 public:
  explicit HoldingServer(int upstream)
      : tap_(upstream, [this](const std::vector<std::string>& frame) { return answer(frame); }) {}
  ~HoldingServer() { releaseAll(); }

  int port() const { return tap_.port(); }
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Waits (up to a minute) until `count` logons are held.
  bool waitHeld(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return held_ >= count; });
  }
  // Lets one held logon of `user` go on.
  void releaseOne(const std::string& user) {
    std::lock_guard lock(mutex_);
    ++releases_[user];
    changed_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mutex_);
    releasedAll_ = true;
    changed_.notify_all();
  }
  // How many logons of `user` reached the stand-in.
  int logonsOf(const std::string& user) const {
    int count = 0;
    for (const auto& frame : tap_.frames())
      count += frame.size() > 3 && frame[1] == "USERIDQ" && frame[3] == user ? 1 : 0;
    return count;
  }

 private:
  std::optional<std::string> answer(const std::vector<std::string>& frame) {
    // Fields: identifier, type, count, then the user name.
    if (frame.size() < 4 || frame[1] != "USERIDQ")
      return std::nullopt;
    if (frame[3] == "busy")
      return mainroad::Tap::Reply(
          {"ERROR", "15", "Try again in a moment.", "503", "busy", "USERIDQ", "", frame[0]});
    if (!frame[3].starts_with("held"))
      return std::nullopt;
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    const std::string& user = frame[3];
    changed_.wait(lock, [&] { return releasedAll_ || releases_[user] > 0; });
    if (!releasedAll_)
      --releases_[user];
    --held_;
    return mainroad::Tap::Reply({"ERROR", "15", "", "", "bad password", "USERIDQ", "", frame[0]});
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  std::map<std::string, int> releases_;  // user -> logons to let go on
  bool releasedAll_ = false;
  mainroad::Tap tap_;
};

class LogonAdmissionTest : public ::testing::Test {
 protected:
  std::unique_ptr<GatewayFixture> gateway(const std::string& limits) {
    auto fixture = std::make_unique<GatewayFixture>(
        limits + "commsmethod=2\r\ncorvaneserver=127.0.0.1\r\ncorvaneports=" +
        std::to_string(holding_.port()) + "\r\n");
    fixture->sandbox().state().DebugLevel = 1;
    return fixture;
  }

  mainroad::ResultsServer server_;
  HoldingServer holding_{server_.port()};
};

Answer LogOn(GatewayFixture& gateway, const std::string& address, const std::string& user,
             const std::string& password) {
  return gateway.runFrom(address, "POST", "/logon", Form({{"UName", user}, {"PWORD", password}}));
}

bool Busy(const Answer& answer) {
  return answer.body == kBusyText;
}
bool Refused(const Answer& answer) {
  return answer.redirect.ends_with("/logon-REJECT.htm");
}
bool LoggedOn(const Answer& answer) {
  return answer.body.starts_with("ENQUIRY");
}

TEST_F(LogonAdmissionTest, LogonsUnderWayAreBoundedPerAddressAndForTheWholeGateway) {
  const auto gw =
      gateway("logonsinflight=3\r\nlogonqueue=1\r\nlogonsperaddress=2\r\nlogonwait=60000\r\n");
  std::vector<std::thread> held;
  std::vector<Answer> heldAnswers(4);
  // Two logons from one address are at the results server.
  for (int i = 0; i < 2; ++i)
    held.emplace_back([&, i] { heldAnswers[i] = LogOn(*gw, "10.0.0.1", "held", "wrong"); });
  ASSERT_TRUE(holding_.waitHeld(2));

  // A third from that address waits for a place: the queue has room.
  held.emplace_back([&] { heldAnswers[2] = LogOn(*gw, "10.0.0.1", "held", "wrong"); });
  while (GatewayState().LogonGate.Waiting() < 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The queue is full now: another address finds a place free (3 in flight at most) ...
  held.emplace_back([&] { heldAnswers[3] = LogOn(*gw, "10.0.0.2", "held2", "wrong"); });
  ASSERT_TRUE(holding_.waitHeld(3));
  // ... and a logon finding every place taken and the queue full is busy at once, without
  // reaching the results server.
  const Answer turnedAway = LogOn(*gw, "10.0.0.3", "nobody", "wrong");
  EXPECT_TRUE(Busy(turnedAway)) << turnedAway.body << turnedAway.redirect;
  EXPECT_EQ(holding_.logonsOf("nobody"), 0);
  EXPECT_EQ(GatewayState().LogonGate.InFlight(), 3);

  // A logon of 10.0.0.1 freed at the results server lets the waiting one of 10.0.0.1 in.
  holding_.releaseOne("held");
  while (holding_.logonsOf("held") < 3)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(GatewayState().LogonGate.Waiting(), 0);
  holding_.releaseAll();
  for (std::thread& thread : held)
    thread.join();
  for (const Answer& answer : heldAnswers)
    EXPECT_TRUE(Refused(answer)) << answer.body;
  EXPECT_EQ(holding_.logonsOf("held"), 3);
  EXPECT_EQ(holding_.logonsOf("held2"), 1);
}

TEST_F(LogonAdmissionTest, ALogonWaitsForAPlaceOnlyAsLongAsTheWaitSetting) {
  // A test clock: the wait of 5 seconds passes at once and moves the clock on by it.
  const auto gw = gateway("logonsperaddress=1\r\nlogonwait=5000\r\n");
  std::thread first([&] { LogOn(*gw, "10.0.0.1", "held", "wrong"); });
  ASSERT_TRUE(holding_.waitHeld(1));
  rtl::ManualClock clock(gateway_test::kTestStart);
  clock.install();
  const Answer second = LogOn(*gw, "10.0.0.1", "clinician", mainroad::kPassword);
  EXPECT_TRUE(Busy(second)) << second.body << second.redirect;
  EXPECT_GE(clock.now() - gateway_test::kTestStart, 4999.0 / 86400000.0);
  EXPECT_EQ(holding_.logonsOf("clinician"), 0);
  // Another address is not held up by the first one's logon.
  EXPECT_TRUE(LoggedOn(LogOn(*gw, "10.0.0.2", "clinician", mainroad::kPassword)));
  holding_.releaseAll();
  first.join();
}

TEST_F(LogonAdmissionTest, RefusedLogonsOfANameFromAnAddressAreHeldOffForAGrowingDelay) {
  rtl::ManualClock clock(gateway_test::kTestStart);
  clock.install();
  const auto gw = gateway("logonfreefailures=1\r\nlogondelay=1000\r\nlogondelaymax=4000\r\n");
  const std::string user = mainroad::kUser;
  const std::string right = mainroad::kPassword;
  const auto sent = [&] { return holding_.logonsOf(user); };

  EXPECT_TRUE(Refused(LogOn(*gw, "10.0.0.1", user, "wrong")));  // free
  EXPECT_TRUE(Refused(LogOn(*gw, "10.0.0.1", user, "wrong")));  // 1 s from now
  struct Step {
    double advanceMs;
    std::string address;
    std::string password;
    std::string expected;  // "busy", "refused" or "logged on"
    bool reachesServer;
  };
  const std::vector<Step> steps = {
      // Inside the delay the right password too is answered busy, without the server.
      {0, "10.0.0.1", right, "busy", false},
      {999, "10.0.0.1", right, "busy", false},
      // The same name from another address is not delayed.
      {0, "10.0.0.2", right, "logged on", true},
      // After the delay a refusal doubles it (2 s).
      {2, "10.0.0.1", "wrong", "refused", true},
      {1500, "10.0.0.1", right, "busy", false},
      {501, "10.0.0.1", "wrong", "refused", true},  // 4 s
      {3999, "10.0.0.1", "wrong", "busy", false},
      {2, "10.0.0.1", "wrong", "refused", true},  // 8 s, capped at 4 s
      {3999, "10.0.0.1", right, "busy", false},
      {2, "10.0.0.1", right, "logged on", true},
      // A logon accepted starts the count afresh: one free refusal, then 1 s again.
      {0, "10.0.0.1", "wrong", "refused", true},
      {0, "10.0.0.1", "wrong", "refused", true},
      {1001, "10.0.0.1", right, "logged on", true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    clock.advanceMilliseconds(step.advanceMs);
    const int before = sent();
    const Answer answer = LogOn(*gw, step.address, user, step.password);
    const std::string outcome = Busy(answer)       ? "busy"
                                : Refused(answer)  ? "refused"
                                : LoggedOn(answer) ? "logged on"
                                                   : answer.body;
    EXPECT_EQ(outcome, step.expected);
    EXPECT_EQ(sent() - before, step.reachesServer ? 1 : 0);
  }
}

TEST_F(LogonAdmissionTest, TheResultsServersBusyReplyAnswersTheBusyTextLoggedOncePerEpisode) {
  const auto gw = gateway("");
  const auto busyLines = [] {
    const std::string log = GatewayState().ServerErrors.get();
    return mainroad::Occurrences(log, "The results server is busy");
  };
  EXPECT_TRUE(Busy(LogOn(*gw, "10.0.0.1", "busy", "x")));
  EXPECT_TRUE(Busy(LogOn(*gw, "10.0.0.2", "busy", "x")));
  EXPECT_EQ(busyLines(), 1);
  EXPECT_TRUE(LoggedOn(LogOn(*gw, "10.0.0.1", mainroad::kUser, mainroad::kPassword)));
  EXPECT_TRUE(Busy(LogOn(*gw, "10.0.0.1", "busy", "x")));
  EXPECT_EQ(busyLines(), 2);
  // A busy reply is no refusal of the name: it never starts a delay.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(Busy(LogOn(*gw, "10.0.0.1", "busy", "x")));
  EXPECT_EQ(holding_.logonsOf("busy"), 9);
}

}  // namespace
