#include "results_server/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "results_server/frame.h"
#include "results_server/request_dispatch.h"

namespace results_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// The kernel caps this at net.core.somaxconn; a burst of connections waits here rather than
// being refused.
constexpr int kListenBacklog = 4096;
// How long a connection may go on sending after its reply, read away so that unread input does
// not reset the connection and lose the reply on its way.
constexpr auto kDrainTime = std::chrono::seconds(1);
// Pause of accepting when descriptors or memory ran out, so that a full table does not spin.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

int OpenListener(const std::string& bindAddress, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("bind address " + bindAddress + " is not an IPv4 address");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot open a socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on " + bindAddress + " port " + std::to_string(port) +
                             ": " + reason);
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

bool OutOfResources(const error_code& error) {
  return error == asio::error::no_descriptors || error.value() == ENFILE ||
         error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

}  // namespace

// One I/O thread with its own event loop, its own copies of the listening sockets and its own
// request handler. Every connection it accepts stays with it. Everything below runs on its
// thread, except what the pools' threads hand back through post().
class TcpListener::Loop {
 public:
  class Connection;

  // Takes over the listening sockets, also when it fails.
  Loop(const std::vector<int>& fds, const ConnectionLimits& limits) : limits_(limits) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      acceptors_.emplace_back(io_);
      error_code error;
      acceptors_.back().assign(tcp::v4(), fds[i], error);
      if (error) {
        for (std::size_t j = i; j < fds.size(); ++j)
          ::close(fds[j]);
        throw std::runtime_error("cannot use a listening socket: " + error.message());
      }
      backoffs_.emplace_back(io_);
    }
  }

  void start(std::unique_ptr<OwnRequestHandler> handler, AnsweringPools pools) {
    handler_ = std::move(handler);
    pools_.emplace(pools);
    for (std::size_t i = 0; i < acceptors_.size(); ++i)
      accept(i);
    thread_ = std::thread([this] {
      while (true) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A handler failed; the other connections go on being served.
        }
      }
    });
  }

  void stopAccepting() {
    if (!thread_.joinable()) {
      closeAcceptors();
      return;
    }
    std::promise<void> done;
    asio::post(io_, [this, &done] {
      closeAcceptors();
      dropUnfinishedRequests();
      done.set_value();
    });
    done.get_future().wait();
  }

  void stop() {
    stopAccepting();
    work_.reset();
    if (thread_.joinable())
      thread_.join();
  }

  const ConnectionLimits& limits() const { return limits_; }
  RequestHandler& handler() { return handler_->handler(); }
  AnsweringPools pools() { return *pools_; }
  asio::io_context& io() { return io_; }
  // One read buffer for every connection: reads are done one at a time on this thread, and a
  // waiting connection holds no buffer at all.
  std::array<char, 16384>& readBuffer() { return readBuffer_; }
  void forget(const std::shared_ptr<Connection>& connection) { open_.erase(connection); }

 private:
  void accept(std::size_t index) {
    acceptors_[index].async_accept([this, index](const error_code& error, tcp::socket socket) {
      if (!accepting_ || error == asio::error::operation_aborted)
        return;
      if (error) {
        if (!OutOfResources(error)) {
          accept(index);  // the peer went away before it was accepted
          return;
        }
        backoffs_[index].expires_after(kAcceptBackoff);
        backoffs_[index].async_wait([this, index](const error_code& waited) {
          if (!waited && accepting_)
            accept(index);
        });
        return;
      }
      startConnection(std::move(socket));
      accept(index);
    });
  }

  void startConnection(tcp::socket socket);
  void dropUnfinishedRequests();

  void closeAcceptors() {
    accepting_ = false;
    error_code ignored;
    for (tcp::acceptor& acceptor : acceptors_)
      acceptor.close(ignored);
    for (asio::steady_timer& timer : backoffs_)
      timer.cancel();
  }

  const ConnectionLimits limits_;
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{
      asio::make_work_guard(io_)};
  std::vector<tcp::acceptor> acceptors_;
  std::vector<asio::steady_timer> backoffs_;
  std::unique_ptr<OwnRequestHandler> handler_;
  std::optional<AnsweringPools> pools_;
  bool accepting_ = true;
  std::unordered_set<std::shared_ptr<Connection>> open_;
  std::array<char, 16384> readBuffer_{};
  std::thread thread_;
};

