/*
 * Opens a TLS connection to a loopback port over OpenSSL and reads HTTP replies from it, for the
 * host's tests. The constructor binds a TCP socket to the chosen local address, connects, builds
 * an SSL_CTX from the TlsOffer and runs the handshake; each accessor checks established_ first and
 * yields an empty or null value otherwise. receive gathers decrypted bytes in buffer_, and
 * takeReply cuts whole replies off its front, so bytes of a pipelined later reply wait there for
 * the next call. makeCertificate writes key and certificate files by running the openssl command
 * line.
 */
#include "tests/host/tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace hosttest {
namespace {

// A read or write that takes longer fails (0 would mean no limit: at least 1 ms).
void setTimeout(int fd, int option, int ms) {
  // A zero timeval turns the socket timeout off, so 0 becomes 1 ms.
  ms = std::max(ms, 1);
  // Seconds and microseconds: 1500 ms gives {1, 500000}.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n" and a Content-Length body, from the front of
// the buffer; nothing while incomplete.
std::optional<HttpReply> takeReply(std::string& buffer) {
  const auto end = buffer.find("\r\n\r\n");
  // The status code is read at offsets 9 to 11, just after "HTTP/1.1 ", so at least 12 bytes and
  // the blank line that ends the headers must be present.
  if (end == std::string::npos || buffer.size() < 12) {
    return std::nullopt;
  }
  HttpReply reply;
  // Three characters that are not digits give status 0.
  reply.status = std::atoi(buffer.substr(9, 3).c_str());
  // Skips the status line; if there are no headers this lands at end + 2 and the loop does not
  // run.
  std::size_t pos = buffer.find("\r\n") + 2;
  // The last header line ends at end, so pos reaches end + 2 after it and the blank line itself is
  // never parsed.
  while (pos < end + 2) {
    const auto lineEnd = buffer.find("\r\n", pos);
    const std::string line = buffer.substr(pos, lineEnd - pos);
    pos = lineEnd + 2;
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      // Spaces after the colon are dropped and trailing ones kept; a line without a colon is
      // ignored.
      const auto start = line.find_first_not_of(' ', colon + 1);
      reply.headers.emplace_back(line.substr(0, colon),
                                 start == std::string::npos ? "" : line.substr(start));
    }
  }
  // A missing Content-Length means an empty body; a value that is not a number makes std::stoul
  // throw.
  const std::size_t length = std::stoul(reply.header("Content-Length").value_or("0"));
  // Nothing is erased yet, so an incomplete body leaves the buffer as it was and the headers are
  // parsed again on the next call: with end 40 and length 5, 49 bytes are needed.
  if (buffer.size() < end + 4 + length) {
    return std::nullopt;
  }
  reply.body = buffer.substr(end + 4, length);
  // Only this reply is removed; a pipelined next reply stays at the front.
  buffer.erase(0, end + 4 + length);
  return reply;
}

}  // namespace

// Zero-initialized addresses mean the local port is 0, so bind picks a free ephemeral one; an
// unparsable from leaves the local address 0.0.0.0.
TlsConnection::TlsConnection(std::uint16_t port, const TlsOffer& offer, const char* from) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // A failed socket, bind or connect returns with ctx_ and ssl_ null and established_ false; the
  // destructor still closes fd_.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    return;
  }
  // Set before the handshake, so SSL_connect against a host that never answers gives up after 10
  // s.
  setTimeout(fd_, SO_RCVTIMEO, 10000);
  setTimeout(fd_, SO_SNDTIMEO, 10000);
  ctx_ = SSL_CTX_new(TLS_client_method());
  // The tests look at what the host offers, so every version the library has is allowed here.
  SSL_CTX_set_security_level(ctx_, 0);
  SSL_CTX_set_min_proto_version(ctx_, offer.minVersion);
  SSL_CTX_set_max_proto_version(ctx_, offer.maxVersion);
  // An empty list keeps OpenSSL's default list.
  if (!offer.ciphers.empty()) {
    SSL_CTX_set_cipher_list(ctx_, offer.ciphers.c_str());
  }
  // ALPN wire format: each name is prefixed by one length byte, so {"h2", "http/1.1"} becomes
  // "\x02h2\x08http/1.1".
  std::string protocols;
  for (const auto& name : offer.alpn) {
    protocols += static_cast<char>(name.size());
    protocols += name;
  }
  // With no names the ALPN extension is not sent, and alpn() then returns "".
  if (!protocols.empty()) {
    SSL_CTX_set_alpn_protos(ctx_, reinterpret_cast<const unsigned char*>(protocols.data()),
                            static_cast<unsigned>(protocols.size()));
  }
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // SSL_set_session takes its own reference, so the caller's session may be freed after this
  // connection ends.
  if (offer.session != nullptr) {
    SSL_set_session(ssl_, offer.session);
  }
  // SSL_connect returns 1 only for a completed handshake; every other result leaves the connection
  // unusable.
  established_ = SSL_connect(ssl_) == 1;
}

