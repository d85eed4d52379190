// The added cost of TCorvaneModule::ServerExchange over a bare connect-send-receive to the
// same results server on loopback, from one thread and from 32 at once. Both send the same
// request frame (a patient search that the server refuses at once for its access data, so that
// the server's own work stays small) and read the reply to its ETX.
//
// Target: ServerExchange within 1.5 times the bare round trip, under 0.3 ms at the median.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gateway/corvane_module.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "messages/talvenorchatunit.h"
#include "platform/web/recording_sink.h"
#include "results_server/demo_data.h"
#include "results_server/server.h"
#include "tests/gateway/gateway_sandbox.h"

namespace {

constexpr int kThreads = 32;

// The results server and a gateway set up to talk to it, made once for the program.
class Environment {
 public:
  Environment() {
    const std::string database = (folder_.path() / "demo.db").string();
    results_server::PasswordCost cheap;
    cheap.operations = 1;
    cheap.memoryBytes = 8192;
    results_server::CreateDemoDatabase(database, cheap);
    results_server::ServerOptions options;
    options.database = database;
    options.ports = {0};
    options.threads = kThreads;
    server_ = std::make_unique<results_server::Server>(options);
    port_ = server_->boundPorts().at(0);
    sandbox_ = std::make_unique<gateway_test::GatewaySandbox>(
        "commsmethod=2\ncorvaneserver=127.0.0.1\ncorvaneports=" + std::to_string(port_) + "\n");
  }
  int port() const { return port_; }

  // Slot n holds the benchmark's request.
  static void prepare(TMMessage& message) {
    message.FMsgType = talvenorchat::kPATQ;
    message.FSearchKey = "SMITH";
    message.FReturnCount = "10";
    message.FIndexMode = "N";
    message.FAccess = "not-an-access-token";
  }

 private:
  gateway_test::TempFolder folder_;
  std::unique_ptr<results_server::Server> server_;
  int port_ = 0;
  std::unique_ptr<gateway_test::GatewaySandbox> sandbox_;
};

Environment& environment() {
  static Environment instance;
  return instance;
}

// Connect, send the frame, read to ETX, close: what any client must do at least.
bool BareRoundTrip(int port, const std::string& frame) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool complete = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
    char chunk[4096];
    ssize_t got;
    while (!complete && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
      complete =
          std::string(chunk, static_cast<std::size_t>(got)).find('\x03') != std::string::npos;
  }
  ::close(fd);
  return complete;
}

void BM_BareRoundTrip(benchmark::State& state) {
  const int port = environment().port();
  TMMessage message;
  Environment::prepare(message);
  for (auto _ : state) {
    message.FMessageID = NewMessageID();
    if (!BareRoundTrip(port, message.BuildRequest()))
      state.SkipWithError("no complete reply");
  }
}

void BM_ServerExchange(benchmark::State& state) {
  environment();
  const std::int32_t slot = static_cast<std::int32_t>(state.thread_index()) + 1;
  TCorvaneModule module;
  web::RecordingSink sink;
  web::TWebResponse response(sink);
  TMMessage& message = GatewayState().User(slot).FMessage;
  for (auto _ : state) {
    Environment::prepare(message);
    if (module.ServerExchange(slot, response) != 99)
      state.SkipWithError("exchange failed");
  }
}

BENCHMARK(BM_BareRoundTrip)->Threads(1)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_ServerExchange)->Threads(1)->Threads(kThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
