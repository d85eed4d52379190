#include "host/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/ecb_bridge.h"
#include "host/http_date.h"
#include "host/idle_connections.h"
#include "host/request_parser.h"
#include "host/trusted_proxies.h"

namespace host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// How long a keep-alive connection may wait for its next request to begin.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// The first read of a keep-alive connection's next request.
constexpr std::size_t kFirstRead = 4096;
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// After an answer that ends the connection, what the client still sends is read and dropped
// for at most this long, and only while it keeps coming.
constexpr auto kDrainTimeout = std::chrono::seconds(2);
constexpr auto kDrainIdle = std::chrono::milliseconds(200);
// A read buffer grown past this by a large header is given back before the next request.
constexpr std::size_t kKeptReadBuffer = 16 * 1024;
// Seconds a client is asked to wait when request bodies fill the host's memory budget.
constexpr const char* kBusyRetryAfter = "1";

// The Date header changes once a second; each network thread keeps its own copy.
const std::string& currentHttpDate() {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedText;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    cachedSecond = now;
    cachedText = formatHttpDate(now);
  }
  return cachedText;
}

// The page of an answer the host writes itself (404, 503...): the status, and the way back
// to the logon page.
std::shared_ptr<const std::string> errorPage(unsigned status) {
  const std::string title = std::to_string(status) + " " +
                            std::string(http::obsolete_reason(static_cast<http::status>(status)));
  return std::make_shared<const std::string>(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      title + "</title>\n</head>\n<body>\n<h1>" + title +
      "</h1>\n<p><a href=\"/corvanelogon.htm\">Go to the logon page</a></p>\n</body>\n</html>\n");
}

