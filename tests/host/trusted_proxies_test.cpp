// Clients behind trusted proxies: the address the proxies name in X-Forwarded-For or Forwarded
// is the client's for the extensions (REMOTE_ADDR) and the access log, only when the peer is a
// listed proxy; a proxy's connections are not held to one client's limit; IPv6 clients count
// by their /64.
#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/connection_limits.h"
#include "host/options.h"
#include "host/trusted_proxies.h"
#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"

namespace hosttest {
namespace {

namespace ip = boost::asio::ip;

// The value of one server variable in the test extension's /vars answer ("NAME=value" lines).
std::string variable(const std::string& vars, const std::string& name) {
  // The trailing "=" keeps a name from matching a longer variable that starts with it.
  const std::string start = name + "=";
  for (std::size_t at = 0; at < vars.size();) {
    // On the last line without a newline, end is npos and end - at wraps, so substr takes the rest
    // of the text and that line is still checked.
    const std::size_t end = vars.find('\n', at);
    const std::string line = vars.substr(at, end - at);
    // rfind from position 0 is a starts-with test: it only matches the prefix at the very start of
    // the line.
    if (line.rfind(start, 0) == 0) {
      return line.substr(start.size());
    }
    if (end == std::string::npos) {
      break;
    }
    at = end + 1;
  }
  // A sentinel rather than an empty string, so a failed expectation shows that the variable was
  // absent and not that it was blank.
  return "<missing>";
}

// Fixture whose helper reports which client address an extension was given, so each test only has
// to start the host with its own proxy options.
class TrustedProxiesTest : public HostFixture {
 protected:
  // The REMOTE_ADDR and REMOTE_HOST an extension sees for a request with those header lines.
  std::pair<std::string, std::string> seenFrom(const char* from, const std::string& headers) {
    // The second argument is the local address the connection comes from, which is the peer
    // address the host checks against its proxy list.
    HttpConnection connection(port, from);
    // Each entry in headers must end with CRLF itself; the CRLF appended here is the blank line
    // that ends the header block.
    EXPECT_TRUE(
        connection.send("GET " + extUrl + "/vars HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n"));
    const auto reply = connection.receive();
    // Without an answer, or with any status but 200, the pair holds a sentinel so that both
    // expectations fail visibly instead of reading a missing body.
    if (!reply || reply->status != 200) {
      return {"<no answer>", ""};
    }
    return {variable(reply->body, "REMOTE_ADDR"), variable(reply->body, "REMOTE_HOST")};
  }
};

TEST_F(TrustedProxiesTest, TheClientIsTheLastForwardedHopThatIsNoTrustedProxy) {
  // The option may be given more than once and its lists add up; one list mixes a single address
  // and a range, and the other adds an IPv6 range.
  ASSERT_NO_FATAL_FAILURE(startHost(
      {"--trusted-proxies", "127.0.0.2, 10.0.0.0/8", "--trusted-proxies", "2001:db8:1::/48"}));
  struct Case {
    std::string headers;
    std::string client;
  };
  const Case cases[] = {
      {"", "127.0.0.2"},
      {"X-Forwarded-For: 192.0.2.1\r\n", "192.0.2.1"},
      {"X-Forwarded-For: 192.0.2.1, 10.1.1.1\r\n", "192.0.2.1"},
      // What the client wrote itself comes first and is passed over.
      {"X-Forwarded-For: 198.51.100.9, 192.0.2.1, 10.1.1.1\r\n", "192.0.2.1"},
      {"X-Forwarded-For: 198.51.100.9\r\nx-forwarded-for: 192.0.2.1 , 10.0.0.3\r\n", "192.0.2.1"},
      {"X-Forwarded-For: 10.0.0.5, 10.0.0.6\r\n", "10.0.0.5"},
      {"X-Forwarded-For: 192.0.2.1:4711\r\n", "192.0.2.1"},
      {"X-Forwarded-For: 2001:db8::17\r\n", "2001:db8::17"},
      {"X-Forwarded-For: [2001:db8::17]:4711\r\n", "2001:db8::17"},
      {"X-Forwarded-For: ::ffff:192.0.2.1\r\n", "192.0.2.1"},
      {"X-Forwarded-For: 192.0.2.1, 2001:db8:1:2::9\r\n", "192.0.2.1"},
      {"X-Forwarded-For: 192.0.2.1, unknown\r\n", "127.0.0.2"},
      {"X-Forwarded-For: 192.0.2.300\r\n", "127.0.0.2"},
      {"X-Forwarded-For: ,\r\n", "127.0.0.2"},
      {"Forwarded: for=192.0.2.60;proto=http;by=203.0.113.43\r\n", "192.0.2.60"},
      {"Forwarded: For=\"[2001:db8:cafe::17]:4711\"\r\n", "2001:db8:cafe::17"},
      {"Forwarded: for=\"[2001:db8:cafe::17]\"\r\n", "2001:db8:cafe::17"},
      {"Forwarded: for=192.0.2.43, for=198.51.100.17\r\n", "198.51.100.17"},
      {"Forwarded: for=192.0.2.43\r\nForwarded: for=198.51.100.17;by=10.0.0.1\r\n",
       "198.51.100.17"},
      {"Forwarded: for=192.0.2.43,for=\"[2001:db8:1::5]:80\"\r\n", "192.0.2.43"},
      {"Forwarded: proto=https;for=\"192.0.2.43:8080\" ; by=x\r\n", "192.0.2.43"},
      {"Forwarded: for=\"_gazonk\"\r\n", "127.0.0.2"},
      {"Forwarded: for=unknown\r\n", "127.0.0.2"},
      {"Forwarded: for=192.0.2.43, proto=https\r\n", "127.0.0.2"},
      {"Forwarded: for=\"192.0.2.43\r\n", "127.0.0.2"},
      {"Forwarded: for 192.0.2.43\r\n", "127.0.0.2"},
      // X-Forwarded-For, when there is one, is the list that counts.
      {"Forwarded: for=198.51.100.17\r\nX-Forwarded-For: 192.0.2.1\r\n", "192.0.2.1"},
  };
  // The peer is always the listed proxy, so every fallback case expects that proxy's own address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const auto [remoteAddr, remoteHost] = seenFrom("127.0.0.2", c.headers);
    EXPECT_EQ(remoteAddr, c.client);
    // REMOTE_HOST carries the same address, so the extension sees one client under both names.
    EXPECT_EQ(remoteHost, c.client);
  }

