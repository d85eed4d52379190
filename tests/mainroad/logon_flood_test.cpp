// A flood of wrong-password logons through isapi-host, each held at the results server for as
// long as the test likes (a stand-in holds them): only a bounded number of them may take the
// web server's workers, the rest are told the server is busy at once, and a clinician who is
// already logged on still gets a result list.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "tests/mainroad/harness.h"
#include "tests/mainroad/test_templates.h"

namespace mainroad {
namespace {

constexpr const char* kBusyText =
    "<html><body><p>Web server is busy..</p><p>  Try again later</p></body></html>";

// The default bounds: 2 logons under way from one address, 4 waiting.
constexpr int kPerAddress = 2;
constexpr int kQueue = 4;

class LogonFloodTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTestTemplates(folder_.path() / "templates"); }
  ~LogonFloodTest() override { release(); }

  std::optional<std::string> answer(const std::vector<std::string>& frame) {
    if (frame.size() < 4 || frame[1] != "USERIDQ" || frame[3] != "attacker")
      return std::nullopt;
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return Tap::Reply({"ERROR", "15", "", "", "bad password", "USERIDQ", "", frame[0]});
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  TempFolder folder_;
  ResultsServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
  Tap tap_{server_.port(), [this](const std::vector<std::string>& frame) { return answer(frame); }};
};

TEST_F(LogonFloodTest, AFloodOfLogonsLeavesWorkersForUsersWhoAreLoggedOn) {
  // Waiting logons wait long enough to stay in the queue for the whole test.
  Gateway gateway(tap_.port(), "logonwait=120000\r\n", folder_.path() / "templates");
  const std::string access = gateway.access();
  ASSERT_FALSE(access.empty());

  constexpr int kFlood = 40;
  std::mutex answersMutex;
  std::vector<std::string> answers;
  std::vector<std::thread> flood;
  for (int i = 0; i < kFlood; ++i)
    flood.emplace_back([&] {
      const Answer answer = gateway.logon("attacker", "wrong");
      std::lock_guard lock(answersMutex);
      answers.push_back(answer.body);
    });
  // Every logon beyond the places and the queue is answered at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::lock_guard lock(answersMutex);
    if (static_cast<int>(answers.size()) >= kFlood - kPerAddress - kQueue)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard lock(answersMutex);
    EXPECT_EQ(static_cast<int>(answers.size()), kFlood - kPerAddress - kQueue);
    for (const std::string& body : answers)
      EXPECT_EQ(body, kBusyText);
  }
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(held_, kPerAddress);
  }

  // The logged-on clinician's result list, on a connection that gives up after 30 seconds.
  const std::string body =
      EncodeForm({{"SESSIONID", FreshStamp()}, {"ACCESS", access}, {"URCODE", "1000001"}});
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval timeout{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(gateway.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  testing_support::SendAll(
      fd,
      "POST /scripts/Corvane7.so/respatlq HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
      "close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string reply = testing_support::ReadUntil(fd, '\0');
  ::close(fd);
  EXPECT_NE(reply.find("PAGE:resultstable.htm"), std::string::npos) << reply.substr(0, 300);

  release();
  for (std::thread& thread : flood)
    thread.join();
  EXPECT_EQ(static_cast<int>(answers.size()), kFlood);
}

}  // namespace
}  // namespace mainroad
