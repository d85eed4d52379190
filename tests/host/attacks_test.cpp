// Attacks that hold the host's resources instead of sending bad bytes: bodies announced and
// never sent, bodies and headers trickled, large honest bodies in numbers, idle connections
// by the thousand from one address or many. Each case checks that while the attack holds its
// connections, an ordinary user (a small form post, a page) is still answered; then that the
// attack's connections are closed or refused as the limits say.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

using Clock = std::chrono::steady_clock;
using Connections = std::vector<std::unique_ptr<HttpConnection>>;

// How long an ordinary user may wait for an answer while an attack goes on. The host means to
// answer within a second; twice that leaves room for a loaded machine.
constexpr int kUserWaitMs = 2000;

// Sends `bytes` on every connection every 100 ms (for at most 10 s) until it goes.
class Trickler {
 public:
  Trickler(const Connections& connections, std::string bytes)
      : thread_([this, &connections, bytes = std::move(bytes)] {
          for (int round = 0; round < 100 && !done_; ++round) {
            for (const auto& connection : connections) {
              connection->send(bytes);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~Trickler() {
    done_ = true;
    thread_.join();
  }
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class AttacksTest : public HostFixture {
 protected:
  // A small form post to the extension and a static page, each on a new connection from
  // `from`, are both answered in time.
  void expectUserServed(const char* from = "127.0.0.1") {
    HttpConnection post(port, from);
    ASSERT_TRUE(post.connected());
    const std::string form = "UName=doctor&PWord=secret";
    ASSERT_TRUE(post.send("POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(form.size()) + "\r\n\r\n" + form));
    const auto posted = post.receive(false, kUserWaitMs);
    ASSERT_TRUE(posted) << "the form post was not answered in time; the host's errors:\n"
                        << readFile(dir / "stderr.txt");
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(posted->body.substr(0, form.size()), form);

    HttpConnection page(port, from);
    ASSERT_TRUE(page.connected());
    ASSERT_TRUE(page.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto got = page.receive(false, kUserWaitMs);
    ASSERT_TRUE(got) << "the page was not answered in time; the host's errors:\n"
                     << readFile(dir / "stderr.txt");
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "notes");
  }

  // Opens `count` connections from `from` that each send `raw` and then nothing.
  static void openStalled(Connections& into, std::uint16_t port, int count, const std::string& raw,
                          const char* from = "127.0.0.1") {
    for (int i = 0; i < count; ++i) {
      into.push_back(std::make_unique<HttpConnection>(port, from));
      ASSERT_TRUE(into.back()->connected()) << i;
      if (!raw.empty()) {
        ASSERT_TRUE(into.back()->send(raw)) << i;
      }
    }
  }

  // How many times `text` occurs in the host's error output.
  std::size_t errorLines(const std::string& text) {
    const std::string errors = readFile(dir / "stderr.txt");
    std::size_t count = 0;
    for (auto at = errors.find(text); at != std::string::npos; at = errors.find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  // The test extension's largest number of calls running at once so far.
  int maxActiveCalls() {
    const auto stats = request(port, "GET", extUrl + "/stats");
    if (!stats) {
      return -1;
    }
    const auto at = stats->body.find("maxActive=");
    return at == std::string::npos ? -1 : std::stoi(stats->body.substr(at + 10));
  }
};

// Announced bodies never sent hold no memory: 64 of 1 MiB each (what filled the whole budget
// when announced bytes were reserved) leave form posts served, and are closed once the body
// timeout passes without a byte.
TEST_F(AttacksTest, StalledBodiesHoldNoMemoryAndAreClosed) {
  ASSERT_NO_FATAL_FAILURE(startHost({"--body-timeout", "3000", "--header-timeout", "3000"}));
  const std::string post = "POST /scripts/Corvane7.so/logon HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name;
    std::string raw;
  };
  const Case cases[] = {
      {"Content-Length announced, nothing sent", post + "Content-Length: 1048576\r\n\r\n"},
      {"Expect: 100-continue, nothing sent after the 100",
       post + "Content-Length: 1048576\r\nExpect: 100-continue\r\n\r\n"},
      {"chunk header announcing FFFFF bytes, nothing after it",
       post + "Transfer-Encoding: chunked\r\n\r\nFFFFF\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connections stalled;
    ASSERT_NO_FATAL_FAILURE(openStalled(stalled, port, 64, c.raw));
    ASSERT_NO_FATAL_FAILURE(expectUserServed());
    for (auto& connection : stalled) {
      // With 100-continue the interim answer comes first; nothing else may.
      if (auto interim = connection->receive(false, 0); interim) {
        EXPECT_EQ(interim->status, 100);
      }
      EXPECT_TRUE(connection->closedByPeer(15000)) << "a stalled body was not closed";
    }
  }
  EXPECT_EQ(errorLines("memory budget"), 0u) << "nothing was refused";
}

// Bodies and headers that keep coming, but too slowly, are closed; one that comes at an
// honest pace is read whole, and a keep-alive connection may stay quiet between requests.
TEST_F(AttacksTest, TricklingBodiesAndHeadersAreClosedWhileHonestOnesAreServed) {
  ASSERT_NO_FATAL_FAILURE(
      startHost({"--header-timeout", "500", "--body-timeout", "500", "--min-body-rate", "2000"}));
  struct Case {
    std::string name;
    std::string head;     // sent at once
    std::string trickle;  // then sent piece by piece, 10 pieces a second
  };
  const Case cases[] = {
      {"body below the minimum rate",
       "POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
       std::string(50, 'b')},
      {"chunked body below the minimum rate",
       "POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       "32\r\n" + std::string(50, 'c') + "\r\n"},
      {"header trickled past its deadline", "GET /notes.txt HTTP/1.1\r\nHost: x\r\n", "X-a: 1\r\n"},
      {"connection that never sends a byte", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connections slow;
    ASSERT_NO_FATAL_FAILURE(openStalled(slow, port, 20, c.head));
    const auto giveUp = Clock::now() + std::chrono::seconds(15);
    std::size_t closed = 0;
    while (closed < slow.size() && Clock::now() < giveUp) {
      ASSERT_NO_FATAL_FAILURE(expectUserServed());
      closed = 0;
      for (auto& connection : slow) {
        if (connection->closedByPeer(0) || (!c.trickle.empty() && !connection->send(c.trickle))) {
          ++closed;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(closed, slow.size()) << "slow connections still open after 15 s";
  }

  // An honest body in pieces, well above the minimum rate, is read whole.
  HttpConnection upload(port);
  ASSERT_TRUE(upload.send("POST " + extUrl +
                          "/body HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"));
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(upload.send(std::string(10000, 'u')));
  }
  const auto uploaded = upload.receive();
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->status, 200);
  EXPECT_EQ(uploaded->body, std::string(100000, 'u') + "|total=100000|read=1,0");

  // Quiet between requests for longer than the header deadline: still served.
  HttpConnection keepAlive(port);
  ASSERT_TRUE(keepAlive.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(keepAlive.receive());
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_TRUE(keepAlive.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto again = keepAlive.receive();
  ASSERT_TRUE(again) << "an idle keep-alive connection was cut by the header deadline";
  EXPECT_EQ(again->body, "notes");
}

// Large honest bodies cannot take the part of the budget kept for small ones: with three of
// 1 MiB held (all that large bodies may hold of 4 MiB) and more refused, form posts are
// served; the refusals go to the error output once.
TEST_F(AttacksTest, LargeBodiesLeaveRoomForSmallFormPosts) {
  ASSERT_NO_FATAL_FAILURE(startHost({"--body-memory", "4194304", "--workers", "8"}));
  const std::string large(1024 * 1024, 'L');
  Connections uploads;
  int held = 0;
  int refused = 0;
  for (int i = 0; i < 6; ++i) {
    uploads.push_back(std::make_unique<HttpConnection>(port));
    // A refused body may be cut off while it is still being sent.
    uploads.back()->send("POST " + extUrl + "/block HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                         std::to_string(large.size()) + "\r\n\r\n" + large);
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      ASSERT_LT(Clock::now(), giveUp) << "upload " << i << " neither held nor refused";
      if (uploads.back()->readable(0)) {
        const auto reply = uploads.back()->receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503);
        EXPECT_EQ(reply->header("Retry-After"), "1");
        ++refused;
        break;
      }
      if (maxActiveCalls() == held + 1) {
        ++held;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(held, 3);
  EXPECT_EQ(refused, 3);
  for (int i = 0; i < 5; ++i) {
    ASSERT_NO_FATAL_FAILURE(expectUserServed());
    const auto form = request(port, "POST", extUrl + "/body", "", std::string(60000, 'f'));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200) << "a small body was refused while large ones held the budget";
  }
  EXPECT_EQ(errorLines("memory budget"), 1u);

  writeFile(ext / "release", "");
  for (auto& upload : uploads) {
    if (auto reply = upload->receive(false, 10000)) {
      EXPECT_EQ(reply->body, "released");
    }
  }
  const auto again = request(port, "POST", extUrl + "/body", "", large);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// A body limit the memory budget could never hold is refused at start, not answered 503
// forever.
TEST_F(AttacksTest, BodyLimitBeyondTheMemoryBudgetIsRefusedAtStart) {
  struct Case {
    std::string maxBody;
    std::string bodyMemory;
    std::string message;
  };
  const Case cases[] = {
      {"2000000", "1000000", "--max-body 2000000 does not fit --body-memory 1000000"},
      // Bodies over 64 KiB may use three quarters of the budget.
      {"1048576", "1048576", "give --body-memory 1398101 or more"},
      {"70000", "65536", "--max-body 70000 does not fit --body-memory 65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxBody + " " + c.bodyMemory);
    const auto result = runHostToExit({"--site", site.string(), "--port", "0", "--max-body",
                                       c.maxBody, "--body-memory", c.bodyMemory});
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.errorText.find(c.message), std::string::npos) << result.errorText;
  }
}

// One client address holds at most its limit of connections; the ones beyond are closed at
// once, other clients are served, and the address is served again once it holds fewer. Of
// connections arriving together, which are kept is up to the network threads that take them.
TEST_F(AttacksTest, ConnectionsBeyondTheLimitOfOneAddressAreClosed) {
  ASSERT_NO_FATAL_FAILURE(startHost({"--max-connections-per-address", "4"}));
  Connections arriving;
  ASSERT_NO_FATAL_FAILURE(openStalled(arriving, port, 7, "", "127.0.0.2"));
  Connections held;
  std::size_t closed = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (closed < 3 && Clock::now() < deadline) {
    for (auto& connection : arriving) {
      if (connection && connection->closedByPeer(0)) {
        connection.reset();
        ++closed;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(closed, 3u) << "connections beyond the limit were kept";
  for (auto& connection : arriving) {
    if (connection) {
      held.push_back(std::move(connection));
    }
  }
  // Once the address holds its limit, every new connection is closed.
  for (int i = 0; i < 3; ++i) {
    HttpConnection beyond(port, "127.0.0.2");
    ASSERT_TRUE(beyond.connected());
    EXPECT_TRUE(beyond.closedByPeer(10000)) << "connection " << 8 + i << " was kept";
  }
  ASSERT_NO_FATAL_FAILURE(expectUserServed("127.0.0.3"));
  for (const auto& connection : held) {
    EXPECT_FALSE(connection->closedByPeer(0)) << "a connection within the limit was closed";
  }
  EXPECT_EQ(errorLines("127.0.0.2 holds 4 connections"), 1u);

  held.clear();
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    HttpConnection again(port, "127.0.0.2");
    if (again.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n")) {
      if (const auto reply = again.receive(false, 1000)) {
        EXPECT_EQ(reply->body, "notes");
        break;
      }
    }
    ASSERT_LT(Clock::now(), giveUp) << "the address was not served again";
  }
}

// Idle connections beyond what the descriptors allow, from one address or from many: the
// oldest idle ones make room, so a new user is served throughout.
TEST_F(AttacksTest, IdleConnectionsMakeRoomForNewUsersWhenDescriptorsRunShort) {
  struct Case {
    std::string name;
    int addresses;
  };
  for (const Case& c : {Case{"one address", 1}, Case{"thirty addresses", 30}}) {
    SCOPED_TRACE(c.name);
    descriptorLimit = rlimit{128, 128};
    ASSERT_NO_FATAL_FAILURE(startHost());
    // The library is loaded and the page cached while descriptors are plenty.
    ASSERT_NO_FATAL_FAILURE(expectUserServed());
    Connections idle;
    int next = 0;
    for (int round = 0; round < 6; ++round) {
      for (int i = 0; i < 60; ++i, ++next) {
        const std::string from = "127.0.0." + std::to_string(2 + next % c.addresses);
        idle.push_back(std::make_unique<HttpConnection>(port, from.c_str()));
        ASSERT_TRUE(idle.back()->connected());
      }
      ASSERT_NO_FATAL_FAILURE(expectUserServed()) << "round " << round;
    }
    EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
    host.reset();
  }
}

// Requests that come in far below the rate they need, from one address or many, while the
// host holds more connections than its descriptors allow: the oldest of them make room, so a
// new user is served throughout, and the youngest are kept.
TEST_F(AttacksTest, SlowRequestsMakeRoomForNewUsersWhenDescriptorsRunShort) {
  struct Case {
    std::string name;
    int addresses;
    std::string opening;  // sent at once; then 110 bytes every 100 ms (1,100 bytes a second)
    std::string trickle;
  };
  const std::string body =
      "POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
  const Case cases[] = {
      {"bodies from one address", 1, body, std::string(110, 'b')},
      {"bodies from sixteen addresses", 16, body, std::string(110, 'b')},
      {"headers from sixteen addresses", 16, "GET /notes.txt HTTP/1.1\r\nHost: x\r\n",
       "X-Slow: " + std::string(100, 'h') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    descriptorLimit = rlimit{128, 128};
    ASSERT_NO_FATAL_FAILURE(startHost({"--max-connections-per-address", "1000"}));
    ASSERT_NO_FATAL_FAILURE(expectUserServed());
    // More slow requests than the host has descriptors: the last ones wait in the backlog.
    Connections slow;
    for (int i = 0; i < 120; ++i) {
      const std::string from = "127.0.0." + std::to_string(2 + i % c.addresses);
      slow.push_back(std::make_unique<HttpConnection>(port, from.c_str()));
      ASSERT_TRUE(slow.back()->connected()) << i;
      slow.back()->send(c.opening);
    }
    {
      const Trickler trickling(slow, c.trickle);
      // Once they have been lagging a while, a user is served at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      ASSERT_NO_FATAL_FAILURE(expectUserServed());
      ASSERT_NO_FATAL_FAILURE(expectUserServed("127.0.0.200"));
    }
    EXPECT_TRUE(slow.front()->closedByPeer(2000)) << "the oldest slow request was kept";
    EXPECT_FALSE(slow.back()->closedByPeer(0)) << "the youngest slow request was closed";
    slow.clear();
    EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
    host.reset();
  }
}

// A new connection beyond what the descriptors allow closes as many idle connections as it
// needs, not one on every network thread.
TEST_F(AttacksTest, ANewConnectionClosesOnlyTheIdleConnectionsItNeeds) {
  descriptorLimit = rlimit{128, 128};
  ASSERT_NO_FATAL_FAILURE(startHost({"--io-threads", "8"}));
  // As many idle connections as the host keeps (a limit of 128 leaves room for 64).
  Connections idle;
  ASSERT_NO_FATAL_FAILURE(openStalled(idle, port, 64, "", "127.0.0.2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto closedCount = [&] {
    int closed = 0;
    for (const auto& connection : idle) {
      closed += connection->closedByPeer(0) ? 1 : 0;
    }
    return closed;
  };
  Connections fresh;
  int expected = 0;
  for (const int newcomers : {1, 3}) {
    SCOPED_TRACE(newcomers);
    ASSERT_NO_FATAL_FAILURE(openStalled(fresh, port, newcomers, "", "127.0.0.3"));
    expected += newcomers;
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    while (closedCount() < expected && Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Time for more closings, should there be any.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(closedCount(), expected);
  }
  for (const auto& connection : fresh) {
    EXPECT_FALSE(connection->closedByPeer(0)) << "a new connection was closed";
  }
}

// A connection whose request has begun is no longer idle, so making room for new connections
// never closes it, on a new connection or on a keep-alive one between two requests.
TEST_F(AttacksTest, ARequestBegunIsNotClosedToMakeRoom) {
  for (const bool keptAlive : {true, false}) {
    SCOPED_TRACE(keptAlive ? "keep-alive connection" : "new connection");
    descriptorLimit = rlimit{128, 128};
    // One network thread, so that the request begun is the oldest on the only idle list.
    ASSERT_NO_FATAL_FAILURE(startHost({"--io-threads", "1"}));
    HttpConnection begun(port);
    if (keptAlive) {
      ASSERT_TRUE(begun.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
      ASSERT_TRUE(begun.receive());
    }
    ASSERT_TRUE(begun.send("GET /notes.txt HTTP/1.1\r\nHo"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Connections idle;
    ASSERT_NO_FATAL_FAILURE(openStalled(idle, port, 63, "", "127.0.0.2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Connections fresh;
    ASSERT_NO_FATAL_FAILURE(openStalled(fresh, port, 8, "", "127.0.0.3"));
    ASSERT_TRUE(idle.front()->closedByPeer(2000)) << "no idle connection made room";
    ASSERT_TRUE(begun.send("st: x\r\n\r\n"));
    const auto reply = begun.receive(false, kUserWaitMs);
    ASSERT_TRUE(reply) << "the request begun was closed to make room";
    EXPECT_EQ(reply->body, "notes");
    EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
    host.reset();
  }
}

// A shutdown answers every request already received before the host exits, closes connections
// waiting for a request, takes no new ones, and logs only answers that were sent.
TEST_F(AttacksTest, ShutdownAnswersRequestsInFlight) {
  // A worker to spare, so that the calls can be counted while they run.
  ASSERT_NO_FATAL_FAILURE(startHost({"--workers", "6"}));
  Connections calls;
  for (int i = 0; i < 5; ++i) {
    calls.push_back(std::make_unique<HttpConnection>(port));
    ASSERT_TRUE(calls.back()->send("GET " + extUrl + "/block HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  while (maxActiveCalls() < 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  HttpConnection idle(port);
  ASSERT_TRUE(idle.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(idle.receive());
  // Known to the host before the signal.
  ASSERT_TRUE(request(port, "GET", "/notes.txt"));

  ASSERT_EQ(::kill(host->pid(), SIGTERM), 0);
  EXPECT_TRUE(idle.closedByPeer(10000)) << "an idle connection was kept";
  for (int i = 0;; ++i) {
    HttpConnection late(port);
    if (!late.connected() || late.closedByPeer(200)) {
      break;
    }
    ASSERT_LT(i, 50) << "new connections are still taken";
  }
  writeFile(ext / "release", "");
  for (auto& call : calls) {
    const auto reply = call->receive(false, 10000);
    ASSERT_TRUE(reply) << "a request in flight was not answered";
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "released");
    EXPECT_EQ(reply->header("Connection"), "close");
  }
  EXPECT_EQ(host->waitForExit(), 0) << readFile(dir / "stderr.txt");
  host.reset();
  EXPECT_EQ(errorLines("still open"), 0u);
  const std::string log = readFile(accessLog);
  std::size_t answered = 0;
  for (auto at = log.find("/block HTTP/1.1\" 200 8 "); at != std::string::npos;
       at = log.find("/block HTTP/1.1\" 200 8 ", at + 1)) {
    ++answered;
  }
  EXPECT_EQ(answered, 5u) << log;
}

// A call that outlasts the drain time is not waited for: at the drain time its connection is
// closed unanswered and the host exits at once, saying how many calls it abandoned, with the
// access log written out and no answer logged for the call.
TEST_F(AttacksTest, ShutdownAbandonsCallsOutlastingTheDrainTime) {
  ASSERT_NO_FATAL_FAILURE(startHost({"--drain-timeout", "300"}));
  ASSERT_TRUE(request(port, "GET", "/notes.txt"));
  HttpConnection call(port);
  ASSERT_TRUE(call.send("GET " + extUrl + "/block HTTP/1.1\r\nHost: x\r\n\r\n"));
  while (maxActiveCalls() < 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(::kill(host->pid(), SIGTERM), 0);
  // The call never returns on its own within this wait (it waits 30 s for its release).
  EXPECT_EQ(host->waitForExit(5000), 0) << "the drain time did not bound the exit";
  EXPECT_FALSE(call.receive(false, 1000)) << "answered after the drain time";
  host.reset();
  const std::string log = readFile(accessLog);
  EXPECT_EQ(log.find("/block"), std::string::npos) << log;
  EXPECT_NE(log.find("/notes.txt"), std::string::npos) << log;
  EXPECT_EQ(errorLines("still open after the drain time"), 1u);
  EXPECT_EQ(errorLines("abandoning 1 extension call"), 1u) << readFile(dir / "stderr.txt");
  writeFile(ext / "release", "");
}

// Requests that reached keep-alive connections just before the signal are answered, not
// closed with the connections that wait for nothing: whole, or with the rest of the header
// coming after the signal.
TEST_F(AttacksTest, ShutdownAnswersRequestsJustReceivedOnKeepAliveConnections) {
  struct Case {
    std::string name;
    std::string beforeSignal;
    std::string afterSignal;
  };
  const Case cases[] = {
      {"whole request", "GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n", ""},
      {"header begun", "GET /notes.txt HTTP/1.1\r\nHo", "st: x\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One network thread, so that the signal is handled among the requests arriving.
    ASSERT_NO_FATAL_FAILURE(startHost({"--io-threads", "1"}));
    Connections kept;
    for (int i = 0; i < 200; ++i) {
      const std::string from = "127.0.0." + std::to_string(2 + i % 4);
      kept.push_back(std::make_unique<HttpConnection>(port, from.c_str()));
      ASSERT_TRUE(kept.back()->send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (const auto& connection : kept) {
      ASSERT_TRUE(connection->receive());
    }
    for (const auto& connection : kept) {
      ASSERT_TRUE(connection->send(c.beforeSignal));
    }
    if (!c.afterSignal.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(::kill(host->pid(), SIGTERM), 0);
    if (!c.afterSignal.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (const auto& connection : kept) {
        connection->send(c.afterSignal);
      }
    }
    int unanswered = 0;
    for (const auto& connection : kept) {
      const auto reply = connection->receive(false, 10000);
      if (!reply || reply->body != "notes") {
        ++unanswered;
      }
    }
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(host->waitForExit(), 0) << readFile(dir / "stderr.txt");
    host.reset();
  }
}

// A client that resets its connection while its request is read or answered gets no line in the
// access log: a line stands for an answer that was sent.
TEST_F(AttacksTest, ClientsResettingDuringTheirRequestLeaveNoAccessLogLine) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  struct Case {
    std::string name;
    std::string raw;
  };
  const Case cases[] = {
      {"while the body arrives",
       "POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nsome"},
      {"while the answer is written",
       "GET " + extUrl + "/big?67108864 HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection client(port);
    ASSERT_TRUE(client.send(c.raw));
    // The client reads nothing: the answer fills the buffers on both ends and waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    client.reset();
  }
  ASSERT_EQ(request(port, "GET", "/notes.txt")->status, 200);
  EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
  host.reset();
  const std::string log = readFile(accessLog);
  EXPECT_NE(log.find("/notes.txt"), std::string::npos) << log;
  EXPECT_EQ(log.find("/body"), std::string::npos) << log;
  EXPECT_EQ(log.find("/big"), std::string::npos) << log;
}

// The pages the host writes itself are whole HTML5 pages in English that lead back to the
// logon page.
TEST_F(AttacksTest, TheHostsOwnPagesAreValidAndLeadToTheLogonPage) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  struct Case {
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"GET /missing.htm HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"POST /notes.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 405},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET /sub HTTP/1.1\r\nHost: x\r\n\r\n", 301},
      {"GET /scripts/missing.so/x HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"POST /notes.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n", 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpConnection connection(port);
    ASSERT_TRUE(connection.send(c.raw));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("Cache-Control"), "no-store");
    const std::string& page = reply->body;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u) << page;
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<title>" + std::to_string(c.status) + " "), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"/corvanelogon.htm\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<main>"), std::string::npos) << page;
    EXPECT_NE(page.find("</main>"), std::string::npos) << page;
    EXPECT_NE(page.find("</html>"), std::string::npos) << page;
  }
}

// No answer the host makes itself is kept by a browser or a proxy: the pages above, the empty
// "500" of a request an extension did not handle, and refusals that close the connection.
TEST_F(AttacksTest, TheHostsOwnAnswersAreNeverKept) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  struct Case {
    std::string raw;
    int status;
  };
  const Case cases[] = {
      {"GET " + extUrl + "/error HTTP/1.1\r\nHost: x\r\n\r\n", 500},
      {"GET " + extUrl + "/long-header?70000 HTTP/1.1\r\nHost: x\r\n\r\n", 500},
      {"GET /notes.txt HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'x') + "\r\n\r\n", 431},
      {"GET /notes.txt HTTP/1.1\r\nHost x\r\n\r\n", 400},
      {"POST " + extUrl + "/body HTTP/1.1\r\nHost: x\r\nContent-Length: 4000000\r\n\r\n", 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, 60));
    HttpConnection connection(port);
    ASSERT_TRUE(connection.send(c.raw));
    const auto reply = connection.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->header("Cache-Control"), "no-store");
  }
}

}  // namespace
}  // namespace hosttest