  // The access log names the client too (it is written out once a second).
  HttpConnection proxy(port, "127.0.0.2");
  // Sent after every case above, so the one-second log flush that reveals this request has also
  // covered the earlier ones.
  ASSERT_TRUE(
      proxy.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.77\r\n\r\n"));
  ASSERT_TRUE(proxy.receive());
  std::string log;
  // Polls up to 50 times at 100 ms, about five seconds, and stops as soon as this request's client
  // appears.
  for (int i = 0; i < 50 && log.find("203.0.113.77 - - [") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    log = readFile(accessLog);
  }
  EXPECT_NE(log.find("203.0.113.77 - - ["), std::string::npos) << log;
  // An address that only a Forwarded header named in the cases above must be in the log too, so
  // both header kinds reach it.
  EXPECT_NE(log.find("198.51.100.17 - - ["), std::string::npos) << log;
}

TEST_F(TrustedProxiesTest, OtherPeersCannotNameAClient) {
  // A list with no space after the comma; the peers checked below are one outside the list, one
  // just beyond the single address, and one inside the /24.
  ASSERT_NO_FATAL_FAILURE(startHost({"--trusted-proxies", "127.0.0.2,127.0.1.0/24"}));
  for (const std::string headers :
       {"X-Forwarded-For: 192.0.2.1\r\n", "Forwarded: for=192.0.2.1\r\n",
        "X-Forwarded-For: 192.0.2.1, 127.0.0.2\r\n"}) {
    SCOPED_TRACE(headers);
    // Peers outside the list keep their own address, even when a header names a listed proxy as
    // the last hop.
    EXPECT_EQ(seenFrom("127.0.0.1", headers).first, "127.0.0.1");
    EXPECT_EQ(seenFrom("127.0.0.3", headers).first, "127.0.0.3");
    // Inside the /24, the third header's rightmost entry is a listed proxy and is skipped, so all
    // three headers yield the same client.
    EXPECT_EQ(seenFrom("127.0.1.9", headers).first, "192.0.2.1");
  }
}

// A proxy carries the whole hospital's connections: none of them is refused for its address,
// while a client connecting directly is still held to its limit.
TEST_F(TrustedProxiesTest, AProxysConnectionsAreNotHeldToOneClientsLimit) {
  // A per-address limit of 2, with one listed proxy.
  ASSERT_NO_FATAL_FAILURE(
      startHost({"--max-connections-per-address", "2", "--trusted-proxies", "127.0.0.2"}));
  std::vector<std::unique_ptr<HttpConnection>> proxied;
  // Six connections, three times the limit, all kept open in the vector so they are counted at
  // once; each names the same client, so they are not charged to that client either.
  for (int i = 0; i < 6; ++i) {
    proxied.push_back(std::make_unique<HttpConnection>(port, "127.0.0.2"));
    ASSERT_TRUE(
        proxied.back()->send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n"
                             "X-Forwarded-For: 192.0.2.1\r\n\r\n"));
    const auto reply = proxied.back()->receive(false, 10000);
    ASSERT_TRUE(reply) << "proxy connection " << i + 1 << " was refused";
    EXPECT_EQ(reply->status, 200);
  }
  std::vector<std::unique_ptr<HttpConnection>> direct;
  // Two direct connections from an unlisted address use up its limit of 2.
  for (int i = 0; i < 2; ++i) {
    direct.push_back(std::make_unique<HttpConnection>(port, "127.0.0.3"));
    ASSERT_TRUE(direct.back()->send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(direct.back()->receive(false, 10000));
  }
  HttpConnection beyond(port, "127.0.0.3");
  // A third one from the same address is closed by the host.
  EXPECT_TRUE(beyond.closedByPeer(10000)) << "a third direct connection was kept";
}

TEST(TrustedProxyListTest, AddressesAndRangesOfBothFamilies) {
  host::TrustedProxies proxies;
  // Entries may be split by a comma, a space, or a comma and a space; an empty result means every
  // entry was taken, and a second add extends the same list.
  ASSERT_EQ(proxies.add("192.0.2.7, 10.0.0.0/8 2001:db8:1::/48,::1"), "");
  ASSERT_EQ(proxies.add("172.16.0.0/12"), "");
  struct Case {
    const char* address;
    bool trusted;
  };
  // The /12 range leaves four bits of the second octet free, so 16 through 31 are inside and 32 is
  // not. The IPv4-mapped form matches the IPv4 range, and the /48 covers any fourth group.
  for (const Case& c : {Case{"192.0.2.7", true},
                        {"192.0.2.8", false},
                        {"10.255.1.2", true},
                        {"11.0.0.1", false},
                        {"172.31.255.255", true},
                        {"172.32.0.0", false},
                        {"::ffff:10.0.0.1", true},
                        {"2001:db8:1:ffff::1", true},
                        {"2001:db8:2::1", false},
                        {"::1", true},
                        {"::2", false}}) {
    EXPECT_EQ(proxies.contains(ip::make_address(c.address)), c.trusted) << c.address;
  }
  // A prefix longer than the family allows, an empty prefix, trailing text, a host name, a scope
  // id, brackets, and a negative prefix are all refused.
  for (const char* bad : {"10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/8x",
                          "proxy.example", "fe80::1%lo", "[::1]", "10.0.0.0/-1"}) {
    host::TrustedProxies list;
    // A valid entry comes first, and add must return exactly the bad entry, so what was accepted
    // before cannot hide it.
    EXPECT_EQ(list.add(std::string("192.0.2.1,") + bad), bad);
  }

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--site", "s", "--trusted-proxies", "10.0.0.0/33"},
        {"--site", "s", "--trusted-proxies", ", "}}) {
    const auto parsed = host::parseOptions(args);
    EXPECT_TRUE(parsed.error) << args.back();
    EXPECT_NE(parsed.message.find("--trusted-proxies"), std::string::npos) << parsed.message;
  }
  EXPECT_NE(host::parseOptions({"--site", "s", "--trusted-proxies", "10.0.0.0/33"})
                .message.find("10.0.0.0/33 is neither an IP address nor a CIDR range"),
            std::string::npos);
}

