#include "host/server.h"

#include <sys/resource.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "host/connection_limits.h"
#include "host/connection_shedding.h"
#include "host/http_session.h"
#include "host/server_context.h"
#include "host/tls_context.h"

namespace host {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{100};
// How long accepting waits while connections beyond the limit are still closing.
constexpr std::chrono::milliseconds kRoomWait{2};
// How often a shutdown looks whether every connection has been answered and closed.
constexpr std::chrono::milliseconds kDrainCheck{20};

// The soft limit of open descriptors (raised to the hard one before the server starts).
std::size_t descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return 1024 * 1024;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

// A listening socket watched by one network thread: the connections it accepts, the pause
// after it ran out of descriptors, and the address of the connection being accepted.
struct Listener {
  explicit Listener(net::io_context& context) : loop(context), acceptor(context), pause(context) {}
  void close() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
  }
  net::io_context& loop;
  tcp::acceptor acceptor;
  net::steady_timer pause;
  tcp::endpoint peer;
};

struct Server::Impl {
  explicit Impl(HostOptions opts)
      : options(std::move(opts)),
        ioThreadCount(options.ioThreads != 0 ? options.ioThreads
                                             : std::max(1u, std::thread::hardware_concurrency())),
        log(options.accessLog),
        bodies(options.bodyMemory),
        connections(options.maxConnectionsPerAddress, connectionsForDescriptors(descriptorLimit())),
        workers(options.workers),
        context{options,     RouteTable{options.siteFolder, options.scripts, options.aliases},
                staticFiles, extensions,
                log,         workers,
                bodies,      &draining} {
    for (unsigned i = 0; i < ioThreadCount; ++i) {
      // Each network thread runs its own event loop, so a connection never needs a lock.
      contexts.push_back(std::make_unique<net::io_context>(1));
      guards.emplace_back(contexts.back()->get_executor());
    }
    // Every network thread accepts connections itself and serves the ones it accepted, so a
    // new connection wakes one thread, not an accepting one and then another.
    for (auto& loop : contexts) {
      listeners.push_back(std::make_unique<Listener>(*loop));
    }
    signals.emplace(*contexts.front(), SIGINT, SIGTERM);
    flushTimer.emplace(*contexts.front());
    drainTimer.emplace(*contexts.front());
    if (!options.tlsCertificate.empty()) {
      tls = std::make_unique<TlsContext>(options.tlsCertificate, options.tlsKey);
      reloadSignal.emplace(*contexts.front(), SIGHUP);
      if (options.httpRedirectPort != 0) {
        redirect = std::make_unique<Listener>(*contexts.front());
      }
    }
  }

  // SIGHUP loads the certificate and key again; connections already open keep their own.
  void reloadOnSignal() {
    reloadSignal->async_wait([this](boost::system::error_code ec, int) {
      if (ec) {
        return;
      }
      if (const std::string error = tls->load(); !error.empty()) {
        std::cerr << "isapi-host: SIGHUP: " << error
                  << "; still serving the certificate and key loaded before\n";
      } else {
        std::cerr << "isapi-host: reloaded the certificate " << tls->certificateFile()
                  << " and its key\n";
      }
      reloadOnSignal();
    });
  }

  void acceptAll() {
    for (auto& listener : listeners) {
      accept(*listener, false);
    }
    if (redirect) {
      accept(*redirect, true);
    }
  }

