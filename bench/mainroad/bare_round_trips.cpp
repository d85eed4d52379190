// The floor of the main-road benchmark: how many patient searches per second the results
// server answers when each one opens a new connection, as the gateway's exchanges do, with no
// web server or gateway in between.
//   bare_round_trips <port> <access-token> <connections> <seconds>
// The access token is the "ACCESS" field of a page after logon.
// Prints "round_trips_per_second errors".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/corvaneencrypt.h"
#include "messages/talvenorchatunit.h"

namespace {

// One request on a new connection; true when a whole reply came back.
bool RoundTrip(int port, const std::string& frame) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool complete = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
    char chunk[16384];
    ssize_t got;
    while (!complete && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
      complete = chunk[got - 1] == talvenorchat::kETX;
  }
  ::close(fd);
  return complete;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bare_round_trips <port> <access-token> <connections> <seconds>\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int connections = std::atoi(argv[3]);
  const auto duration = std::chrono::seconds(std::atoi(argv[4]));
  InitDecodeTable();
  TMMessage message;
  message.FMsgType = talvenorchat::kPATQ;
  message.FSearchKey = "PHILLIPS";
  message.FReturnCount = "20";
  message.FIndexMode = "N";
  message.FMessageID = NewMessageID();
  message.FAccess = argv[2];
  const std::string frame = message.BuildRequest();

  std::atomic<long> done{0};
  std::atomic<long> errors{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        if (RoundTrip(port, frame))
          ++done;
        else
          ++errors;
      }
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f %ld\n", static_cast<double>(done) / seconds, errors.load());
  return 0;
}