// Dotted IPv4 also for IPv4 clients of a dual-stack listener ("::ffff:10.0.0.1" -> "10.0.0.1"),
// the form extensions expect in REMOTE_ADDR.
std::string addressText(const net::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

bool noBodyAllowed(unsigned status) {
  return status < 200 || status == 204 || status == 304;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

ExtensionReply failedCall(const std::exception& e) {
  // Out of memory, most likely; the worker lives on and the client hears of it.
  std::cerr << "isapi-host: extension call failed: " << e.what() << '\n';
  ExtensionReply reply;
  reply.status = 500;
  return reply;
}

// An extension call on its way to a worker: the request, the bytes its body holds in the body
// budget, and what to do with the reply (hand it back to the connection's network thread).
template <typename Finish>
struct ExtensionJob {
  ExtensionRequest call;
  BodyBudget::Reservation body;
  Finish finish;
  bool handedOver = false;  // moved on to a worker; what is left here is empty
};

// Runs the call on the library's own workers. Never throws on a worker thread; when this
// throws (no thread could be started), the job is still the caller's.
template <typename Finish>
void callOnLibraryWorkers(ServerContext& context, std::shared_ptr<ExtensionLibrary> library,
                          ExtensionJob<Finish>& job) {
  auto& pool = context.workers.poolFor(*library);
  job.handedOver = true;
  net::post(pool, [library = std::move(library), job = std::move(job)]() mutable {
    ExtensionReply reply;
    try {
      reply = callExtension(*library, job.call);
    } catch (const std::exception& e) {
      reply = failedCall(e);
    }
    // The body is freed before its bytes go back to the budget, so that a budget found empty
    // means the memory is free.
    job.call = ExtensionRequest{};
    job.body.release();
    try {
      job.finish(std::move(reply));
    } catch (const std::exception& e) {
      // The connection cannot be told (no memory); it is dropped with this job.
      std::cerr << "isapi-host: extension reply lost: " << e.what() << '\n';
    }
  });
}

// Loads the library on the shared loader threads (first request, unknown or broken libraries),
// then hands the call to the library's own workers.
template <typename Finish>
void loadThenCall(ServerContext& context, std::string folder, std::string library,
                  ExtensionJob<Finish> job) {
  net::post(context.workers.loader(),
            [&context, folder = std::move(folder), library = std::move(library),
             job = std::move(job)]() mutable {
              try {
                const LoadResult loaded = context.extensions.get(folder, library);
                if (loaded.library) {
                  return callOnLibraryWorkers(context, loaded.library, job);
                }
                if (!loaded.error.empty()) {
                  std::cerr << "isapi-host: " << loaded.error << '\n';
                }
                ExtensionReply reply;
                reply.status = loaded.notFound ? 404 : 500;
                reply.headers = {{"Content-Type", "text/html"}};
                reply.body = *errorPage(reply.status);
                job.finish(std::move(reply));
              } catch (const std::exception& e) {
                try {
                  if (!job.handedOver) {
                    job.finish(failedCall(e));
                  }
                } catch (const std::exception&) {
                  // Nothing left to do but drop the connection with the job.
                }
              }
            });
}

class HttpSession final : public std::enable_shared_from_this<HttpSession>, public IdleConnection {
 public:
  HttpSession(tcp::socket&& socket, ServerContext& context, ConnectionLimits::Slot slot)
      : stream_(std::move(socket)), context_(context), slot_(std::move(slot)) {}
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  ~HttpSession() = default;

  bool closeIfQuiet() override {
    beast::error_code ec;
    if (stream_.socket().available(ec) > 0 && !ec) {
      return false;
    }
    markBusy();
    close();
    return true;
  }

  void start() {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      peer_ = remote.address();
      peerIsProxy_ = options().trustedProxies.contains(peer_);
    }
    remoteAddr_ = ec ? "-" : addressText(peer_);
    clientAddr_ = remoteAddr_;
    const auto local = stream_.socket().local_endpoint(ec);
    if (!ec) {
      localAddr_ = addressText(local.address());
      localPort_ = std::to_string(local.port());
    }
    stream_.socket().set_option(tcp::no_delay(true), ec);
    readHeader(true);
  }

  // Every step of a connection runs through here: an exception (memory running out, a value
  // the response cannot carry) ends this connection only, with a line on standard error.
  template <typename Step>
  void guarded(Step step) {
    try {
      step();
    } catch (const std::exception& e) {
      std::cerr << "isapi-host: connection from " << remoteAddr_ << " failed: " << e.what() << '\n';
      close();
    }
  }

 private:
  const HostOptions& options() const { return context_.options; }

  bool draining() const { return context_.draining != nullptr && context_.draining->load(); }

  // Waits for the next request. Until its header is complete the connection has no request in
  // progress: it is on the idle list, where a shortage of descriptors or a shutdown closes it.
  void readHeader(bool firstRequest = false) {
    const bool requestWaiting = buffer_.size() != 0;
    if (!requestWaiting && draining()) {
      return close();
    }
    if (!requestWaiting && buffer_.capacity() > kKeptReadBuffer) {
      buffer_.shrink_to_fit();
    }
    parser_.emplace(options().maxHeaders);
    const std::size_t headerLimit = options().maxRequestLine + options().maxHeaders + 4;
    parser_->header_limit(
        static_cast<std::uint32_t>(std::min<std::size_t>(headerLimit, UINT32_MAX)));
    parser_->body_limit(options().maxBody);
    // The body's bytes are counted in the budget as the parser takes them.
    bodyReservation_ = BodyBudget::Reservation(context_.bodies);
    parser_->get().body().budget = &bodyReservation_;
    requestLine_.clear();
    clientAddr_ = remoteAddr_;
    version_ = 11;
    keepAlive_ = false;
    if (!requestWaiting) {
      markIdle();  // a request already received (pipelined) is one in progress
    }
    if (firstRequest || requestWaiting) {
      return readRestOfHeader();
    }
    // A keep-alive connection may stay quiet a while; once its next request begins, the whole
    // header must follow within the header deadline.
    stream_.expires_after(kIdleTimeout);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->guarded([&] {
                                if (ec) {
                                  return self->close();
                                }
                                self->buffer_.commit(n);
                                self->readRestOfHeader();
                              });
                            });
  }

  void readRestOfHeader() {
    stream_.expires_after(std::chrono::milliseconds(options().headerTimeoutMs));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->guarded([&] { self->onHeader(ec); });
                            });
  }

  void onHeader(beast::error_code ec) {
    started_ = Clock::now();
    markBusy();
    if (ec) {
      return readFailed(ec);
    }
    const auto& req = parser_->get();
    if (peerIsProxy_) {
      clientAddr_ = addressText(forwardedClient(req));
    }
    version_ = req.version() == 10 ? 10 : 11;
    requestLine_ = std::string(req.method_string()) + " " + std::string(req.target()) +
                   (version_ == 10 ? " HTTP/1.0" : " HTTP/1.1");
    if (requestLine_.size() > options().maxRequestLine) {
      return sendError(414, false);
    }
    // The header block's size was checked field by field as it arrived. A body announced by
    // its length is counted as it arrives; one that could not be held now is not read at all.
    if (const auto length = parser_->content_length(); length && *length > 0) {
      if (*length > BodyBudget::kSmallBody) {
        bodyReservation_.markLarge();
      }
      if (!context_.bodies.couldHold(static_cast<std::size_t>(*length))) {
        return sendBusy();
      }
    }
    bodyStarted_ = Clock::now();
    if (version_ == 11 && equalsIgnoringCase(req[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(
          stream_, net::buffer(kContinue),
          [self = shared_from_this()](beast::error_code writeError, std::size_t) {
            if (writeError) {
              return self->close();
            }
            self->guarded([&] { self->readBody(); });
          });
    }
    readBody();
  }

  // The client a trusted proxy forwarded this request for, as its headers name it.
  net::ip::address forwardedClient(const http::request<RequestBody>& req) const {
    std::vector<std::string_view> xForwardedFor;
    std::vector<std::string_view> forwarded;
    for (const auto& field : req) {
      if (equalsIgnoringCase(field.name_string(), "X-Forwarded-For")) {
        xForwardedFor.push_back(field.value());
      } else if (field.name() == http::field::forwarded) {
        forwarded.push_back(field.value());
      }
    }
    return clientAddress(options().trustedProxies, peer_, xForwardedFor, forwarded);
  }

  // Reads the body piece by piece, each read within the body's deadline.
  void readBody() {
    if (parser_->is_done()) {
      return handleRequest();
    }
    stream_.expires_at(bodyDeadline());
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->guarded([&] {
                              if (ec) {
                                return self->readFailed(ec);
                              }
                              self->readBody();
                            });
                          });
  }

  // A body must keep coming: never a whole body timeout without a byte, and once that time
  // has passed since the header, at least the minimum rate on average. So a client that
  // trickles a byte now and then cannot hold its connection (and what it sent) for long.
  Clock::time_point bodyDeadline() const {
    const auto timeout = std::chrono::milliseconds(options().bodyTimeoutMs);
    const auto idleDeadline = Clock::now() + timeout;
    if (options().minBodyRate == 0) {
      return idleDeadline;
    }
    const auto earned =
        std::chrono::milliseconds(bodyReservation_.bytes() * 1000 / options().minBodyRate);
    return std::min<Clock::time_point>(idleDeadline, bodyStarted_ + timeout + earned);
  }

  void readFailed(beast::error_code ec) {
    if (parser_->get().body().overBudget) {
      return sendBusy();
    }
    if (ec == http::error::header_limit) {
      // Still no request target means the request line itself never ended.
      return sendError(parser_->get().target().empty() ? 414 : 431, false);
    }
    if (ec == http::error::body_limit) {
      return sendError(413, false);
    }
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return sendError(400, false);
    }
    close();  // the client left, or went quiet
  }

  void handleRequest() {
    request_ = parser_->release();
    request_.body().budget = nullptr;
    keepAlive_ = request_.keep_alive();
    const Route route = resolveRoute(request_.target(), context_.routes);
    switch (route.kind) {
      case Route::Kind::BadRequest:
        return sendError(400, false);
      case Route::Kind::NotFound:
        return sendError(404, keepAlive_);
      case Route::Kind::Static:
        return serveStatic(route);
      case Route::Kind::Extension:
        return runExtension(route);
    }
  }

  void serveStatic(const Route& route) {
    const auto method = request_.method();
    if (method != http::verb::get && method != http::verb::head) {
      res_ = {};
      res_.set(http::field::allow, "GET, HEAD");
      return send(405, errorPage(405), keepAlive_);
    }
    const StaticLookup found = context_.staticFiles.find(route.folder, route.relative);
    if (found.result == StaticLookup::Result::NotFound) {
      return sendError(404, keepAlive_);
    }
    if (found.result == StaticLookup::Result::Unavailable) {
      return sendBusy(keepAlive_);
    }
    res_ = {};
    if (found.result == StaticLookup::Result::AddSlash) {
      const auto target = request_.target();
      const auto q = target.find('?');
      std::string location(target.substr(0, q));
      location += '/';
      if (q != beast::string_view::npos) {
        location += std::string(target.substr(q));
      }
      res_.set(http::field::location, location);
      return send(301, errorPage(301), keepAlive_);
    }
    const StaticFile& file = *found.file;
    res_.set(http::field::etag, file.etag);
    res_.set(http::field::last_modified, file.lastModified);
    if (notModified(file, request_[http::field::if_none_match],
                    request_[http::field::if_modified_since])) {
      return send(304, nullptr, keepAlive_);
    }
    res_.set(http::field::content_type, file.contentType);
    send(200, file.content, keepAlive_);
  }

  void runExtension(const Route& route) {
    ExtensionRequest call;
    call.method = std::string(request_.method_string());
    call.query = route.query;
    call.pathInfo = route.pathInfo;
    call.pathTranslated = options().siteFolder + route.pathInfo;
    call.url = route.decodedPath;
    call.scriptName = route.scriptName;
    call.remoteAddr = clientAddr_;
    call.localAddr = localAddr_;
    call.serverPort = localPort_;
    call.protocol = version_ == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : request_) {
      call.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    call.body = std::move(request_.body().bytes);
    request_.body().bytes = std::string();
    // An extension may take as long as it likes; the connection waits without a deadline.
    stream_.expires_never();
    // The connection moves on to its network thread with the reply, so that the worker keeps
    // no hold on it and the connection ends on its network thread, where its idle list is.
    auto finish = [self = shared_from_this(),
                   executor = stream_.get_executor()](ExtensionReply reply) mutable {
      net::post(executor, [self = std::move(self), reply = std::move(reply)]() mutable {
        self->guarded([&] { self->sendExtensionReply(std::move(reply)); });
      });
    };
    ExtensionJob<decltype(finish)> job{std::move(call), std::move(bodyReservation_),
                                       std::move(finish)};
    if (auto library = context_.extensions.find(route.folder, route.library)) {
      return callOnLibraryWorkers(context_, std::move(library), job);
    }
    loadThenCall(context_, route.folder, route.library, std::move(job));
  }

  void sendExtensionReply(ExtensionReply reply) {
    res_ = {};
    try {
      for (const auto& [name, value] : reply.headers) {
        res_.insert(name, value);
      }
      if (!reply.reason.empty()) {
        res_.reason(reply.reason);
      }
    } catch (const std::length_error&) {
      // A header longer than a response can carry.
      std::cerr << "isapi-host: " << requestLine_
                << ": the extension sent a header too long to send; answering 500\n";
      return sendError(500, false);
    }
    send(reply.status, std::make_shared<const std::string>(std::move(reply.body)),
         keepAlive_ && !reply.closeConnection);
  }

  // Request bodies in flight fill the memory budget (this one is then not read), or the
  // process is out of descriptors: the client is asked to come back shortly.
  void sendBusy(bool keepAlive = false) {
    res_ = {};
    res_.set(http::field::content_type, "text/html");
    res_.set(http::field::retry_after, kBusyRetryAfter);
    send(503, errorPage(503), keepAlive);
  }

  void sendError(unsigned status, bool keepAlive) {
    res_ = {};
    res_.set(http::field::content_type, "text/html");
    send(status, errorPage(status), keepAlive);
  }

  // res_ holds the headers of the answer; this adds the status, framing and common headers.
  void send(unsigned status, std::shared_ptr<const std::string> payload, bool keepAlive) {
    // While the host shuts down, each answer is the connection's last.
    keepAlive = keepAlive && !draining();
    payload_ = noBodyAllowed(status) ? nullptr : std::move(payload);
    keepAlive_ = keepAlive;
    res_.result(status);
    res_.version(version_);
    res_.set(http::field::server, "isapi-host");
    res_.set(http::field::date, currentHttpDate());
    if (!noBodyAllowed(status)) {
      res_.content_length(payload_ ? payload_->size() : 0);
    }
    if (payload_ && request_.method() != http::verb::head) {
      res_.body() = http::span_body<const char>::value_type(payload_->data(), payload_->size());
    }
    res_.keep_alive(keepAlive);
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, res_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->guarded([&] { self->onWrite(ec); });
                      });
  }

  void onWrite(beast::error_code ec) {
    if (!ec) {
      // Only an answer that went out is logged, with what was sent.
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
      context_.log.write(clientAddr_, requestLine_, res_.result_int(), res_.body().size(), ms);
    }
    request_ = {};
    bodyReservation_.release();
    payload_.reset();
    if (ec) {
      return close();
    }
    if (!keepAlive_) {
      return drainAndClose();
    }
    readHeader();
  }

  // Closing at once while the client is still sending could reset the connection and lose
  // the answer at the client's end; so stop sending, then read and drop what still comes.
  void drainAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drainUntil_ = Clock::now() + kDrainTimeout;
    drain_.resize(16 * 1024);
    drainMore();
  }

  void drainMore() {
    const auto left = drainUntil_ - Clock::now();
    if (left <= Clock::duration::zero()) {
      return close();
    }
    stream_.expires_after(std::min<Clock::duration>(left, kDrainIdle));
    stream_.async_read_some(net::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                return self->close();
                              }
                              self->drainMore();
                            });
  }

  void close() {
    markBusy();  // off the idle list before its last step ends
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  ServerContext& context_;
  ConnectionLimits::Slot slot_;
  beast::flat_buffer buffer_;
  // Declared before the parser and the request, so that it is given back after their bodies.
  BodyBudget::Reservation bodyReservation_;
  std::optional<RequestParser> parser_;
  http::request<RequestBody> request_;
  http::response<http::span_body<const char>> res_;
  std::shared_ptr<const std::string> payload_;
  std::string drain_;
  net::ip::address peer_;
  bool peerIsProxy_ = false;      // a trusted proxy: its requests name their clients
  std::string remoteAddr_ = "-";  // the peer
  std::string clientAddr_ = "-";  // the client of the request being served
  std::string localAddr_;
  std::string localPort_;
  std::string requestLine_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point bodyStarted_;
  Clock::time_point drainUntil_;
};

}  // namespace

void startSession(tcp::socket socket, ServerContext& context, ConnectionLimits::Slot slot) {
  // Start on the connection's own network thread, which runs every later step of it.
  auto executor = socket.get_executor();
  auto session = std::make_shared<HttpSession>(std::move(socket), context, std::move(slot));
  net::post(executor, [session] { session->guarded([&] { session->start(); }); });
}

}  // namespace host
