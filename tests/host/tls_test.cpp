// https in the host: what the handshake allows, what every answer and the extensions see, the
// certificate files checked at start and reloaded on SIGHUP, handshakes held to the header
// deadline and the per-address limit, and the plain port that only sends clients to https.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/host/host_fixture.h"
#include "tests/host/http_client.h"
#include "tests/host/tls_client.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// Splits each line at its first '=' or '!' and keeps that character in the value: "HTTPS=on" gives
// key "HTTPS" and value "=on". A repeated key keeps its last value.
std::map<std::string, std::string> parseLines(const std::string& body) {
  std::map<std::string, std::string> out;
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line)) {
    const auto cut = line.find_first_of("=!");
    out[line.substr(0, cut)] = line.substr(cut);
  }
  return out;
}

// A port nothing listens on just now.
std::uint16_t freePort() {
  // The zero port in the address makes bind choose a free one, which getsockname reads back before
  // the socket is closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Every test starts with a fresh certificate and key for "first" in the fixture's directory.
class TlsTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    cert = dir / "host.crt";
    key = dir / "host.key";
    ASSERT_NO_THROW(makeCertificate(cert, key, "first"));
  }

  // The extra arguments come after the certificate pair.
  void startTls(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--tls-cert", cert.string(), "--tls-key", key.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    startHost(args);
  }

  // Waits until the host's standard error holds the text.
  bool errorSays(const std::string& text) {
    // About 5 s at most: 500 tries, 10 ms apart.
    for (int i = 0; i < 500; ++i) {
      if (readFile(dir / "stderr.txt").find(text) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path cert, key;
};

TEST_F(TlsTest, OnlyCurrentProtocolsAndCiphersAreAgreedWithHttp11) {
  ASSERT_NO_FATAL_FAILURE(startTls());
  struct Case {
    std::string name;
    TlsOffer offer;
    std::string version;  // empty: the handshake must fail
    std::string alpn;
  };
  // TlsOffer's fields in order: lowest and highest version, ALPN names, cipher list; the session
  // stays null. Offering h2 first still gets http/1.1, no ALPN still handshakes with none chosen,
  // and TLS 1.1, static-key CBC, RC4 and 3DES fail the handshake.
  const Case cases[] = {
      {"TLS 1.3", {TLS1_VERSION, TLS1_3_VERSION, {"http/1.1"}, ""}, "TLSv1.3", "http/1.1"},
      {"TLS 1.2", {TLS1_2_VERSION, TLS1_2_VERSION, {"http/1.1"}, ""}, "TLSv1.2", "http/1.1"},
      {"h2 offered first",
       {TLS1_VERSION, TLS1_3_VERSION, {"h2", "http/1.1"}, ""},
       "TLSv1.3",
       "http/1.1"},
      {"no ALPN", {TLS1_VERSION, TLS1_3_VERSION, {}, ""}, "TLSv1.3", ""},
      {"TLS 1.1", {TLS1_VERSION, TLS1_1_VERSION, {"http/1.1"}, ""}, "", ""},
      {"TLS 1.2 CBC without forward secrecy",
       {TLS1_2_VERSION, TLS1_2_VERSION, {"http/1.1"}, "AES128-SHA:AES256-SHA256"},
       "",
       ""},
      {"TLS 1.2 RC4 and 3DES",
       {TLS1_2_VERSION, TLS1_2_VERSION, {"http/1.1"}, "ECDHE-RSA-DES-CBC3-SHA:RC4-SHA"},
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed handshake gives an empty version and ALPN, which the empty expectations match.
    TlsConnection connection(port, c.offer);
    EXPECT_EQ(connection.established(), !c.version.empty());
    EXPECT_EQ(connection.version(), c.version);
    EXPECT_EQ(connection.alpn(), c.alpn);
  }
}

TEST_F(TlsTest, EveryAnswerCarriesHstsAndExtensionsSeeASecurePort) {
  ASSERT_NO_FATAL_FAILURE(startTls());
  // HSTS is expected on a page, on an answer for a missing file and on an extension's answer.
  for (const std::string& target :
       {std::string("/index.htm"), std::string("/missing.htm"), extUrl + "/vars"}) {
    SCOPED_TRACE(target);
    const auto reply = tlsRequest(port, "GET", target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header("Strict-Transport-Security"), "max-age=31536000");
  }
  const auto vars = parseLines(tlsRequest(port, "GET", extUrl + "/vars")->body);
  EXPECT_EQ(vars.at("HTTPS"), "=on");
  EXPECT_EQ(vars.at("SERVER_PORT_SECURE"), "=1");
  // The extension sees the https port itself.
  EXPECT_EQ(vars.at("SERVER_PORT"), "=" + std::to_string(port));
  // Keep-alive and pipelining work through the encryption as they do without.
  TlsConnection connection(port);
  // Both requests go in one write; the second reply may already sit in the connection's buffer
  // when the first is taken.
  ASSERT_TRUE(connection.send(
      "GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(connection.receive()->body, "notes");
  EXPECT_EQ(connection.receive()->body, "<html>home</html>");
}

TEST_F(TlsTest, AChainIsSentWholeAndTheHstsAgeIsASetting) {
  // Overwrites SetUp's pair before the host starts, so the host loads the chained file.
  ASSERT_NO_THROW(makeCertificate(cert, key, "chained", true));
  ASSERT_NO_FATAL_FAILURE(startTls({"--hsts-max-age", "600"}));
  TlsConnection connection(port);
  ASSERT_TRUE(connection.established());
  EXPECT_EQ(connection.commonName(), "chained");
  // The leaf and the test authority.
  EXPECT_EQ(connection.chainLength(), 2u);
  EXPECT_EQ(tlsRequest(port, "GET", "/index.htm")->header("Strict-Transport-Security"),
            "max-age=600");
}

TEST_F(TlsTest, PlainHttpAnswersCarryNoHstsAndTellExtensionsTheyAreNotSecure) {
  // Started without certificate arguments, so this port speaks plain http.
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto reply = request(port, "GET", extUrl + "/vars");
  ASSERT_TRUE(reply);
  // The header lookup returns an empty optional when the header is absent.
  EXPECT_FALSE(reply->header("Strict-Transport-Security"));
  const auto vars = parseLines(reply->body);
  EXPECT_EQ(vars.at("HTTPS"), "=off");
  EXPECT_EQ(vars.at("SERVER_PORT_SECURE"), "=0");
}

TEST_F(TlsTest, UnusableCertificateSettingsAreRefusedAtStartWithAClearMessage) {
  const fs::path other = dir / "other.crt";
  const fs::path otherKey = dir / "other.key";
  ASSERT_NO_THROW(makeCertificate(other, otherKey, "other"));
  const fs::path openKey = dir / "open.key";
  fs::copy_file(key, openKey);
  const fs::path groupKey = dir / "group.key";
  fs::copy_file(key, groupKey);
  // Modes 0604 and 0440: one readable by others, one by the group.
  fs::permissions(openKey, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::permissions(groupKey, fs::perms::owner_read | fs::perms::group_read);
  writeFile(dir / "garbage.crt", "not a certificate\n");
  const std::string site = this->site.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--tls-cert", cert.string(), "--tls-key", openKey.string()},
       "the key file " + openKey.string() + " can be read by group or others"},
      {{"--tls-cert", cert.string(), "--tls-key", groupKey.string()},
       "the key file " + groupKey.string() + " can be read by group or others"},
      {{"--tls-cert", (dir / "none.crt").string(), "--tls-key", key.string()},
       "cannot read the certificate file " + (dir / "none.crt").string()},
      {{"--tls-cert", (dir / "garbage.crt").string(), "--tls-key", key.string()},
       "cannot read the certificate file " + (dir / "garbage.crt").string()},
      {{"--tls-cert", cert.string(), "--tls-key", (dir / "none.key").string()},
       "cannot read the key file " + (dir / "none.key").string()},
      {{"--tls-cert", other.string(), "--tls-key", key.string()},
       "the key in " + key.string() + " does not belong to the certificate in " + other.string()},
      {{"--tls-cert", cert.string()}, "--tls-cert and --tls-key go together"},
      {{"--tls-key", key.string()}, "--tls-cert and --tls-key go together"},
      {{"--http-redirect-port", "8081"}, "--http-redirect-port needs https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The same base arguments for every case, with the case's own appended.
    std::vector<std::string> args = {"--port", "0", "--site", site};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = runHostToExit(args);
    // The host must exit with a non-zero code and name the problem on standard error.
    EXPECT_NE(result.code, 0);
    EXPECT_NE(result.errorText.find(c.message), std::string::npos) << result.errorText;
  }
}

TEST_F(TlsTest, StalledGarbageAndPlainHandshakesAreClosedAndCountAgainstTheAddress) {
  ASSERT_NO_FATAL_FAILURE(
      startTls({"--header-timeout", "1000", "--max-connections-per-address", "2"}));
  struct Case {
    std::string name;
    std::string sent;
  };
  // Each case sends raw bytes over a plain connection: nothing, an 11-byte partial record, text,
  // and a whole plain request.
  const Case cases[] = {
      {"nothing sent", ""},
      {"a handshake record begun", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)},
      {"garbage", "hello, this is not a handshake at all\r\n\r\n"},
      {"plain http", "GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  const char* from = "127.0.0.11";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(port, from);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(c.sent));
    // 5000 ms is well beyond the 1000 ms deadline, so the host must close each of them by then.
    EXPECT_TRUE(connection.closedByPeer(5000));
  }
  // Two stalled handshakes hold an address's two places; a third connection is closed at once,
  // while other addresses are served. (Another address than above: a connection the host has
  // just closed may hold its place a moment longer.)
  const char* holder = "127.0.0.12";
  HttpConnection first(port, holder);
  HttpConnection second(port, holder);
  ASSERT_TRUE(first.connected() && second.connected());
  // Gives the host time to take up both connections before the third arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  HttpConnection third(port, holder);
  EXPECT_TRUE(third.closedByPeer(500));
  EXPECT_EQ(tlsRequest(port, "GET", "/notes.txt")->body, "notes");
  // With timeout 0 the read waits 1 ms, so this only checks that the first stalled connection has
  // not been closed yet.
  EXPECT_FALSE(first.closedByPeer(0));
}

TEST_F(TlsTest, TheRedirectPortSendsEveryPlainRequestToHttps) {
  // A port free at this moment, handed to the host for redirects.
  const std::uint16_t plain = freePort();
  ASSERT_NO_FATAL_FAILURE(startTls({"--http-redirect-port", std::to_string(plain)}));
  const std::string https = "https://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string name;
    std::string raw;
    std::string location;
  };
  const Case cases[] = {
      {"a page with its query",
       "GET /index.htm?a=1&b=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(plain) + "\r\n\r\n",
       https + "/index.htm?a=1&b=2"},
      {"a form posted",
       "POST " + extUrl + "/vars HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Content-Length: 3\r\n\r\na=1",
       https + extUrl + "/vars"},
      {"a host name", "GET / HTTP/1.1\r\nHost: Results.Example:80\r\n\r\n",
       "https://Results.Example:" + std::to_string(port) + "/"},
      {"an IPv6 host", "HEAD /x HTTP/1.1\r\nHost: [::1]:80\r\n\r\n",
       "https://[::1]:" + std::to_string(port) + "/x"},
      {"no host", "GET /index.htm HTTP/1.0\r\n\r\n", https + "/index.htm"},
      {"a host that is no name", "GET / HTTP/1.1\r\nHost: evil.example/path?\r\n\r\n", https + "/"},
      {"a host with a user", "GET / HTTP/1.1\r\nHost: user@evil.example\r\n\r\n", https + "/"},
      {"a target that is no path", "GET http://evil.example/x HTTP/1.1\r\nHost: a\r\n\r\n",
       "https://a:" + std::to_string(port) + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(plain);
    ASSERT_TRUE(connection.send(c.raw));
    // The expression is true only for the HEAD case.
    const auto reply = connection.receive(c.raw.rfind("HEAD", 0) == 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 301);
    EXPECT_EQ(reply->header("Location"), c.location);
    // The body holds neither the page's text nor the extension's variables, so neither the page
    // nor the extension ran.
    EXPECT_EQ(reply->body.find("home"), std::string::npos);
    EXPECT_EQ(reply->body.find("HTTPS"), std::string::npos);
  }
}

TEST_F(TlsTest, SessionsResumeUntilTheCertificateIsReloaded) {
  ASSERT_NO_FATAL_FAILURE(startTls());
  using Session = std::unique_ptr<SSL_SESSION, decltype(&SSL_SESSION_free)>;
  // One request on a new connection that offers the session; gives the one to offer next.
  const auto ask = [this](int version, SSL_SESSION* offered, bool& resumed) {
    TlsOffer offer;
    offer.minVersion = offer.maxVersion = version;
    offer.session = offered;
    TlsConnection connection(port, offer);
    // The reply is read before taking the session, since a TLS 1.3 host sends its tickets after
    // the handshake.
    const bool answered = connection.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n") &&
                          connection.receive().value_or(HttpReply{}).status == 200;
    resumed = connection.resumed();
    EXPECT_TRUE(answered);
    return Session(connection.session(), SSL_SESSION_free);
  };
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
    // Starts true so the next check proves ask set it to false.
    bool resumed = true;
    Session first = ask(version, nullptr, resumed);
    ASSERT_TRUE(first);
    EXPECT_FALSE(resumed);
    Session second = ask(version, first.get(), resumed);
    EXPECT_TRUE(resumed) << "a full handshake where the session could have been resumed";
    ASSERT_TRUE(second);
    // The session from a resumed connection is offered in turn.
    Session third = ask(version, second.get(), resumed);
    EXPECT_TRUE(resumed) << "the session of a resumed connection did not resume";

    // A reload brings new session keys: an older session gets a full handshake, no failure.
    const std::string before = readFile(dir / "stderr.txt");
    ::kill(host->pid(), SIGHUP);
    // Waits up to about 5 s for the host to write anything after the signal, taken as a sign the
    // reload ran.
    for (int i = 0; i < 500 && readFile(dir / "stderr.txt") == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(readFile(dir / "stderr.txt"), before);
    // The old session costs a full handshake but still yields a new session.
    Session afterReload = ask(version, third.get(), resumed);
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(afterReload);
  }
}

TEST_F(TlsTest, SighupReloadsTheCertificateAndKeepsTheOldPairWhenTheNewOneIsBad) {
  ASSERT_NO_FATAL_FAILURE(startTls());
  // Opened before any reload; it must keep working throughout.
  TlsConnection kept(port);
  ASSERT_EQ(kept.commonName(), "first");
  const auto askKept = [&kept] {
    // closedByPeer(0) waits 1 ms, so this checks the connection is still open right after an
    // answer.
    return kept.send("GET /notes.txt HTTP/1.1\r\nHost: x\r\n\r\n") && kept.receive() &&
           !kept.closedByPeer(0);
  };
  ASSERT_TRUE(askKept());

  const fs::path next = dir / "next.crt";
  const fs::path nextKey = dir / "next.key";
  ASSERT_NO_THROW(makeCertificate(next, nextKey, "second"));
  // The new pair replaces the files at the paths the host was started with.
  fs::rename(next, cert);
  fs::rename(nextKey, key);
  ::kill(host->pid(), SIGHUP);
  ASSERT_TRUE(errorSays("reloaded the certificate " + cert.string()));
  // A new connection sees the reloaded certificate.
  EXPECT_EQ(TlsConnection(port).commonName(), "second");
  EXPECT_TRUE(askKept());

  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string why;
  };
  // Each case spoils the files in its own way: a PEM block that holds no certificate, and a valid
  // "third" pair whose key then becomes readable by others.
  const Case cases[] = {
      {"a certificate that is no certificate",
       [&] { writeFile(cert, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"); },
       "cannot read the certificate file " + cert.string()},
      {"a key readable by others",
       [&] {
         ASSERT_NO_THROW(makeCertificate(cert, key, "third"));
         fs::permissions(key, fs::perms::others_read, fs::perm_options::add);
       },
       "the key file " + key.string() + " can be read by group or others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The spoiling runs first, then the signal, so the host reloads the bad files.
    c.spoil();
    ::kill(host->pid(), SIGHUP);
    ASSERT_TRUE(errorSays(c.why)) << readFile(dir / "stderr.txt");
    const std::string said = readFile(dir / "stderr.txt");
    // The reason and the note that the older pair is still in use must be on the same line of
    // standard error.
    const std::string line = said.substr(said.find(c.why));
    EXPECT_NE(
        line.substr(0, line.find('\n')).find("still serving the certificate and key loaded before"),
        std::string::npos)
        << said;
    // A refused reload leaves "second" served to new connections and the kept one working.
    EXPECT_EQ(TlsConnection(port).commonName(), "second");
    EXPECT_TRUE(askKept());
  }
}

}  // namespace
}  // namespace hosttest
