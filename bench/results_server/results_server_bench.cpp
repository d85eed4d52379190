// Requests per second of the results server over loopback, one new TCP connection per request
// as the gateway makes them, for a patient search (PATQ by name, a list of 20) and a patient's
// result list (RESPATLQ, first page of 20), with one client and with 64 clients at once. The
// server runs in this process on a free port over a fresh demo database, with the default
// threads (one I/O thread per core, which answers these requests itself). Beside them, the
// access check that every request makes, with and without the remembered signature checks
// (AccessCheck/uncached checks the Ed25519 signature every time), and bare password checks
// (Argon2id at the default cost, as a logon makes one) on one thread and on one thread per
// core: the most logons per second that hashing allows this machine.
//
// Run (release build):
//   cmake --preset release -B build/release && cmake --build build/release --target
//   results_server_bench build/release/bench/results_server/results_server_bench
// "items_per_second" is requests per second over all clients.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/results_server/loopback_exchange.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "results_server/access_registry.h"
#include "results_server/access_token.h"
#include "results_server/demo_data.h"
#include "results_server/passwords.h"
#include "results_server/server.h"
#include "tests/results_server/reply_cells.h"

namespace {

using namespace results_server;
using results_server::bench::DemoAccess;
using results_server::bench::Exchange;

int gPort = 0;
std::string gAccess;  // scrambled, as the gateway carries it

void Run(benchmark::State& state, const std::string& frame, const std::string& expectedType) {
  for (auto _ : state) {
    const std::string reply = Exchange(gPort, frame);
    if (testing::ParseReply(reply).at(1) != expectedType) {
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

// Access data of the demo clinician and the key that signed it, made once for every thread.
struct SignedAccess {
  access_data::SigningKey key;
  std::string text;
  rtl::TDateTime now = rtl::Now();
};

const SignedAccess& BenchAccess() {
  static const SignedAccess access = [] {
    SignedAccess made;
    access_data::Seed seed{};
    seed[0] = 42;
    made.key = access_data::KeyPairFromSeed(seed);
    AccessGrant grant;
    grant.userName = "clinician";
    grant.fullName = "Dr Casey Morgan";
    grant.accessLevels = {3};
    grant.issuedAt = made.now;
    grant.validUntil = made.now + 0.5;
    grant.daysLeft = 30;
    made.text = IssueAccessData(grant, made.key);
    return made;
  }();
  return access;
}

// One registry for all threads, as the server has.
void AccessCheck(benchmark::State& state, bool remembered) {
  static AccessRegistry uncached(0);
  static AccessRegistry cached(AccessRegistry::kDefaultRememberedChecks);
  AccessRegistry& registry = remembered ? cached : uncached;
  const SignedAccess& access = BenchAccess();
  for (auto _ : state) {
    const AccessJudgement judgement = registry.judge(access.text, access.key, access.now);
    if (judgement.status != access_data::Status::Valid) {
      state.SkipWithError("access data refused");
      break;
    }
    benchmark::DoNotOptimize(judgement);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(AccessCheck, uncached, false)->Threads(1)->Threads(8);
BENCHMARK_CAPTURE(AccessCheck, cached, true)->Threads(1)->Threads(8);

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
    Server server(options);
    gPort = server.boundPorts().at(0);

    gAccess = DemoAccess(gPort);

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