// No SSL_shutdown is called, so no close_notify goes to the host.
TlsConnection::~TlsConnection() {
  if (ssl_ != nullptr) {
    SSL_free(ssl_);
  }
  if (ctx_ != nullptr) {
    SSL_CTX_free(ctx_);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::string TlsConnection::version() const {
  return established_ ? SSL_get_version(ssl_) : "";
}

std::string TlsConnection::alpn() const {
  const unsigned char* name = nullptr;
  unsigned length = 0;
  if (established_) {
    SSL_get0_alpn_selected(ssl_, &name, &length);
  }
  // name stays null when the host chose no protocol, giving "".
  return name == nullptr ? "" : std::string(reinterpret_cast<const char*>(name), length);
}

std::string TlsConnection::commonName() const {
  // The get1 call adds a reference, which X509_free releases below.
  X509* cert = established_ ? SSL_get1_peer_certificate(ssl_) : nullptr;
  if (cert == nullptr) {
    return "";
  }
  // Zero-filled so a subject without a common name yields "", and a longer name is cut to 255
  // characters.
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  X509_free(cert);
  return name;
}

std::size_t TlsConnection::chainLength() const {
  // On the client side OpenSSL's peer chain includes the leaf, so a leaf plus one authority counts
  // 2.
  STACK_OF(X509)* chain = established_ ? SSL_get_peer_cert_chain(ssl_) : nullptr;
  return chain == nullptr ? 0 : static_cast<std::size_t>(sk_X509_num(chain));
}

bool TlsConnection::resumed() const {
  return established_ && SSL_session_reused(ssl_) == 1;
}

SSL_SESSION* TlsConnection::session() const {
  // A copy: OpenSSL marks the connection's own session spent when it is freed unshut.
  SSL_SESSION* current = established_ ? SSL_get_session(ssl_) : nullptr;
  // Null when not established; the duplicate belongs to the caller, who frees it with
  // SSL_SESSION_free.
  return current != nullptr ? SSL_SESSION_dup(current) : nullptr;
}

bool TlsConnection::send(std::string_view raw) {
  // A short or failed write counts as failure.
  return established_ &&
         SSL_write(ssl_, raw.data(), static_cast<int>(raw.size())) == static_cast<int>(raw.size());
}

// The timeout applies to each SSL_read, not to the whole call; a timeout, close or error returns
// nothing and keeps any partial reply in buffer_.
std::optional<HttpReply> TlsConnection::receive(int timeoutMs) {
  setTimeout(fd_, SO_RCVTIMEO, timeoutMs);
  for (;;) {
    // Tried before reading, so a second pipelined reply already received comes back without
    // waiting.
    if (auto reply = takeReply(buffer_)) {
      return reply;
    }
    char chunk[16384];
    const int n = established_ ? SSL_read(ssl_, chunk, sizeof chunk) : 0;
    if (n <= 0) {
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Data that arrives is thrown away and reading goes on until an end, a timeout or the deadline; a
// failed handshake reads the bare socket instead.
bool TlsConnection::closedByPeer(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  setTimeout(fd_, SO_RCVTIMEO, timeoutMs);
  for (;;) {
    char chunk[4096];
    int n = 0;
    if (ssl_ != nullptr && established_) {
      n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) {
        // close_notify, a socket end or reset, and a protocol error all count as closed; EAGAIN or
        // EWOULDBLOCK after SSL_ERROR_SYSCALL is the receive timeout.
        const int error = SSL_get_error(ssl_, n);
        // A read that timed out is no end.
        return error == SSL_ERROR_ZERO_RETURN ||
               (error == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK) ||
               error == SSL_ERROR_SSL;
      }
    } else {
      n = static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
      // recv returning 0 is an orderly close; an interrupted read is treated like a timeout.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return true;
      }
      if (n < 0) {
        return false;
      }
    }
    // Checked only after a read that returned data, so a host sending steadily keeps the loop
    // going until the deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
}

std::optional<HttpReply> tlsRequest(std::uint16_t port, std::string_view method,
                                    std::string_view target, std::string_view headers) {
  TlsConnection connection(port);
  // Only one blank line is appended, so every line in headers must end with \r\n.
  if (!connection.send(std::string(method) + " " + std::string(target) +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) + "\r\n")) {
    return std::nullopt;
  }
  return connection.receive();
}

void makeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key,
                     const std::string& commonName, bool withIntermediate) {
  // A P-256 key without a passphrase (-nodes) and certificates valid for two days.
  const std::string leafKey = key.string();
  const std::string request =
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
      " -nodes -subj '/CN=" +
      commonName + "' -keyout '" + leafKey + "'";
  const std::string quiet = " 2>/dev/null";
  std::string command;
  if (!withIntermediate) {
    command = request + " -x509 -days 2 -addext subjectAltName=IP:127.0.0.1 -out '" +
              cert.string() + "'" + quiet;
  } else {
    // The chain path makes a self-signed "test authority" (files .ca and .ca.key), signs a request
    // (.csr) from the leaf key with it into .leaf, and writes leaf then authority into cert; this
    // leaf gets no alternative name.
    const std::string ca = cert.string() + ".ca";
    command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=test authority' -keyout '" +
        ca + ".key' -out '" + ca + "'" + quiet + " && " + request + " -out '" + cert.string() +
        ".csr'" + quiet + " && openssl x509 -req -days 2 -in '" + cert.string() + ".csr' -CA '" +
        ca + "' -CAkey '" + ca + ".key' -CAcreateserial -out '" + cert.string() + ".leaf'" + quiet +
        " && cat '" + cert.string() + ".leaf' '" + ca + "' > '" + cert.string() + "'";
  }
  // && stops at the first failing step, and each step's standard error is discarded, so the
  // exception carries the command instead.
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("openssl could not make a certificate: " + command);
  }
  ::chmod(key.c_str(), 0600);
}

}  // namespace hosttest