// Addresses of one /64 are one IPv6 client; IPv4 addresses stay one each, in either form.
TEST(ConnectionLimitsTest, IPv6ClientsCountByTheir64AndProxiesOnlyInTheTotal) {
  // The first argument acts as the limit per client here, since a third admission for one client
  // is refused; the nine slots held below never reach the second.
  host::ConnectionLimits limits(2, 100);
  // A slot counts as open while it is held and tests false when admission was refused; clearing
  // this vector releases every slot it holds.
  std::vector<host::ConnectionLimits::Slot> held;
  held.push_back(limits.admit(ip::make_address("2001:db8:0:1::1")));
  held.push_back(limits.admit(ip::make_address("2001:db8:0:1:ffff:ffff:ffff:ffff")));
  // The first two addresses share the /64 of this third one, so it is the client's third
  // connection.
  EXPECT_FALSE(limits.admit(ip::make_address("2001:db8:0:1::2")));
  // A different /64 is a different client; the temporary slot is released at the end of the
  // statement and is not counted by open().
  EXPECT_TRUE(limits.admit(ip::make_address("2001:db8:0:2::1")));
  held.push_back(limits.admit(ip::make_address("192.0.2.1")));
  // The mapped form counts as the same IPv4 client as the plain one, so the plain address is
  // refused next.
  held.push_back(limits.admit(ip::make_address("::ffff:192.0.2.1")));
  EXPECT_FALSE(limits.admit(ip::make_address("192.0.2.1")));
  EXPECT_TRUE(limits.admit(ip::make_address("192.0.2.2")));
  // Proxy slots belong to no address: five of them, beyond the limit of 2, are all granted.
  for (int i = 0; i < 5; ++i) {
    held.push_back(limits.admitProxy());
    EXPECT_TRUE(held.back());
  }
  // Two IPv6, two IPv4 and five proxy slots are held, which makes 9.
  EXPECT_EQ(limits.open(), 9u);
  held.clear();
  EXPECT_EQ(limits.open(), 0u);
  // Once released, the full /64 from before admits again.
  EXPECT_TRUE(limits.admit(ip::make_address("2001:db8:0:1::2")));
}

}  // namespace
}  // namespace hosttest
