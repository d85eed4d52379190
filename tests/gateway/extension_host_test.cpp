// Corvane7.so loaded by the real isapi-host: the library loads, serves requests and answers an
// item without a handler with the page of an unknown address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/gateway/gateway_sandbox.h"
#include "tests/gateway/program.h"
#include "tests/net/loopback_listener.h"

namespace {

namespace fs = std::filesystem;

// One GET on a new connection; the whole answer as it came.
std::string Get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "";
  }
  testing_support::SendAll(
      fd, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string answer;
  char chunk[4096];
  ssize_t got;
  while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
    answer.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

TEST(ExtensionHostTest, ResgqAnswersThePageOfAnUnknownAddressFromTheLoadedLibrary) {
  gateway_test::TempFolder folder;
  const fs::path extensions = folder.path() / "scripts";
  const fs::path site = folder.path() / "site";
  fs::create_directories(extensions);
  fs::create_directories(site);
  fs::copy_file(CORVANE7_LIBRARY, extensions / "Corvane7.so");
  gateway_test::WriteText(extensions / "Corvane7.dat",
                          "logfile=" + (folder.path() / "log.htm").string() +
                              "\nsecureusers=" + (folder.path() / "register").string() + "\n");

  gateway_test::Program host(ISAPI_HOST_PROGRAM,
                             {"--port", "0", "--site", site.string(), "--extensions",
                              extensions.string(), "--access-log", "-"});
  const std::string line = host.readLine();
  const std::size_t colon = line.rfind(':');
  ASSERT_NE(line.find("listening"), std::string::npos) << line;
  const int port = std::stoi(line.substr(colon + 1));

  const std::string answer = Get(port, "/scripts/Corvane7.so/resgq");
  EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
  EXPECT_NE(answer.find("This page does not exist"), std::string::npos) << answer;
  // No exception reached the framework's error page.
  EXPECT_EQ(answer.find("Exception:"), std::string::npos) << answer;
  // The library stays loaded and keeps answering.
  EXPECT_EQ(Get(port, "/scripts/Corvane7.so/RESGQ").rfind("HTTP/1.1 404", 0), 0u);
}

}  // namespace
