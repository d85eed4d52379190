#include "host/server.h"

#include <sys/resource.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "host/connection_limits.h"
#include "host/connection_shedding.h"
#include "host/connection_spread.h"
#include "host/http_session.h"
#include "host/server_context.h"
#include "host/tls_context.h"

namespace host {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

// How long accepting pauses when the process is out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{100};
// How long accepting waits at most while connections beyond the limit are still closing; it
// goes on as soon as they have closed.
constexpr std::chrono::milliseconds kRoomWait{100};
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

// A listening socket of the accepting thread: the pause after it ran out of descriptors, and
// the address of the connection being accepted.
struct Listener {
  explicit Listener(net::io_context& context) : acceptor(context), pause(context) {}
  void close() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
  }
  tcp::acceptor acceptor;
  net::steady_timer pause;
  tcp::endpoint peer;
  bool waiting = false;         // for a connection or for the pause to end
  bool waitingForRoom = false;  // the pause ends early once room is made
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
    // Accepting waits while connections beyond the limit are still closing on their threads,
    // and goes on as soon as they are gone.
    connections.whenRoom(contexts.size(), [this] {
      net::post(acceptLoop, [this] {
        for (Listener* listening : {&listener, redirect.get()}) {
          if (listening != nullptr && std::exchange(listening->waitingForRoom, false)) {
            listening->pause.cancel();
          }
        }
      });
    });
    signals.emplace(*contexts.front(), SIGINT, SIGTERM);
    flushTimer.emplace(*contexts.front());
    drainTimer.emplace(*contexts.front());
    if (!options.tlsCertificate.empty()) {
      tls = std::make_unique<TlsContext>(options.tlsCertificate, options.tlsKey);
      reloadSignal.emplace(*contexts.front(), SIGHUP);
      if (options.httpRedirectPort != 0) {
        redirect = std::make_unique<Listener>(acceptLoop);
      }
    }
  }

  // The connections still held are destroyed after the accepting loop: from here on, their
  // closing tells nobody that room was made.
  ~Impl() { connections.whenRoom(0, {}); }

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
    accept(listener, false);
    if (redirect) {
      accept(*redirect, true);
    }
  }

  // On the accepting thread, which does nothing else: a new connection goes to the network
  // thread serving fewest connections, and is set up and served there, so TLS set-up never
  // holds up accepting and no connection waits behind a busy thread while another idles.
  // redirect: the plain port of an https host, whose connections only send clients to https.
  void accept(Listener& listening, bool toRedirect) {
    const std::size_t thread = spread.fewest();
    listening.acceptor.async_accept(
        *contexts[thread], listening.peer,
        [this, &listening, toRedirect, thread](boost::system::error_code ec, tcp::socket socket) {
          listening.waiting = false;
          if (ec == net::error::operation_aborted || !listening.acceptor.is_open()) {
            return;
          }
          if (!ec) {
            outOfResources = false;
            try {
              admit(std::move(socket), listening.peer.address(), toRedirect, thread);
            } catch (const std::exception& e) {
              // Out of memory, say: this connection closes, accepting goes on.
              std::cerr << "isapi-host: a connection could not be set up: " << e.what() << '\n';
            }
            if (connections.awaitRoom()) {
              // The connections beyond the limit are still closing on their threads: a burst
              // accepted meanwhile would take the descriptors kept for files and sockets.
              listening.waitingForRoom = true;
              return acceptAfter(listening, toRedirect, kRoomWait);
            }
          } else if (isResourceShortage(ec)) {
            // As many closings as there are network threads, each pause: room for the
            // connections waiting in the backlog without closing more than a few at a time.
            makeRoom(contexts.size());
            // The waiting connection stays in the backlog, so accepting again at once fails
            // again at once: pause, keep serving the connections already held, then try again.
            if (!std::exchange(outOfResources, true)) {
              std::cerr << "isapi-host: cannot accept connections (" << ec.message()
                        << "); trying again every " << kAcceptPause.count() << " ms\n";
            }
            return acceptAfter(listening, toRedirect, kAcceptPause);
          }
          accept(listening, toRedirect);
        });
    listening.waiting = true;
  }

  void acceptAfter(Listener& listening, bool toRedirect, std::chrono::milliseconds pause) {
    listening.pause.expires_after(pause);
    listening.pause.async_wait([this, &listening, toRedirect](boost::system::error_code) {
      // Ended by its time, or early because room was made; a listener closed on shutdown
      // accepts no more.
      listening.waiting = false;
      listening.waitingForRoom = false;
      if (listening.acceptor.is_open()) {
        accept(listening, toRedirect);
      }
    });
    listening.waiting = true;
  }

  // A new connection: refused at once when its address holds its limit (a trusted proxy's
  // connections have none: they carry many clients' requests); when the host holds as many
  // connections as its descriptors allow, the ones that made the least progress make room for
  // it, as many as it needs.
  void admit(tcp::socket socket, const net::ip::address& remote, bool toRedirect,
             std::size_t thread) {
    auto slot = options.trustedProxies.contains(remote) ? connections.admitProxy()
                                                        : connections.admit(remote);
    if (!slot) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    spread.serve(slot, thread);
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

  // Runs the accepting thread's loop. An exception escaping a step (an allocation failing while
  // a listener is set to wait again, say) leaves that listener waiting for nothing: it is set
  // to wait again, and accepting goes on.
  void runAcceptLoop() {
    for (;;) {
      try {
        acceptLoop.run();
        return;
      } catch (const std::exception& e) {
        std::cerr << "isapi-host: accepting connections failed: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "isapi-host: accepting connections failed\n";
      }
      for (Listener* listening : {&listener, redirect.get()}) {
        if (listening != nullptr && !listening->waiting && listening->acceptor.is_open()) {
          accept(*listening, listening == redirect.get());
        }
      }
    }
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
      // A second SIGINT/SIGTERM now ends the process at once, should an extension never return.
      signals->clear(ignored);
      // The listeners are closed on the accepting thread, which alone touches them.
      net::post(acceptLoop, [this] {
        listener.close();
        if (redirect) {
          redirect->close();
        }
      });
      for (auto& loop : contexts) {
        net::post(*loop, [] { stopWaitingIdle(); });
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
      acceptLoop.stop();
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
  // How many connections each network thread serves: its slots count there until the
  // connections are destroyed with the loops.
  ConnectionSpread spread{ioThreadCount};
  // Declared before the worker pool so that it outlives the jobs queued on it: a job holds its
  // connection, and a connection's socket belongs to one of these loops.
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<WorkGuard> guards;
  ExtensionWorkers workers;
  ServerContext context;
  // The accepting thread's loop and listening socket. Destroyed before the network threads'
  // loops, as a connection being accepted belongs to one of them.
  net::io_context acceptLoop{1};
  WorkGuard acceptGuard{acceptLoop.get_executor()};
  Listener listener{acceptLoop};
  std::optional<net::signal_set> signals;
  std::optional<net::steady_timer> flushTimer;
  std::optional<net::steady_timer> drainTimer;
  // https: the certificate and key, SIGHUP that reloads them, and the optional plain port.
  std::unique_ptr<TlsContext> tls;
  std::optional<net::signal_set> reloadSignal;
  std::unique_ptr<Listener> redirect;
  std::uint16_t httpsPort = 0;  // where the plain port sends clients
  bool outOfResources = false;  // on the accepting thread only
};

Server::Server(HostOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

namespace {

// Opens, binds and listens; an error text naming the address, empty on success.
std::string listenOn(tcp::acceptor& acceptor, const net::ip::address& address,
                     const std::string& addressText, std::uint16_t port) {
  const tcp::endpoint endpoint(address, port);
  const std::string where = addressText + ":" + std::to_string(port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    acceptor.set_option(net::socket_base::reuse_address(true), ec);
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
  if (std::string error =
          listenOn(impl_->listener.acceptor, address, options.listenAddress, options.port);
      !error.empty()) {
    return error;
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
  const auto endpoint = impl_->listener.acceptor.local_endpoint(ec);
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
  threads.emplace_back([&impl] { impl.runAcceptLoop(); });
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
