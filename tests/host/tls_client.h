// A small blocking https client for the host's tests, straight on OpenSSL: it can offer any
// protocol versions and ALPN names, tells what the handshake agreed and whose certificate the
// host showed, and sends raw requests over the encrypted connection.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/host/http_client.h"

namespace hosttest {

struct TlsOffer {
  int minVersion = TLS1_VERSION;
  int maxVersion = TLS1_3_VERSION;
  std::vector<std::string> alpn = {"http/1.1"};
  // An OpenSSL cipher list for TLS 1.2 and below; empty: OpenSSL's default.
  std::string ciphers;
  // A session from an earlier connection, offered for resumption (not owned).
  SSL_SESSION* session = nullptr;
};

class TlsConnection {
 public:
  // Connects to 127.0.0.1 from the given loopback address and shakes hands (within 10 s).
  explicit TlsConnection(std::uint16_t port, const TlsOffer& offer = {},
                         const char* from = "127.0.0.1");
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  bool established() const { return established_; }
  std::string version() const;      // "TLSv1.3"
  std::string alpn() const;         // the protocol the host chose, empty when none
  std::string commonName() const;   // of the certificate the host showed
  std::size_t chainLength() const;  // certificates the host sent
  bool resumed() const;             // the host took up the offered session
  // The session for a later connection to resume (the caller frees it), once an answer was
  // read: a TLS 1.3 host sends its tickets after the handshake. Null when there is none.
  SSL_SESSION* session() const;

  bool send(std::string_view raw);
  std::optional<HttpReply> receive(int timeoutMs = 10000);
  // True when the host ended the connection (close_notify or the socket's end) in the time.
  bool closedByPeer(int timeoutMs = 10000);

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool established_ = false;
  std::string buffer_;
};

// One request on a new https connection.
std::optional<HttpReply> tlsRequest(std::uint16_t port, std::string_view method,
                                    std::string_view target, std::string_view headers = "");

// Writes a self-signed certificate for 127.0.0.1 with that common name and its key (mode 0600)
// with the openssl command; with an intermediate, the certificate file holds a chain of two.
void makeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                     const std::string& commonName, bool withIntermediate = false);

}  // namespace hosttest
