// The admission of logons, in-process (so that the clients' addresses and the clock can be
// chosen) against the real results server over TCP, with a stand-in in between that can hold
// logons at the results server for as long as a test needs: the bounds of the logons under
// way, per client address and for the whole gateway, the busy answer past the queue, the
// growing delay after refused logons of one name from one address, and the results server's
// own busy reply.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "gateway/gateway_state.h"
#include "gateway/logon/logon_steps.h"
#include "platform/rtl/clock.h"
#include "platform/web/recording_sink.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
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
// "busy" get the results server's busy reply; logons of "drop" find the connection closed
// without a reply; everything else goes on to the real server.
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
    if (frame[3] == "drop")
      return std::string();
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

// A logon from a browser that sends `cookies` ("name=value; ...").
Answer LogOnWith(GatewayFixture& gateway, const std::string& address, const std::string& cookies,
                 const std::string& user, const std::string& password) {
  return gateway.runWithCookies(address, cookies, "POST", "/logon",
                                Form({{"UName", user}, {"PWORD", password}}));
}

// The device cookie an answer sets, as a browser sends it back ("name=value"); empty when none.
std::string DeviceCookie(const Answer& answer) {
  for (const std::string& cookie : answer.cookies()) {
    if (cookie.starts_with("CorvaneDevice"))
      return cookie.substr(0, cookie.find(';'));
  }
  return "";
}

int LogLines(const std::string& text) {
  return mainroad::Occurrences(GatewayState().ServerErrors.get(), text);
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

// A browser that has logged on as a user carries a device cookie for the name; nobody else's
// wrong passwords, from its own address or from anywhere, delay it, and its own wrong passwords
// delay only that cookie.
TEST_F(LogonAdmissionTest, ABrowserThatLoggedOnBeforeIsNeverDelayedByFailuresItDidNotMake) {
  rtl::ManualClock clock(gateway_test::kTestStart);
  clock.install();
  const auto gw = gateway("logonfreefailures=1\r\nlogondelay=60000\r\n");
  const std::string user = mainroad::kUser;
  const std::string right = mainroad::kPassword;

  const Answer first = LogOn(*gw, "10.0.0.1", user, right);
  ASSERT_TRUE(LoggedOn(first)) << first.body;
  const std::string ward = DeviceCookie(first);
  ASSERT_FALSE(ward.empty()) << first.headers;
  const std::string setCookie = first.cookies().back();
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos) << setCookie;
  EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos) << setCookie;
  EXPECT_NE(setCookie.find("path=/scripts/Corvane7.so;"), std::string::npos) << setCookie;
  EXPECT_EQ(setCookie.find("secure"), std::string::npos) << "over http: " << setCookie;
  EXPECT_EQ(ward.find(user), std::string::npos) << "the cookie does not show the name";
  const std::string otherBrowser = DeviceCookie(LogOn(*gw, "10.0.0.3", user, right));
  const std::string adminCookie =
      DeviceCookie(LogOn(*gw, "10.0.0.1", mainroad::kAdmin, mainroad::kAdminPassword));
  const std::string wardName = ward.substr(0, ward.find('='));
  const std::string wardValue = ward.substr(ward.find('=') + 1);
  std::string forged = wardValue;
  forged.back() = forged.back() == '0' ? '1' : '0';

  // Someone at the ward's address, and others elsewhere, fail the clinician's name.
  for (const char* address : {"10.0.0.1", "10.0.0.1", "10.0.0.9", "10.0.0.9"})
    LogOn(*gw, address, user, "wrong");
  EXPECT_EQ(LogLines("Logons of user clinician from 10.0.0.1 are answered with the busy text"), 1);
  struct Case {
    const char* what;
    std::string address;
    std::string cookies;
    std::string password;
    std::string expected;  // "busy", "refused" or "logged on"
  };
  const std::vector<Case> cases = {
      {"unknown client at the attacked address", "10.0.0.1", "", right, "busy"},
      {"the ward's browser", "10.0.0.1", ward, right, "logged on"},
      {"the ward's browser from an attacking address", "10.0.0.9", ward, right, "logged on"},
      {"a forged cookie", "10.0.0.1", wardName + "=" + forged, right, "busy"},
      {"another user's cookie under the name's cookie", "10.0.0.1",
       wardName + "=" + adminCookie.substr(adminCookie.find('=') + 1), right, "busy"},
      // The ward's browser fails itself: one free refusal, then its own delay ...
      {"the ward's browser's first wrong password", "10.0.0.1", ward, "wrong", "refused"},
      {"the ward's browser's second wrong password", "10.0.0.1", ward, "wrong", "refused"},
      {"the ward's browser inside its own delay", "10.0.0.1", ward, right, "busy"},
      // ... which holds up neither another browser nor an unknown client elsewhere.
      {"another browser of the clinician", "10.0.0.1", otherBrowser, right, "logged on"},
      {"an unknown client elsewhere", "10.0.0.2", "", right, "logged on"},
  };
  for (const Case& c : cases) {
    const Answer answer = LogOnWith(*gw, c.address, c.cookies, user, c.password);
    const std::string outcome = Busy(answer)       ? "busy"
                                : Refused(answer)  ? "refused"
                                : LoggedOn(answer) ? "logged on"
                                                   : answer.body;
    EXPECT_EQ(outcome, c.expected) << c.what;
  }
  // One line for each run of delays: the name and where from.
  EXPECT_EQ(LogLines("Logons of user clinician from 10.0.0.1 are answered with the busy text"), 1);
  EXPECT_EQ(LogLines("Logons of user clinician from 10.0.0.1 with a device cookie are answered"),
            1);
  EXPECT_EQ(LogLines("Logons of user clinician from 10.0.0.9 are answered"), 1);
}

