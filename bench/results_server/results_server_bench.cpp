// Requests per second of the results server over loopback, one new TCP connection per request
// as the gateway makes them, for a patient search (PATQ by name, a list of 20) and a patient's
// result list (RESPATLQ, first page of 20), with one client and with 64 clients at once. The
// server runs in this process on a free port over a fresh demo database (16 worker threads).
// Beside them, bare password checks (Argon2id at the default cost, as a logon makes one) on one
// thread and on one thread per core: the most logons per second that hashing allows this machine.
//
// Run (release build):
//   cmake --preset release -B build/release && cmake --build build/release --target
//   results_server_bench build/release/bench/results_server/results_server_bench
// "items_per_second" is requests per second over all clients.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/corvaneencrypt.h"
#include "messages/talvenorchatunit.h"
#include "results_server/demo_data.h"
#include "results_server/passwords.h"
#include "results_server/server.h"

namespace {

using namespace results_server;

int gPort = 0;
std::string gAccess;  // scrambled, as the gateway carries it

std::string Exchange(const std::string& frame) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(gPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[16384];
  while (reply.empty() || reply.back() != talvenorchat::kETX) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

std::vector<std::string> Cells(const std::string& reply) {
  TMMessage m;
  for (char c : reply) {
    if (m.AddReplyChar(c) == talvenorchat::kReplyComplete)
      break;
  }
  return m.FReply;
}

void Run(benchmark::State& state, const std::string& frame, const std::string& expectedType) {
  for (auto _ : state) {
    const std::string reply = Exchange(frame);
    if (Cells(reply).at(1) != expectedType) {
      state.SkipWithError("unexpected reply");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void PatientSearch(benchmark::State& state) {
  TMMessage m;
  m.FMsgType = talvenorchat::kPATQ;
  m.FMessageID = NewMessageID();
  m.FSearchKey = "S";
  m.FReturnCount = "20";
  m.FIndexMode = "N";
  m.FAccess = gAccess;
  Run(state, m.BuildRequest(), "5");
}

void ResultList(benchmark::State& state) {
  TMMessage m;
  m.FMsgType = talvenorchat::kRESPATLQ;
  m.FMessageID = NewMessageID();
  m.FURCode = std::to_string(1000001 + state.thread_index() % 300);
  m.FReturnCount = "20";
  m.FAccess = gAccess;
  Run(state, m.BuildRequest(), "10");
}

void PasswordCheck(benchmark::State& state) {
  static const std::string hash = HashPassword(kDemoUsers[0].password, PasswordCost{});
  for (auto _ : state)
    benchmark::DoNotOptimize(VerifyPassword(kDemoUsers[0].password, hash));
  state.SetItemsProcessed(state.iterations());
}

int Cores() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

BENCHMARK(PatientSearch)->Threads(1)->Threads(64)->UseRealTime()->MinTime(2.0);
BENCHMARK(ResultList)->Threads(1)->Threads(64)->UseRealTime()->MinTime(2.0);
BENCHMARK(PasswordCheck)->Threads(1)->Threads(Cores())->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/results_server_bench_XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string database = folder + "/demo.db";
  CreateDemoDatabase(database, MinimalPasswordCost());
  int status = 0;
  {
    ServerOptions options;
    options.database = database;
    options.ports = {0};
    options.keyFile = folder + "/server.key";
    options.threads = 16;
    Server server(options);
    gPort = server.boundPorts().at(0);

    TMMessage logon;
    logon.FMsgType = talvenorchat::kUSERIDQ;
    logon.FUserName = kDemoUsers[0].name;
    logon.FPassword = kDemoUsers[0].password;
    gAccess = EncodeText(Cells(Exchange(logon.BuildRequest())).at(11), GatewayKey());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
      status = 1;
    else
      benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  std::filesystem::remove_all(folder);
  return status;
}
