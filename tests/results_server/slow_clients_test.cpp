// The real program against peers that send slowly or not at all: they must hold no thread, a
// whole request has a time limit, and many idle connections neither fill the backlog nor the
// descriptor table, so that an ordinary request is answered meanwhile. The time bounds here are
// generous; the speed targets are measured by the attack scenario under bench/faults.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A connection started without waiting for it to be accepted: a full backlog cannot stall the
// test. Closed with the object.
class Socket {
 public:
  explicit Socket(int port)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0)
      throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

  // Sends what the socket takes now; false when the peer closed it.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0 || errno == EAGAIN ||
           errno == ENOTCONN;
  }

  // Waits until the server closes the connection; what it sent before, or nullopt when it was
  // still open at the deadline.
  std::optional<std::string> closedBy(Clock::time_point deadline) {
    std::string received;
    char buffer[4096];
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0)
        continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN))
        return received;
      if (n > 0)
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

 private:
  int fd_;
};

// One request on a fresh connection; the reply cells, or nothing when no whole reply came
// within the time.
std::optional<std::vector<std::string>> AnsweredWithin(int port, const std::string& frame,
                                                       std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  Socket socket(port);
  std::size_t sent = 0;
  std::string reply;
  char buffer[8192];
  while (Clock::now() < deadline && reply.find(talvenorchat::kETX) == std::string::npos) {
    pollfd p{socket.fd(), static_cast<short>(sent < frame.size() ? POLLOUT : POLLIN), 0};
    if (::poll(&p, 1, 20) <= 0)
      continue;
    if (sent < frame.size()) {
      const ssize_t n = ::send(socket.fd(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n > 0)
        sent += static_cast<std::size_t>(n);
      continue;
    }
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  if (reply.find(talvenorchat::kETX) == std::string::npos)
    return std::nullopt;
  return testing::ParseReply(reply);
}

std::string LogonFrame() {
  TMMessage m;
  m.FMsgType = talvenorchat::kUSERIDQ;
  m.FMessageID = "probe";
  m.FUserName = "clinician";
  m.FPassword = "Clinician-2024";
  return m.BuildRequest();
}

void ExpectLogonAnswered(int port, const char* while_) {
  const auto reply = AnsweredWithin(port, LogonFrame(), 10s);
  ASSERT_TRUE(reply.has_value()) << "no answer " << while_;
  ASSERT_GT(reply->size(), 4u);
  EXPECT_EQ(reply->at(4), "OK") << while_;
}

std::vector<std::string> ServerArguments(const testing::TempFolder& folder,
                                         const std::string& database,
                                         std::vector<std::string> more) {
  std::vector<std::string> arguments = {
      "--database", database, "--port",       "0", "--key-file",   folder.file("server.key"),
      "--threads",  "4",      "--pwhash-ops", "1", "--pwhash-mem", "8192"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TEST(SlowClientsTest, TricklingConnectionsHoldNoWorkerAndAnOrdinaryRequestIsAnswered) {
  testing::TempFolder folder;
  testing::ServerProcess server(ServerArguments(folder, testing::CopyDemoDatabase(folder), {}));
  // 32 connections, eight times the I/O threads, each sending one byte of a request every 100 ms.
  std::vector<std::unique_ptr<Socket>> tricklers;
  for (int i = 0; i < 32; ++i) {
    tricklers.push_back(std::make_unique<Socket>(server.port()));
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    std::string next(1, talvenorchat::kSTX);
    while (!stop) {
      for (auto& socket : tricklers)
        socket->send(next);
      next = "a";
      std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  ExpectLogonAnswered(server.port(), "while 32 connections trickle");
  stop = true;
  trickle.join();
  EXPECT_EQ(server.stop(), 0);
}

TEST(SlowClientsTest, AWholeRequestMustArriveWithinItsTimeLimit) {
  testing::TempFolder folder;
  testing::ServerProcess server(
      ServerArguments(folder, testing::CopyDemoDatabase(folder), {"--request-timeout-ms", "300"}));
  Socket trickler(server.port());
  Socket idle(server.port());
  // The trickler is never silent for long, yet its request never ends.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    std::string next(1, talvenorchat::kSTX);
    while (!stop && trickler.send(next)) {
      next = "a";
      std::this_thread::sleep_for(50ms);
    }
  });
  const auto deadline = Clock::now() + 10s;
  const std::optional<std::string> trickled = trickler.closedBy(deadline);
  stop = true;
  trickle.join();
  ASSERT_TRUE(trickled.has_value()) << "the trickling connection was left open";
  EXPECT_EQ(*trickled, "") << "closed without a reply";
  const std::optional<std::string> idled = idle.closedBy(deadline);
  ASSERT_TRUE(idled.has_value()) << "the idle connection was left open";
  EXPECT_EQ(*idled, "");
  // A request that arrives in time is still answered.
  ExpectLogonAnswered(server.port(), "after the limit closed two connections");
  EXPECT_EQ(server.stop(), 0);
}

TEST(SlowClientsTest, ManyIdleConnectionsBlockNeitherTheBacklogNorTheDescriptorTable) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  constexpr rlim_t kServerStartLimit = 256;
  if (original.rlim_max < 1000)
    GTEST_SKIP() << "the hard descriptor limit " << original.rlim_max << " is too low";
  const int idleCount = static_cast<int>(std::min<rlim_t>(2000, original.rlim_max - 100));
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);

  // The server starts under a low soft limit and must raise it itself.
  rlimit low = original;
  low.rlim_cur = kServerStartLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::unique_ptr<testing::ServerProcess> server;
  try {
    server = std::make_unique<testing::ServerProcess>(ServerArguments(folder, database, {}));
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &original);
    throw;
  }
  rlimit high = original;
  high.rlim_cur = original.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &high), 0);

  std::vector<std::unique_ptr<Socket>> idle;
  for (int i = 0; i < idleCount; ++i)
    idle.push_back(std::make_unique<Socket>(server->port()));
  std::this_thread::sleep_for(300ms);
  ExpectLogonAnswered(server->port(), "with many idle connections open");
  idle.clear();
  EXPECT_EQ(server->stop(), 0);
  ::setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace results_server