TEST_F(LogonAdmissionTest, TheDeviceCookieIsSecureOverHttps) {
  const auto gw = gateway("protocol=https\r\nsecurityoverridden=yes\r\n");
  const Answer answer = LogOn(*gw, "10.0.0.1", mainroad::kUser, mainroad::kPassword);
  ASSERT_TRUE(LoggedOn(answer)) << answer.body;
  ASSERT_FALSE(DeviceCookie(answer).empty());
  EXPECT_TRUE(answer.cookies().back().ends_with("; secure")) << answer.cookies().back();
}

TEST_F(LogonAdmissionTest, ABrowserWithADeviceCookieHasLogonPlacesOfItsOwn) {
  const auto gw = gateway("logonsinflight=2\r\nlogonqueue=0\r\nlogonsperaddress=1\r\n");
  const std::string cookie =
      DeviceCookie(LogOn(*gw, "127.0.0.1", mainroad::kUser, mainroad::kPassword));
  ASSERT_FALSE(cookie.empty());
  // A flood from two addresses holds every place of unknown clients.
  std::vector<std::thread> flood;
  for (const char* address : {"127.0.0.2", "127.0.0.3"})
    flood.emplace_back([&, address] { LogOn(*gw, address, "held", "wrong"); });
  ASSERT_TRUE(holding_.waitHeld(2));
  const Answer unknown = LogOn(*gw, "127.0.0.1", mainroad::kUser, mainroad::kPassword);
  EXPECT_TRUE(Busy(unknown)) << unknown.body;
  EXPECT_EQ(LogLines("the logons under way fill every place (the first turned away: user "
                     "clinician from 127.0.0.1)"),
            1);
  const Answer known = LogOnWith(*gw, "127.0.0.1", cookie, mainroad::kUser, mainroad::kPassword);
  EXPECT_TRUE(LoggedOn(known)) << known.body;
  holding_.releaseAll();
  for (std::thread& thread : flood)
    thread.join();
}

