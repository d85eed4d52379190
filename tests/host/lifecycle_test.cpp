// Starting and stopping the host: clear refusals for a port in use, missing folders and bad
// options; a clean shutdown on SIGTERM/SIGINT that calls TerminateExtension; the access log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

using LifecycleTest = HostFixture;

// Checks that, after an extension was used, stopping the host makes the extension write its
// marker, and that every answered request is in the access log by exit.
TEST_F(LifecycleTest, ShutdownCallsTerminateExtensionAndFlushesTheAccessLog) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_EQ(request(port, "GET", "/index.htm")->status, 200);
  ASSERT_EQ(request(port, "GET", extUrl + "/raw?a=%22q%22")->status, 200);
  ASSERT_EQ(request(port, "GET", "/missing")->status, 404);
  // The marker is absent before stop, so its presence afterwards shows TerminateExtension ran
  // during shutdown.
  EXPECT_FALSE(std::filesystem::exists(ext / "terminated"));

  EXPECT_EQ(host->stop(), 0) << readFile(dir / "stderr.txt");
  // The test extension writes the flags it received and its load count; loads=1 means one load
  // served the request.
  EXPECT_EQ(readFile(ext / "terminated"), "flags=2 loads=1");

  std::ifstream log(accessLog);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u);
  // A line is written once its answer is sent, so the order may differ from the requests'.
  const std::string expected[] = {
      "\"GET /index.htm HTTP/1.1\" 200 17 ",
      "\"GET " + extUrl + "/raw?a=%22q%22 HTTP/1.1\" 200 10 ",
      "\"GET /missing HTTP/1.1\" 404 ",
  };
  for (const auto& text : expected) {
    // Each fragment is searched anywhere in a line; the trailing space bounds the byte count, e.g.
    // 10 for the "no headers" body of /raw, while the 404 fragment leaves its size unchecked.
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
    ASSERT_NE(found, lines.end()) << text;
    // Each line must begin with the client address, two dash fields and the opening bracket of the
    // time.
    EXPECT_EQ(found->rfind("127.0.0.1 - - [", 0), 0u) << *found;
  }
}

// No extension request was made, so the library is never loaded and no marker appears even after a
// clean SIGINT stop.
TEST_F(LifecycleTest, InterruptStopsTheHostWithoutLoadedExtensions) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_EQ(request(port, "GET", "/index.htm")->status, 200);
  EXPECT_EQ(host->stop(SIGINT), 0);
  EXPECT_FALSE(std::filesystem::exists(ext / "terminated"));
}

TEST_F(LifecycleTest, PortInUseIsRefusedWithAClearMessage) {
  // Binding port 0 lets the kernel pick a free port, which getsockname reads back; listening keeps
  // it occupied while the host tries it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string busyPort = std::to_string(ntohs(address.sin_port));

  const auto result = runHostToExit({"--port", busyPort, "--site", site.string()});
  ::close(fd);
  EXPECT_NE(result.code, 0);
  EXPECT_NE(result.errorText.find("127.0.0.1:" + busyPort + ": the port is already in use"),
            std::string::npos)
      << result.errorText;
}

// A second host started on the port of a running one is refused, not given a share of it.
TEST_F(LifecycleTest, APortAnotherHostServesIsRefused) {
  // Here the occupant is another running host, so a start that shared its port would succeed and
  // fail this test.
  ASSERT_NO_FATAL_FAILURE(startHost());
  const std::string busyPort = std::to_string(port);
  const auto result = runHostToExit({"--port", busyPort, "--site", site.string()});
  EXPECT_NE(result.code, 0);
  EXPECT_NE(result.errorText.find("127.0.0.1:" + busyPort + ": the port is already in use"),
            std::string::npos)
      << result.errorText;
}

TEST_F(LifecycleTest, BadStartsAreRefusedWithAClearMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string missing = (dir / "no-such-folder").string();
  // Folder cases pass port 0 so the folder check, not a port clash, is what fails; 70000 is beyond
  // the 16-bit port range.
  const Case cases[] = {
      {{"--port", "0", "--site", missing}, "site folder does not exist"},
      {{"--port", "0", "--site", site.string(), "--extensions", missing},
       "extensions folder does not exist"},
      {{"--port", "0", "--site", site.string(), "--alias", "/images/=" + missing},
       "folder for /images/ does not exist"},
      {{"--port", "0", "--site", (site / "index.htm").string()}, "is not a folder"},
      {{"--port", "0"}, "site folder is required"},
      {{"--site", site.string(), "--port", "70000"}, "bad value for --port"},
      {{"--site", site.string(), "--workers", "0"}, "--workers must be at least 1"},
      {{"--site", site.string(), "--frobnicate"}, "unknown option"},
      {{"--site", site.string(), "--alias", "nofolder"}, "bad value for --alias"},
      {{"--site", site.string(), "--listen", "localhost-ish"}, "not an IP address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case must exit non-zero with its message somewhere in the error text.
    const auto result = runHostToExit(c.args);
    EXPECT_NE(result.code, 0);
    EXPECT_NE(result.errorText.find(c.message), std::string::npos) << result.errorText;
  }
}

}  // namespace
}  // namespace hosttest
