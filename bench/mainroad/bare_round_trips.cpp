// The floor of the main-road benchmark: the same pair of exchanges a patient search that lands
// on a result list makes (the patient search PATQ, then the patient's result list RESPATLQ with
// the patient code of the first reply), each on a new connection as the gateway's exchanges
// are, with no web server or gateway in between.
//   bare_round_trips <port> <access-token> <connections> <seconds>
// The access token is the "ACCESS" field of a page after logon.
// Prints "pairs_per_second errors p50_ms p99_ms" (latency of a whole pair).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/corvaneencrypt.h"
#include "messages/talvenorchatunit.h"

namespace {

// One request on a new connection; the reply's fields, or false when no whole reply came back.
bool RoundTrip(int port, const std::string& frame, TMMessage& reply) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  reply.FReply.clear();
  reply.FReplyIndex = 0;
  std::int32_t answer = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
    char chunk[16384];
    ssize_t got;
    while (answer != talvenorchat::kReplyComplete && answer >= 0 &&
           (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
      for (ssize_t i = 0; i < got && answer != talvenorchat::kReplyComplete && answer >= 0; ++i)
        answer = reply.AddReplyChar(chunk[i]);
    }
  }
  ::close(fd);
  return answer == talvenorchat::kReplyComplete;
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
  TMMessage search;
  search.FMsgType = talvenorchat::kPATQ;
  search.FSearchKey = "PHILLIPS";
  search.FReturnCount = "20";
  search.FIndexMode = "N";
  search.FMessageID = NewMessageID();
  search.FAccess = argv[2];
  const std::string searchFrame = search.BuildRequest();

  std::atomic<long> errors{0};
  std::atomic<bool> stop{false};
  std::mutex latencyMutex;
  std::vector<double> latencies;  // milliseconds per pair
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      TMMessage reply;
      TMMessage list = search;  // the gateway keeps the search's fields for the list
      std::vector<double> mine;
      while (!stop) {
        const auto begun = std::chrono::steady_clock::now();
        // The result list asks for the patient the search found (cell 3 of its reply).
        bool whole = RoundTrip(port, searchFrame, reply) && reply.FReply.size() > 3;
        if (whole) {
          list.FMsgType = talvenorchat::kRESPATLQ;
          list.FURCode = reply.FReply[3];
          whole = RoundTrip(port, list.BuildRequest(), reply);
        }
        if (!whole) {
          ++errors;
          continue;
        }
        mine.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
                .count());
      }
      const std::lock_guard lock(latencyMutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(duration);
  stop = true;
  for (std::thread& thread : threads)
    thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&latencies](double share) {
    if (latencies.empty())
      return 0.0;
    return latencies[std::min(
        latencies.size() - 1,
        static_cast<std::size_t>(share * static_cast<double>(latencies.size())))];
  };
  std::printf("%.0f %ld %.3f %.3f\n", static_cast<double>(latencies.size()) / seconds,
              errors.load(), at(0.5), at(0.99));
  return 0;
}