  // redirect: the plain port of an https host, whose connections only send clients to https.
  // The network threads take turns with them; every other listener serves its own thread.
  void accept(Listener& listener, bool toRedirect) {
    auto& target = toRedirect ? *contexts[nextRedirectContext++ % contexts.size()] : listener.loop;
    listener.acceptor.async_accept(
        target, listener.peer,
        [this, &listener, toRedirect](boost::system::error_code ec, tcp::socket socket) {
          if (ec == net::error::operation_aborted || !listener.acceptor.is_open()) {
            return;
          }
          if (!ec) {
            outOfResources.store(false, std::memory_order_relaxed);
            admit(std::move(socket), listener.peer.address(), toRedirect);
            if (connections.open() > connections.total() + contexts.size()) {
              // The connections beyond the limit are still closing on their threads: a burst
              // accepted meanwhile would take the descriptors kept for files and sockets.
              return acceptAfter(listener, toRedirect, kRoomWait);
            }
          } else if (isResourceShortage(ec)) {
            // Each listener that meets the shortage asks for one closing: the threads meet it
            // together, so together they ask about one a thread, as often as they try again.
            makeRoom(1);
            // The waiting connection stays in the backlog, so accepting again at once fails
            // again at once: pause, keep serving the connections already held, then try again.
            if (!outOfResources.exchange(true)) {
              std::cerr << "isapi-host: cannot accept connections (" << ec.message()
                        << "); trying again every " << kAcceptPause.count() << " ms\n";
            }
            return acceptAfter(listener, toRedirect, kAcceptPause);
          }
          accept(listener, toRedirect);
        });
  }

  void acceptAfter(Listener& listener, bool toRedirect, std::chrono::milliseconds pause) {
    listener.pause.expires_after(pause);
    listener.pause.async_wait([this, &listener, toRedirect](boost::system::error_code waitError) {
      if (!waitError) {
        accept(listener, toRedirect);
      }
    });
  }

  // A new connection: refused at once when its address holds its limit (a trusted proxy's
  // connections have none: they carry many clients' requests); when the host holds as many
  // connections as its descriptors allow, the ones that made the least progress make room for
  // it, as many as it needs.
  void admit(tcp::socket socket, const net::ip::address& remote, bool toRedirect) {
    auto slot = options.trustedProxies.contains(remote) ? connections.admitProxy()
                                                        : connections.admit(remote);
    if (!slot) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    if (toRedirect) {
      startRedirectSession(std::move(socket), context, std::move(slot), httpsPort);
    } else if (tls) {
      startTlsSession(std::move(socket), context, std::move(slot), tls->current());
    } else {
      startSession(std::move(socket), context, std::move(slot));
    }
    if (const std::size_t needed = connections.claimRoomStillNeeded(); needed > 0) {
      closeForRoom(needed);
    }
  }

  // Has `count` connections closed in all, those that made the least progress first (see
  // Stage below).
  void makeRoom(std::size_t count) {
    connections.roomAsked(count);
    closeForRoom(count);
  }

  // Closes `count` connections already counted as asked for.
  void closeForRoom(std::size_t count) { closeOldest(count, Stage::kStaleIdle, fresh()); }

  // The stages of making room: idle connections that have waited a moment at least, requests
  // that lag, idle connections however young. In each, the connection that has been waiting
  // longest closes first, whichever thread holds it.
  enum class Stage { kStaleIdle, kLagging, kYoungIdle };

  std::vector<bool> fresh() const { return std::vector<bool>(contexts.size(), false); }

  // exhausted: threads found to hold no connection of the stage that can close (their oldest
  // idle one has a request arriving, or none of their requests lags), skipped from then on.
  void closeOldest(std::size_t count, Stage stage, std::vector<bool> exhausted) {
    const auto now = SheddableConnection::Clock::now();
    const auto since = stage == Stage::kStaleIdle ? now - kMinimumIdleAge : now;
    const auto where = ages.longestWaiting(
        stage == Stage::kLagging ? Waiting::kReceiving : Waiting::kIdle, since, exhausted);
    if (!where) {
      switch (stage) {
        case Stage::kStaleIdle:
          return closeOldest(count, Stage::kLagging, fresh());
        case Stage::kLagging:
          // Connections opened or kept alive a moment ago that have sent nothing yet: when
          // clients reopen their connections as fast as they are closed, these are all there
          // is to close, and without closing them the descriptors kept for files and sockets
          // would run out.
          return closeOldest(count, Stage::kYoungIdle, fresh());
        case Stage::kYoungIdle:
          return connections.roomNotMade(count);
      }
    }
    net::post(*contexts[*where], [this, count, stage, since, exhausted = std::move(exhausted),
                                  loop = *where]() mutable {
      const bool closed = stage == Stage::kLagging ? closeOldestLagging() : closeOldestIdle(since);
      if (!closed) {
        exhausted[loop] = true;
      }
      if (const std::size_t left = count - (closed ? 1 : 0); left > 0) {
        closeOldest(left, stage, std::move(exhausted));
      }
    });
  }

