// Feeds raw bytes into a real connection of the host, as a client would send them: any number
// of requests, pipelined, with bodies, chunks, Expect, oversized fields and whatever else the
// bytes make. The connection runs the host's own session against a small static folder and a
// trivial extension, over loopback TCP. So that short inputs can make large requests, a byte
// 0xFF followed by N and C stands for (N + 1) * 512 copies of C. What must hold for every input: no
// exception or sanitizer report, the connection ends once the client has sent everything, and
// whatever the host sent back is a sequence of HTTP answers.
#include <unistd.h>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "host/access_log.h"
#include "host/body_budget.h"
#include "host/extension_loader.h"
#include "host/extension_workers.h"
#include "host/http_session.h"
#include "host/options.h"
#include "host/server_context.h"
#include "host/static_files.h"

namespace {

namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The site and the extension folder, made once in a temporary folder.
host::HostOptions makeOptions() {
  char pattern[] = "/tmp/fuzz-host-http-XXXXXX";
  check(::mkdtemp(pattern) != nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "site" / "sub");
  fs::create_directories(root / "ext");
  std::ofstream(root / "site" / "index.htm") << "<html>home</html>";
  std::ofstream(root / "site" / "notes.txt") << "notes";
  std::ofstream(root / "site" / "sub" / "page.html") << "<html>sub</html>";
  fs::copy_file(FUZZ_TRIVIAL_EXTENSION, root / "ext" / "trivial.so");

  host::HostOptions options;
  options.siteFolder = (root / "site").string();
  options.extensionsFolder = (root / "ext").string();
  options.scripts = {{"/scripts/", options.extensionsFolder}};
  options.aliases = {{"/images/", options.siteFolder + "/sub"}};
  options.workers = 2;
  // Limits small enough for short inputs to cross them, with a header block large enough
  // that a single field can outgrow what a field may hold.
  options.maxRequestLine = 2048;
  options.maxHeaders = 80000;
  options.maxBody = 16384;
  options.bodyMemory = 32768;
  options.accessLog = "/dev/null";
  check(host::resolveFolders(options).empty());
  return options;
}

struct Harness {
  host::HostOptions options = makeOptions();
  host::AccessLog log{options.accessLog};
  host::StaticFiles staticFiles;
  host::ExtensionRegistry extensions;
  host::BodyBudget bodies{options.bodyMemory};
  net::io_context loop{1};
  host::ExtensionWorkers workers{options.workers};
  host::ServerContext context{
      options,     host::RouteTable{options.siteFolder, options.scripts, options.aliases},
      staticFiles, extensions,
      log,         workers,
      bodies,      nullptr};
  tcp::acceptor acceptor{loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)};
};

constexpr std::uint8_t kRepeat = 0xFF;
constexpr std::size_t kRepeatUnit = 512;
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

std::string expand(const std::uint8_t* data, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size && bytes.size() < kMaxRequestBytes; ++i) {
    if (data[i] == kRepeat && i + 2 < size) {
      bytes.append((data[i + 1] + 1u) * kRepeatUnit, static_cast<char>(data[i + 2]));
      i += 2;
    } else {
      bytes.push_back(static_cast<char>(data[i]));
    }
  }
  return bytes;
}

// Each answer begins with a status line; the bytes between them are not checked here.
void checkAnswers(const std::string& answers) {
  if (!answers.empty()) {
    check(answers.rfind("HTTP/1.1 ", 0) == 0 || answers.rfind("HTTP/1.0 ", 0) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;
  auto& loop = harness->loop;
  const std::string input = expand(data, size);

  tcp::socket client(loop);
  client.connect(harness->acceptor.local_endpoint());
  host::startSession(harness->acceptor.accept(), harness->context);

  // The client sends everything, then ends its side; the host must then end the connection.
  auto guard = net::make_work_guard(loop);
  std::string answers;
  std::array<char, 16384> chunk{};
  std::function<void()> readMore = [&] {
    client.async_read_some(net::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
      answers.append(chunk.data(), n);
      if (ec) {
        guard.reset();
        return;
      }
      readMore();
    });
  };
  net::async_write(client, net::buffer(input), [&](boost::system::error_code, std::size_t) {
    boost::system::error_code ignored;
    client.shutdown(tcp::socket::shutdown_send, ignored);
  });
  readMore();
  loop.restart();
  loop.run();
  checkAnswers(answers);
  return 0;
}
