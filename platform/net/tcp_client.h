// A blocking TCP client with the operations the results-server exchange relies on: a host (a
// dotted IPv4 address or a name) and a port, connect with a time limit, write all bytes, wait
// until a byte can be read, read one byte from an internal buffer (one system call per chunk,
// not per byte), the check for a connection closed by the peer, and disconnect.
//
// One client is used by one thread at a time. Failures of connect, write and read raise
// net::ESocketError; the other operations never raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace net {

// A socket operation that failed (refused connection, unknown host, broken connection).
class ESocketError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  const char* className() const noexcept override { return "ESocketError"; }
};

class TcpClient {
 public:
  // Unreachable hosts are given up after this long (the Windows stack gives up after ~21 s).
  static constexpr int kDefaultConnectTimeoutMs = 20000;

  TcpClient() = default;
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Dotted IPv4 text or a host name, resolved (IPv4 only) at connect.
  void setHost(std::string host) { host_ = std::move(host); }
  const std::string& host() const { return host_; }
  // Only the low 16 bits are used, as the socket layer does.
  void setPort(int port) { port_ = port; }
  int port() const { return port_; }

  // Closes any previous connection, then connects. Raises ESocketError on failure (unknown
  // host, refused, timed out). Afterwards connected() is true and the buffer is empty.
  void connect(int timeoutMs = kDefaultConnectTimeoutMs);

  // True from a successful connect until disconnect, or until a write failed or the check for
  // a closed connection found it closed.
  bool connected() const { return fd_ >= 0; }

  // Sends every byte (partial sends are continued); never raises SIGPIPE. Raises ESocketError
  // when not connected or when sending fails; a failed send closes the connection.
  void write(std::string_view bytes);

  // True at once when the buffer holds a byte; otherwise waits up to `milliseconds` for data and
  // buffers what arrived. False when nothing came in time, when the peer closed the connection
  // (remembered for checkForDisconnect) or when not connected.
  bool waitReadable(int milliseconds);

  // The next byte; waits for one when the buffer is empty. Raises ESocketError when the peer
  // closed the connection or reading failed before a byte came.
  std::uint8_t readByte();

  // Takes the next byte when the buffer holds one, without any system call or wait; false when
  // the buffer is empty (then waitReadable or readByte go to the socket).
  bool takeBuffered(std::uint8_t& byte) {
    if (bufferStart_ == bufferEnd_)
      return false;
    byte = buffer_[bufferStart_++];
    return true;
  }

  // True when the peer has closed the connection (or it broke) and no buffered byte is left;
  // the connection is then closed and connected() answers false. Looks at the socket without
  // waiting when nothing is known yet.
  bool checkForDisconnect();

  // Closes the connection and drops the buffer; harmless when not connected.
  void disconnect();

 private:
  // One receive into the empty buffer: waits up to `milliseconds` (negative: without limit).
  // Answers the bytes received; 0 for nothing in time; -1 when the peer closed or it failed.
  long fill(int milliseconds);

  static constexpr std::size_t kChunk = 4096;

  std::string host_;
  int port_ = 0;
  int fd_ = -1;
  bool peerGone_ = false;
  unsigned char buffer_[kChunk];
  std::size_t bufferStart_ = 0;
  std::size_t bufferEnd_ = 0;
};

}  // namespace net

// The name the gateway's work slots know the client by.
using TWinshoeClient = net::TcpClient;
