// Ports listed for the results server that nothing listens on: many requests at once still
// reach the live port, each within its own connect tries, however the others move the shared
// port rotation meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/system.h"

namespace hostile {
namespace {

// A loopback port on which nothing listens (bound and closed again).
std::string DeadPort();

TEST(DeadPorts, ConcurrentRequestsReachTheLivePortWhenTwoOfThreeAreDead) {
  const System system("corvaneports=" + DeadPort() + "," + DeadPort() + ",{SERVER_PORT}\r\n");
  const auto [stamp, access] = system.logon();
  ASSERT_FALSE(access.empty());
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> users;
  for (int user = 0; user < 48; ++user) {
    users.emplace_back([&, stamp = stamp, access = access] {
      for (int page = 0; page < 4; ++page) {
        const Reply reply = system.postForm(
            "PQuery",
            {{"SESSIONID", stamp}, {"ACCESS", access}, {"B1", "Patients"}, {"SearchID", "M"}});
        if (reply.status == 200 && reply.contains("name=\"URCODE\""))
          ++answered;
        else
          ++failed;
      }
    });
  }
  for (std::thread& user : users)
    user.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(answered.load(), 48 * 4);
}

}  // namespace
}  // namespace hostile

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hostile {
namespace {

std::string DeadPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return std::to_string(ntohs(address.sin_port));
}

}  // namespace
}  // namespace hostile