  static bool isResourceShortage(boost::system::error_code ec) {
    return ec == net::error::no_descriptors ||
           ec == boost::system::errc::too_many_files_open_in_system ||
           ec == net::error::no_buffer_space || ec == net::error::no_memory;
  }

  // Runs network thread `index`'s loop. Whatever exception escapes a connection's step (an
  // allocation failing deep inside a read, say) ends that connection only: its handlers are
  // gone with the unwinding, and the loop goes on serving all the others.
  void runLoop(std::size_t index) {
    ages.attachThisThread(index);
    net::io_context& loop = *contexts[index];
    for (;;) {
      try {
        loop.run();
        // Connections still held are destroyed with the server, after the loop: no thread
        // publishes their ages any more.
        ConnectionAges::detachThisThread();
        return;
      } catch (const std::exception& e) {
        std::cerr << "isapi-host: a connection failed: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "isapi-host: a connection failed\n";
      }
    }
  }

  void flushLogEverySecond() {
    flushTimer->expires_after(std::chrono::seconds(1));
    flushTimer->async_wait([this](boost::system::error_code ec) {
      log.flush();
      if (!ec) {
        flushLogEverySecond();
      }
    });
  }

  // No new connections; connections without a request in progress close at once, the others
  // once their answer is sent; the loops stop when all are closed or the drain time is over.
  void stop() {
    net::post(*contexts.front(), [this] {
      if (draining.exchange(true)) {
        return;
      }
      boost::system::error_code ignored;
      if (redirect) {
        redirect->close();
      }
      // A second SIGINT/SIGTERM now ends the process at once, should an extension never return.
      signals->clear(ignored);
      // Each listener is closed on its own thread, which alone touches it.
      for (std::size_t i = 0; i < contexts.size(); ++i) {
        net::post(*contexts[i], [this, i] {
          listeners[i]->close();
          stopWaitingIdle();
        });
      }
      drainUntil =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(options.drainTimeoutMs);
      waitForConnectionsToClose();
    });
  }

  void waitForConnectionsToClose() {
    if (connections.open() == 0 || std::chrono::steady_clock::now() >= drainUntil) {
      if (connections.open() != 0) {
        std::cerr << "isapi-host: " << connections.open()
                  << " connections still open after the drain time; closing them\n";
      }
      flushTimer->cancel();
      for (auto& c : contexts) {
        c->stop();
      }
      return;
    }
    drainTimer->expires_after(kDrainCheck);
    drainTimer->async_wait([this](boost::system::error_code) { waitForConnectionsToClose(); });
  }

  HostOptions options;
  unsigned ioThreadCount;
  AccessLog log;
  StaticFiles staticFiles;
  ExtensionRegistry extensions;
  // Outlives every connection and job, which give their bodies' bytes back when they end.
  BodyBudget bodies;
  // Outlives every connection, which gives its slot back when it ends.
  ConnectionLimits connections;
  std::atomic<bool> draining{false};
  std::chrono::steady_clock::time_point drainUntil;
  // Declared before the loops, whose connections publish into it until they are destroyed.
  ConnectionAges ages{ioThreadCount};
  // Declared before the worker pool so that it outlives the jobs queued on it: a job holds its
  // connection, and a connection's socket belongs to one of these loops.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<WorkGuard> guards;
  ExtensionWorkers workers;
  ServerContext context;
  // One a network thread, each listening on the same port.
  std::vector<std::unique_ptr<Listener>> listeners;
  std::optional<net::signal_set> signals;
  std::optional<net::steady_timer> flushTimer;
  std::optional<net::steady_timer> drainTimer;
  // https: the certificate and key, SIGHUP that reloads them, and the optional plain port.
  std::unique_ptr<TlsContext> tls;
  std::optional<net::signal_set> reloadSignal;
  std::unique_ptr<Listener> redirect;
  std::uint16_t httpsPort = 0;  // where the plain port sends clients
  std::atomic<bool> outOfResources{false};
  std::size_t nextRedirectContext = 0;  // touched on the first network thread only
};