// One connection: its request read as it comes, the frame answered (here, or by a pool's
// thread), the reply written, the connection closed. A single timer holds the deadline of the
// phase it is in.
class TcpListener::Loop::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Loop& loop)
      : loop_(loop), socket_(std::move(socket)), timer_(loop.io()) {}

  void start() {
    error_code ignored;
    socket_.non_blocking(true, ignored);
    requestDeadline_ = Clock::now() + std::chrono::milliseconds(loop_.limits().requestTimeoutMs);
    armReadDeadline();
    waitForRequestBytes();
  }

  bool receiving() const { return phase_ == Phase::Receiving; }

  void close() {
    if (phase_ == Phase::Closed)
      return;
    phase_ = Phase::Closed;
    error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
    loop_.forget(shared_from_this());
  }

 private:
  enum class Phase { Receiving, Answering, Writing, Draining, Closed };

  // The earlier of the whole-request deadline and the end of the allowed silence.
  void armReadDeadline() {
    const Clock::time_point silenceEnd =
        Clock::now() + std::chrono::milliseconds(loop_.limits().silenceTimeoutMs);
    armTimer(std::min(requestDeadline_, silenceEnd));
  }

  void armTimer(Clock::time_point deadline) {
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this(), phase = phase_](const error_code& error) {
      // A timer re-armed or cancelled completes with an error; only a real expiry in the phase
      // it was set for ends the connection.
      if (!error && self->phase_ == phase)
        self->close();
    });
  }

  void waitForRequestBytes() {
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this()](const error_code& error) {
                         if (self->phase_ != Phase::Receiving)
                           return;
                         if (error)
                           self->close();
                         else
                           self->readRequestBytes();
                       });
  }

  void readRequestBytes() {
    auto& buffer = loop_.readBuffer();
    while (true) {
      error_code error;
      const std::size_t n = socket_.read_some(asio::buffer(buffer), error);
      if (error == asio::error::would_block || error == asio::error::try_again)
        break;
      if (error || n == 0) {
        close();  // closed before ETX: nobody is left to answer
        return;
      }
      const std::size_t searchFrom = received_.size();
      received_.append(buffer.data(), n);
      const std::size_t etx = received_.find(talvenorchat::kETX, searchFrom);
      if (etx != std::string::npos) {
        received_.resize(etx + 1);
        answer();
        return;
      }
      if (received_.size() > kMaxFrameBytes) {
        answer();  // refused as too long, without reading it to its end
        return;
      }
    }
    armReadDeadline();
    waitForRequestBytes();
  }

  void answer() {
    phase_ = Phase::Answering;
    timer_.cancel();
    const std::string frame = std::move(received_);
    received_ = std::string();
    const asio::io_context::executor_type executor = loop_.io().get_executor();
    std::optional<std::string> reply = AnswerOrQueue(
        frame, loop_.handler(), loop_.pools(),
        [self = shared_from_this(), executor](std::string reply) mutable {
          // The connection moves back to its I/O thread whole, so that it is never released
          // (and its socket never closed) on a pool's thread.
          asio::post(executor, [self = std::move(self), reply = std::move(reply)]() mutable {
            self->write(std::move(reply));
          });
        });
    if (reply)
      write(std::move(*reply));
  }

  void write(std::string reply) {
    if (phase_ != Phase::Answering)
      return;
    phase_ = Phase::Writing;
    reply_ = std::move(reply);
    armTimer(Clock::now() + std::chrono::milliseconds(loop_.limits().silenceTimeoutMs));
    asio::async_write(socket_, asio::buffer(reply_),
                      [self = shared_from_this()](const error_code& error, std::size_t) {
                        if (self->phase_ != Phase::Writing)
                          return;
                        if (error) {
                          self->close();
                          return;
                        }
                        self->drain();
                      });
  }

  // Ends the sending side and reads away what the peer still sends, for a short while.
  void drain() {
    phase_ = Phase::Draining;
    reply_.clear();
    reply_.shrink_to_fit();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    armTimer(Clock::now() + kDrainTime);
    waitForDrainBytes();
  }

  void waitForDrainBytes() {
    socket_.async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](const error_code& error) {
          if (self->phase_ != Phase::Draining)
            return;
          if (error) {
            self->close();
            return;
          }
          auto& buffer = self->loop_.readBuffer();
          while (true) {
            error_code readError;
            const std::size_t n = self->socket_.read_some(asio::buffer(buffer), readError);
            if (readError == asio::error::would_block || readError == asio::error::try_again)
              break;
            if (readError || n == 0) {
              self->close();
              return;
            }
          }
          self->waitForDrainBytes();
        });
  }

  Loop& loop_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Phase phase_ = Phase::Receiving;
  Clock::time_point requestDeadline_;
  std::string received_;
  std::string reply_;
};

void TcpListener::Loop::startConnection(tcp::socket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket), *this);
  open_.insert(connection);
  connection->start();
}

void TcpListener::Loop::dropUnfinishedRequests() {
  std::vector<std::shared_ptr<Connection>> receiving;
  for (const auto& connection : open_) {
    if (connection->receiving())
      receiving.push_back(connection);
  }
  for (const auto& connection : receiving)
    connection->close();
}

TcpListener::TcpListener(const std::string& bindAddress, const std::vector<int>& ports,
                         const ConnectionLimits& limits, int threads) {
  std::vector<int> fds;
  try {
    for (int port : ports)
      fds.push_back(OpenListener(bindAddress, port));
  } catch (...) {
    for (int fd : fds)
      ::close(fd);
    throw;
  }
  for (int fd : fds)
    ports_.push_back(PortOf(fd));
  // Every thread waits on its own copies of the same listening sockets, so that a new connection
  // goes to a thread that is free to take it.
  try {
    for (int i = 0; i < std::max(1, threads); ++i) {
      std::vector<int> copies;
      for (int fd : fds) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
          const std::string reason = std::strerror(errno);
          for (int c : copies)
            ::close(c);
          throw std::runtime_error("cannot share a listening socket between threads: " + reason);
        }
        copies.push_back(copy);
      }
      loops_.push_back(std::make_unique<Loop>(copies, limits));
    }
  } catch (...) {
    for (int fd : fds)
      ::close(fd);
    throw;
  }
  for (int fd : fds)
    ::close(fd);
}

TcpListener::~TcpListener() {
  stop();
}

std::vector<int> TcpListener::boundPorts() const {
  return ports_;
}

void TcpListener::start(const HandlerFactory& makeHandler, AnsweringPools pools) {
  std::vector<std::unique_ptr<OwnRequestHandler>> handlers;
  for (std::size_t i = 0; i < loops_.size(); ++i)
    handlers.push_back(makeHandler());
  for (std::size_t i = 0; i < loops_.size(); ++i)
    loops_[i]->start(std::move(handlers[i]), pools);
}

void TcpListener::stopAccepting() {
  for (auto& loop : loops_)
    loop->stopAccepting();
}

void TcpListener::stop() {
  // No thread takes a new connection while another one is finishing.
  stopAccepting();
  for (auto& loop : loops_)
    loop->stop();
}

}  // namespace results_server
