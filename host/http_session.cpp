#include "host/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/connection_shedding.h"
#include "host/ecb_bridge.h"
#include "host/http_date.h"
#include "host/https_redirect.h"
#include "host/request_parser.h"
#include "host/trusted_proxies.h"

namespace host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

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
// The most plaintext one TLS record carries.
constexpr std::size_t kTlsRecordBytes = 16 * 1024;
// Seconds a client is asked to wait when request bodies fill the host's memory budget.
constexpr const char* kBusyRetryAfter = "1";
// While descriptors run short, a request that has been arriving this long and is not in yet,
// or lags far behind its rate, may be given up to make room for new clients. An honest client
// sends its header in one go and its body as fast as the network allows.
constexpr auto kLaggingAfter = std::chrono::seconds(1);
// The share of its needed rate below which a body lags.
constexpr std::size_t kLaggingShare = 2;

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
      title + "</title>\n</head>\n<body>\n<main>\n<h1>" + title +
      "</h1>\n<p><a href=\"/corvanelogon.htm\">Go to the logon page</a></p>\n</main>\n</body>\n"
      "</html>\n");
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
  reply.headers = {{"Cache-Control", "no-store"}};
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
  net::post(pool, [&context, library = std::move(library), job = std::move(job)]() mutable {
    ExtensionReply reply;
    try {
      const ExtensionWorkers::RunningCall running(context.workers);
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
                reply.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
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

// One connection over plain TCP (Stream = beast::tcp_stream) or over TLS (TlsStream).
template <typename Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>>,
                          public SheddableConnection {
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

 public:
  // tls: the TLS context of an https connection. redirectToPort: a plain connection that only
  // sends every request to https on that port (0: serves the site).
  HttpSession(tcp::socket&& socket, ServerContext& context, ConnectionLimits::Slot slot,
              std::shared_ptr<net::ssl::context> tls = nullptr, std::uint16_t redirectToPort = 0)
      : tls_(std::move(tls)),
        stream_(makeStream(std::move(socket), tls_.get())),
        context_(context),
        slot_(std::move(slot)),
        redirectToPort_(redirectToPort) {}
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;
  ~HttpSession() = default;

  bool closeIfQuiet() override {
    if (bytesWaiting()) {
      return false;
    }
    // The wait may have taken a request's first bytes already without its handler having run
    // yet: the wait is stopped, and its handler closes the connection unless bytes came.
    markBusy();
    slot_.shed();
    shedding_ = true;
    beast::error_code ignored;
    lowest().socket().cancel(ignored);
    return true;
  }

  bool lagging(Clock::time_point now) const override {
    if (!headerDone_) {
      return now - requestBegan_ >= kLaggingAfter;
    }
    const auto elapsed = now - bodyStarted_;
    if (elapsed < kLaggingAfter) {
      return false;
    }
    // The rate that brings the whole body in within the body timeout, and never less than the
    // minimum rate; a chunked body of unknown length is taken to be as large as a form.
    const std::size_t length = announcedLength_ != 0 ? announcedLength_ : BodyBudget::kSmallBody;
    const std::size_t needed = std::max<std::size_t>(
        options().minBodyRate, length * 1000 / std::max<std::size_t>(options().bodyTimeoutMs, 1));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const double expected = static_cast<double>(needed) * static_cast<double>(ms) / 1000.0;
    return static_cast<double>(bodyReservation_.bytes() * kLaggingShare) < expected;
  }

  void shed() override {
    slot_.shed();
    close();
  }

  void stopWaiting() override {
    beast::error_code ignored;
    lowest().socket().cancel(ignored);
  }

  void start() {
    beast::error_code ec;
    const auto remote = lowest().socket().remote_endpoint(ec);
    if (!ec) {
      peer_ = remote.address();
      peerIsProxy_ = options().trustedProxies.contains(peer_);
    }
    remoteAddr_ = ec ? "-" : addressText(peer_);
    clientAddr_ = remoteAddr_;
    const auto local = lowest().socket().local_endpoint(ec);
    if (!ec) {
      localAddr_ = addressText(local.address());
      localPort_ = std::to_string(local.port());
    }
    lowest().socket().set_option(tcp::no_delay(true), ec);
    if constexpr (kTls) {
      // The handshake and the first request's header share the header deadline; a handshake
      // under way is a request in progress, and one that lags may be closed to make room.
      requestBegan_ = Clock::now();
      headerDeadline_ = requestBegan_ + std::chrono::milliseconds(options().headerTimeoutMs);
      markReceiving();
      lowest().expires_at(headerDeadline_);
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code handshakeError) {
                                self->guarded([&] {
                                  if (handshakeError) {
                                    return self->close();
                                  }
                                  self->readHeader(true);
                                });
                              });
      return;
    }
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

  static Stream makeStream(tcp::socket&& socket, net::ssl::context* tls) {
    if constexpr (kTls) {
      return Stream(std::move(socket), *tls);
    } else {
      return Stream(std::move(socket));
    }
  }

  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  bool draining() const { return context_.draining != nullptr && context_.draining->load(); }

  // Bytes of a request that have reached the connection and not been read yet.
  bool bytesWaiting() {
    beast::error_code ec;
    return lowest().socket().available(ec) > 0 && !ec;
  }

  // Waits for the next request. Until its first byte arrives the connection is idle: a
  // shortage of descriptors or a shutdown closes it. From then on its request is in progress.
  void readHeader(bool firstRequest = false) {
    const bool requestWaiting = buffer_.size() != 0;
    if (!requestWaiting && draining() && !bytesWaiting()) {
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
    headerDone_ = false;
    announcedLength_ = 0;
    const auto headerTimeout = std::chrono::milliseconds(options().headerTimeoutMs);
    if (requestWaiting) {
      // A request already received (pipelined) is one in progress.
      requestBegan_ = Clock::now();
      headerDeadline_ = requestBegan_ + headerTimeout;
      markReceiving();
      return readRestOfHeader();
    }
    markIdle();
    // A new connection's first request must be complete within the header deadline of its
    // opening; a keep-alive connection may stay quiet a while, and once its next request
    // begins, the whole header must follow within the header deadline.
    if (firstRequest) {
      if constexpr (!kTls) {
        headerDeadline_ = Clock::now() + headerTimeout;  // over TLS it began with the handshake
      }
      lowest().expires_at(headerDeadline_);
    } else {
      lowest().expires_after(kIdleTimeout);
    }
    readFirstBytes(firstRequest);
  }

  void readFirstBytes(bool firstRequest) {
    stream_.async_read_some(
        buffer_.prepare(kFirstRead),
        [self = this->shared_from_this(), firstRequest](beast::error_code ec, std::size_t n) {
          self->guarded([&] {
            const bool shed = std::exchange(self->shedding_, false);
            if (ec == net::error::operation_aborted && (shed || self->draining()) &&
                self->bytesWaiting()) {
              // Making room, or the shutdown, stopped the wait just as a request arrived: it is
              // answered.
              if (shed) {
                self->slot_.keep();
              }
              return self->readFirstBytes(firstRequest);
            }
            if (ec) {
              return self->close();
            }
            if (shed) {
              self->slot_.keep();
            }
            self->buffer_.commit(n);
            self->requestBegan_ = Clock::now();
            if (!firstRequest) {
              self->headerDeadline_ =
                  self->requestBegan_ + std::chrono::milliseconds(self->options().headerTimeoutMs);
            }
            self->markReceiving();
            self->readRestOfHeader();
          });
        });
  }

  void readRestOfHeader() {
    lowest().expires_at(headerDeadline_);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->guarded([&] { self->onHeader(ec); });
                            });
  }

  void onHeader(beast::error_code ec) {
    started_ = Clock::now();
    if (ec) {
      return readFailed(ec);
    }
    headerDone_ = true;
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
      announcedLength_ = static_cast<std::size_t>(*length);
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
          [self = this->shared_from_this()](beast::error_code writeError, std::size_t) {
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
    lowest().expires_at(bodyDeadline());
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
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
    markBusy();
    request_ = parser_->release();
    request_.body().budget = nullptr;
    keepAlive_ = request_.keep_alive();
    if (redirectToPort_ != 0) {
      return sendToHttps();
    }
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
      res_.set(http::field::cache_control, "no-store");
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
      res_.set(http::field::cache_control, "no-store");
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
    call.secure = kTls;
    for (const auto& field : request_) {
      call.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    call.body = std::move(request_.body().bytes);
    request_.body().bytes = std::string();
    // An extension may take as long as it likes; the connection waits without a deadline.
    lowest().expires_never();
    // The connection moves on to its network thread with the reply, so that the worker keeps
    // no hold on it and the connection ends on its network thread, where its idle list is.
    auto finish = [self = this->shared_from_this(),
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
    res_.set(http::field::cache_control, "no-store");
    send(503, errorPage(503), keepAlive);
  }

  // The plain port of an https host answers nothing but the way to the same address over https.
  void sendToHttps() {
    res_ = {};
    res_.set(http::field::location, httpsLocation(request_[http::field::host], localAddr_,
                                                  redirectToPort_, request_.target()));
    res_.set(http::field::content_type, "text/html");
    res_.set(http::field::cache_control, "no-store");
    send(301, errorPage(301), keepAlive_);
  }

  void sendError(unsigned status, bool keepAlive) {
    res_ = {};
    res_.set(http::field::content_type, "text/html");
    res_.set(http::field::cache_control, "no-store");
    send(status, errorPage(status), keepAlive);
  }

  // res_ holds the headers of the answer; this adds the status, framing and common headers.
  void send(unsigned status, std::shared_ptr<const std::string> payload, bool keepAlive) {
    markBusy();  // an answer refusing a request may leave its rest unread
    // While the host shuts down, each answer is the connection's last.
    keepAlive = keepAlive && !draining();
    payload_ = noBodyAllowed(status) ? nullptr : std::move(payload);
    keepAlive_ = keepAlive;
    res_.result(status);
    res_.version(version_);
    res_.set(http::field::server, "isapi-host");
    res_.set(http::field::date, currentHttpDate());
    if constexpr (kTls) {
      // Browsers that once reached the host over https ask for https only from then on.
      res_.set(http::field::strict_transport_security,
               "max-age=" + std::to_string(options().hstsMaxAge));
    }
    if (!noBodyAllowed(status)) {
      res_.content_length(payload_ ? payload_->size() : 0);
    }
    if (payload_ && request_.method() != http::verb::head) {
      res_.body() = http::span_body<const char>::value_type(payload_->data(), payload_->size());
    }
    res_.keep_alive(keepAlive);
    lowest().expires_after(kWriteTimeout);
    auto written = [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->guarded([&] { self->onWrite(ec); });
    };
    if constexpr (kTls) {
      // Each piece handed to the TLS stream becomes at least one record and one write to the
      // socket: the header and the start of the body go out together in one full record.
      tlsSerializer_.emplace(res_);
      tlsSerializer_->limit(kTlsRecordBytes);
      http::async_write(stream_, *tlsSerializer_, std::move(written));
    } else {
      http::async_write(stream_, res_, std::move(written));
    }
  }

  void onWrite(beast::error_code ec) {
    if constexpr (kTls) {
      tlsSerializer_.reset();
    }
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
    if constexpr (kTls) {
      // TLS ends with close_notify both ways; the client's answer to it, or its leaving, or the
      // drain time, whichever comes first, closes the connection.
      lowest().expires_after(kDrainTimeout);
      stream_.async_shutdown(
          [self = this->shared_from_this()](beast::error_code) { self->close(); });
      return;
    }
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    drainUntil_ = Clock::now() + kDrainTimeout;
    drain_.resize(16 * 1024);
    drainMore();
  }

  void drainMore() {
    const auto left = drainUntil_ - Clock::now();
    if (left <= Clock::duration::zero()) {
      return close();
    }
    lowest().expires_after(std::min<Clock::duration>(left, kDrainIdle));
    stream_.async_read_some(net::buffer(drain_),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                return self->close();
                              }
                              self->drainMore();
                            });
  }

  void close() {
    markBusy();  // off the idle list before its last step ends
    beast::error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  // Declared before the stream, which uses it until its end.
  std::shared_ptr<net::ssl::context> tls_;
  Stream stream_;
  ServerContext& context_;
  ConnectionLimits::Slot slot_;
  beast::flat_buffer buffer_;
  // Declared before the parser and the request, so that it is given back after their bodies.
  BodyBudget::Reservation bodyReservation_;
  std::optional<RequestParser> parser_;
  http::request<RequestBody> request_;
  http::response<http::span_body<const char>> res_;
  // Over TLS: the answer being written, in pieces of one record each.
  std::optional<http::response_serializer<http::span_body<const char>>> tlsSerializer_;
  std::shared_ptr<const std::string> payload_;
  std::string drain_;
  net::ip::address peer_;
  bool peerIsProxy_ = false;      // a trusted proxy: its requests name their clients
  std::string remoteAddr_ = "-";  // the peer
  std::string clientAddr_ = "-";  // the client of the request being served
  std::string localAddr_;
  std::string localPort_;
  std::string requestLine_;
  std::uint16_t redirectToPort_ = 0;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point bodyStarted_;
  Clock::time_point requestBegan_;
  Clock::time_point headerDeadline_;
  std::size_t announcedLength_ = 0;
  bool headerDone_ = false;
  bool shedding_ = false;  // asked to close while idle: its wait was stopped
  Clock::time_point drainUntil_;
};

}  // namespace

namespace {

template <typename Stream>
void start(tcp::socket socket, ServerContext& context, ConnectionLimits::Slot slot,
           std::shared_ptr<net::ssl::context> tls, std::uint16_t redirectToPort) {
  // Made and started on the connection's own network thread, which runs every later step of
  // it. A connection accepted by that thread starts at once; one accepted elsewhere is handed
  // on as a socket only, so that setting it up (a TLS one's state above all) never holds up
  // the accepting thread.
  auto executor = socket.get_executor();
  auto setUp = [&context, socket = std::move(socket), slot = std::move(slot), tls = std::move(tls),
                redirectToPort]() mutable {
    try {
      auto session = std::make_shared<HttpSession<Stream>>(
          std::move(socket), context, std::move(slot), std::move(tls), redirectToPort);
      session->guarded([&] { session->start(); });
    } catch (const std::exception& e) {
      std::cerr << "isapi-host: a connection could not be set up: " << e.what() << '\n';
    }
  };
  const auto* loop = executor.target<net::io_context::executor_type>();
  if (loop != nullptr && loop->running_in_this_thread()) {
    setUp();
  } else {
    net::post(executor, std::move(setUp));
  }
}

}  // namespace

void startSession(tcp::socket socket, ServerContext& context, ConnectionLimits::Slot slot) {
  start<beast::tcp_stream>(std::move(socket), context, std::move(slot), nullptr, 0);
}

void startTlsSession(tcp::socket socket, ServerContext& context, ConnectionLimits::Slot slot,
                     std::shared_ptr<net::ssl::context> tls) {
  start<TlsStream>(std::move(socket), context, std::move(slot), std::move(tls), 0);
}

void startRedirectSession(tcp::socket socket, ServerContext& context, ConnectionLimits::Slot slot,
                          std::uint16_t httpsPort) {
  start<beast::tcp_stream>(std::move(socket), context, std::move(slot), nullptr, httpsPort);
}

}  // namespace host