Server::Server(HostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

namespace {

// Opens, binds and listens; an error text naming the address, empty on success.
// SO_REUSEPORT: several sockets listen on one port, and the system gives each new connection
// to one of them.
using SharedPort = net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// Opens, binds and listens; an error text naming the address, empty on success. shared: the
// port is shared with the other network threads' sockets.
std::string listenOn(tcp::acceptor& acceptor, const net::ip::address& address,
                     const std::string& addressText, std::uint16_t port, bool shared = false) {
  const tcp::endpoint endpoint(address, port);
  const std::string where = addressText + ":" + std::to_string(port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
  }
  if (!ec && shared) {
    acceptor.set_option(SharedPort(true), ec);
  }
  if (!ec) {
    acceptor.bind(endpoint, ec);
  }
  if (!ec) {
    acceptor.listen(net::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    if (ec == net::error::address_in_use) {
      return "cannot listen on " + where + ": the port is already in use";
    }
    return "cannot listen on " + where + ": " + ec.message();
  }
  return {};
}

}  // namespace

std::string Server::listen() {
  const auto& options = impl_->options;
  if (!impl_->log.ok()) {
    return "cannot open the access log " + options.accessLog;
  }
  boost::system::error_code ec;
  const auto address = net::ip::make_address(options.listenAddress, ec);
  if (ec) {
    return "not an IP address: " + options.listenAddress;
  }
  if (impl_->tls) {
    if (std::string error = impl_->tls->load(); !error.empty()) {
      return error;
    }
  }
  // Each network thread listens on a socket of its own, all on one port: the system hands each
  // new connection to one of them, so it wakes one thread only. A named port is first bound
  // once without sharing, so that a port another program (or another host) holds is refused
  // rather than shared with it.
  std::uint16_t listenPort = options.port;
  if (listenPort != 0) {
    tcp::acceptor probe(*impl_->contexts.front());
    if (std::string error = listenOn(probe, address, options.listenAddress, listenPort);
        !error.empty()) {
      return error;
    }
  }
  for (auto& listener : impl_->listeners) {
    if (std::string error =
            listenOn(listener->acceptor, address, options.listenAddress, listenPort, true);
        !error.empty()) {
      return error;
    }
    listenPort = listener->acceptor.local_endpoint(ec).port();
  }
  impl_->httpsPort = port();
  if (impl_->redirect) {
    return listenOn(impl_->redirect->acceptor, address, options.listenAddress,
                    options.httpRedirectPort);
  }
  return {};
}

std::uint16_t Server::port() const {
  boost::system::error_code ec;
  const auto endpoint = impl_->listeners.front()->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Server::run() {
  Impl& impl = *impl_;
  impl.signals->async_wait([&impl](boost::system::error_code ec, int) {
    if (!ec) {
      impl.stop();
    }
  });
  impl.acceptAll();
  if (impl.tls) {
    impl.reloadOnSignal();
  }
  impl.flushLogEverySecond();

  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl.contexts.size(); ++i) {
    threads.emplace_back([&impl, i] { impl.runLoop(i); });
  }
  impl.runLoop(0);
  for (auto& t : threads) {
    t.join();
  }
  if (const std::size_t stuck = impl.workers.running(); stuck > 0) {
    // A call still running after the drain time may never return, and a thread running it
    // cannot be ended: the process ends without it. Its library is not told to terminate
    // (it is still in use); the access log and the error output are written out first.
    std::cerr << "isapi-host: abandoning " << stuck << " extension call" << (stuck == 1 ? "" : "s")
              << " still running after the drain time; exiting without waiting for "
              << (stuck == 1 ? "it" : "them") << '\n';
    impl.log.flush();
    std::cout << "isapi-host stopped" << std::endl;
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(0);
  }
  // Extension calls already running finish; queued ones are dropped with their connections.
  impl.workers.stopAndJoin();
  impl.extensions.unloadAll();
  impl.log.flush();
}

void Server::stop() {
  impl_->stop();
}

}  // namespace host