// A user name or password past the bound is refused before anything of it is kept or sent.
TEST_F(LogonAdmissionTest, OverlongNamesAndPasswordsAreRefusedBeforeTheyAreKeptOrSent) {
  const auto gw = gateway("");
  const std::size_t bound = gateway::kLongestLogonText;
  struct Case {
    const char* what;
    std::string user;
    std::string password;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"name at the bound", std::string(bound, 'u'), "wrong", true},
      {"password at the bound", "clinician", std::string(bound, 'p'), true},
      {"name one past the bound", std::string(bound + 1, 'v'), "wrong", false},
      {"password one past the bound", "labadmin", std::string(bound + 1, 'p'), false},
      {"name of a megabyte", std::string(1 << 20, 'w'), "wrong", false},
  };
  for (const Case& c : cases) {
    const std::size_t rememberedBefore = GatewayState().LogonGate.RememberedFailures();
    const Answer answer = LogOn(*gw, "10.0.0.1", c.user, c.password);
    EXPECT_TRUE(Refused(answer)) << c.what << ": " << answer.body;
    EXPECT_EQ(holding_.logonsOf(c.user), c.sent ? 1 : 0) << c.what;
    EXPECT_EQ(GatewayState().LogonGate.RememberedFailures() - rememberedBefore, c.sent ? 1u : 0u)
        << c.what;
  }
  EXPECT_EQ(LogLines("user name or password is longer than 256 bytes"), 3);
  EXPECT_EQ(LogLines(std::string(300, 'w')), 0) << "the log keeps no overlong name";
}

// The failure table remembers a bounded number of (name, client) pairs and forgets the pair
// refused longest ago first, so that new pairs flooding in cannot push out a pair under attack
// before its older neighbours.
TEST(LogonGateTest, AFullFailureTableForgetsThePairRefusedLongestAgo) {
  rtl::ManualClock clock(gateway_test::kTestStart);
  clock.install();
  gateway::LogonLimits limits;
  limits.freeFailures = 0;
  limits.delayMs = 60000;
  gateway::LogonGate gate(3);
  const auto from = [](const std::string& address) { return gateway::LogonClient{address, ""}; };
  const auto delayed = [&](const std::string& user, const std::string& address) {
    const gateway::LogonAdmission admission = gate.Enter(limits, user, from(address));
    if (admission == gateway::LogonAdmission::Admitted)
      gate.Leave(from(address));
    return admission == gateway::LogonAdmission::Delayed;
  };
  gate.Refused(limits, "a", from("10.0.0.1"));
  gate.Refused(limits, "b", from("10.0.0.1"));
  gate.Refused(limits, "c", from("10.0.0.1"));
  gate.Refused(limits, "a", from("10.0.0.1"));  // "a" is now the one refused last
  gate.Refused(limits, std::string(100000, 'd'), from("10.0.0.1"));
  EXPECT_EQ(gate.RememberedFailures(), 3u);
  EXPECT_TRUE(delayed("A", "10.0.0.1")) << "names are matched in any case";
  EXPECT_FALSE(delayed("b", "10.0.0.1")) << "refused longest ago, forgotten first";
  EXPECT_TRUE(delayed("c", "10.0.0.1"));
  EXPECT_TRUE(delayed(std::string(100000, 'd'), "10.0.0.1"));
  EXPECT_FALSE(delayed("a", "10.0.0.2"));
  gate.Refused(limits, "e", from("10.0.0.1"));
  EXPECT_FALSE(delayed("c", "10.0.0.1"));
  EXPECT_TRUE(delayed("a", "10.0.0.1"));
}

// Whichever way an admitted logon ends, its place is given back.
TEST_F(LogonAdmissionTest, EveryWayALogonEndsGivesItsPlaceBack) {
  const auto gw = gateway("logonsinflight=1\r\nlogonqueue=0\r\nlogontimeout=300\r\n");
  struct Case {
    const char* what;
    std::function<void()> logOn;
  };
  const std::vector<Case> cases = {
      {"refused", [&] { EXPECT_TRUE(Refused(LogOn(*gw, "10.0.0.1", "clinician", "wrong"))); }},
      {"accepted",
       [&] { EXPECT_TRUE(LoggedOn(LogOn(*gw, "10.0.0.1", "clinician", mainroad::kPassword))); }},
      {"the results server busy", [&] { EXPECT_TRUE(Busy(LogOn(*gw, "10.0.0.1", "busy", "x"))); }},
      {"the connection closed without a reply",
       [&] {
         EXPECT_NE(LogOn(*gw, "10.0.0.1", "drop", "x").body.find("COMMS"), std::string::npos);
       }},
      {"the results server stalled past the logon's deadline",
       [&] {
         EXPECT_NE(LogOn(*gw, "10.0.0.1", "held", "x").body.find("COMMS"), std::string::npos);
       }},
      {"an exception while the logon is under way",
       [&] {
         web::RequestData data;
         data.serverVariable = [](const std::string& name) -> std::optional<std::string> {
           if (name == "REMOTE_ADDR")
             return "10.0.0.1";
           return {};
         };
         const web::TWebRequest request(data);
         web::RecordingSink sink;
         web::TWebResponse response(sink);
         try {
           const gateway::LogonTurn turn(request, "clinician", response);
           ASSERT_TRUE(turn.Admitted());
           throw std::runtime_error("failed under way");
         } catch (const std::runtime_error&) {
         }
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    cases[i].logOn();
    EXPECT_EQ(GatewayState().LogonGate.InFlight(), 0);
    EXPECT_EQ(GatewayState().LogonGate.Waiting(), 0);
    // The one place is free again: the next logon is let in at once.
    EXPECT_TRUE(Refused(LogOn(*gw, "10.0.2." + std::to_string(i), "clinician", "wrong")));
  }
  holding_.releaseAll();
}

// A results server that stalls on a logon holds its place only until the logon's deadline, not
// for the transport's whole timeout and its further attempts.
TEST_F(LogonAdmissionTest, AStalledLogonGivesUpAtItsDeadlineAndOthersLogOn) {
  const auto gw = gateway(
      "logonsinflight=1\r\nlogonqueue=1\r\nlogonwait=60000\r\nlogontimeout=300\r\n"
      "confirmmesgids=y\r\n");
  const auto start = std::chrono::steady_clock::now();
  std::thread stalled([&] { LogOn(*gw, "10.0.0.1", "held", "wrong"); });
  ASSERT_TRUE(holding_.waitHeld(1));
  // Waits for the stalled logon's place, which its deadline gives back.
  const Answer next = LogOn(*gw, "10.0.0.2", mainroad::kUser, mainroad::kPassword);
  EXPECT_TRUE(LoggedOn(next)) << next.body;
  stalled.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
      << "not the transport's 45 s";
  holding_.releaseAll();
}

// Settings that would let logons hold every extension worker of the web server are refused at
// set-up with a message on the error output; logons are then answered busy.
TEST_F(LogonAdmissionTest, LogonSettingsThatCouldHoldEveryWorkerAreRefused) {
  struct Case {
    std::string settings;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"logonsinflight=7\r\nlogonqueue=4\r\n", false},  // 7 + 4 + 2 x 2 = 15 of 16
      {"logonsinflight=8\r\nlogonqueue=4\r\n", true},
      {"logonsinflight=20\r\n", true},
      {"devicelogonsinflight=6\r\n", true},
      {"logonsinflight=8\r\nlogonqueue=4\r\nhostworkers=32\r\n", false},
      {"hostworkers=8\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ::testing::internal::CaptureStderr();
    const auto gw = gateway(c.settings);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("the logon settings in Corvane7.dat are refused") != std::string::npos,
              c.refused)
        << errors;
    const int sentBefore = holding_.logonsOf(mainroad::kUser);
    const Answer answer = LogOn(*gw, "10.0.0.1", mainroad::kUser, mainroad::kPassword);
    EXPECT_EQ(Busy(answer), c.refused) << answer.body;
    EXPECT_EQ(holding_.logonsOf(mainroad::kUser) - sentBefore, c.refused ? 0 : 1);
  }
}

}  // namespace
