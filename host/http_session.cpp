#include "host/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "host/ecb_bridge.h"
#include "host/http_date.h"

namespace host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// After an answer that ends the connection, what the client still sends is read and dropped
// for at most this long, and only while it keeps coming.
constexpr auto kDrainTimeout = std::chrono::seconds(2);
constexpr auto kDrainIdle = std::chrono::milliseconds(200);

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

std::shared_ptr<const std::string> errorPage(unsigned status) {
  const std::string title = std::to_string(status) + " " +
                            std::string(http::obsolete_reason(static_cast<http::status>(status)));
  return std::make_shared<const std::string>("<html><head><title>" + title +
                                             "</title></head><body><h1>" + title +
                                             "</h1></body></html>\n");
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

// Runs on a worker thread: loads the library when needed and calls it. Never throws.
ExtensionReply callOnWorker(ServerContext& context, const ExtensionRequest& call,
                            const std::string& folder, const std::string& library) {
  ExtensionReply reply;
  try {
    const LoadResult loaded = context.extensions.get(folder, library);
    if (loaded.library) {
      return callExtension(*loaded.library, call);
    }
    if (!loaded.error.empty()) {
      std::cerr << "isapi-host: " << loaded.error << '\n';
    }
    reply.status = loaded.notFound ? 404 : 500;
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = *errorPage(reply.status);
  } catch (const std::exception& e) {
    // Out of memory, most likely; the worker lives on and the client hears of it.
    std::cerr << "isapi-host: extension call failed: " << e.what() << '\n';
    reply = ExtensionReply{};
    reply.status = 500;
  }
  return reply;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, ServerContext& context)
      : stream_(std::move(socket)), context_(context) {}

  void start() {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    remoteAddr_ = ec ? "-" : addressText(remote.address());
    const auto local = stream_.socket().local_endpoint(ec);
    if (!ec) {
      localAddr_ = addressText(local.address());
      localPort_ = std::to_string(local.port());
    }
    stream_.socket().set_option(tcp::no_delay(true), ec);
    readHeader();
  }

 private:
  const HostOptions& options() const { return context_.options; }

  void readHeader() {
    parser_.emplace();
    const std::size_t headerLimit = options().maxRequestLine + options().maxHeaders + 4;
    parser_->header_limit(
        static_cast<std::uint32_t>(std::min<std::size_t>(headerLimit, UINT32_MAX)));
    parser_->body_limit(options().maxBody);
    requestLine_.clear();
    version_ = 11;
    keepAlive_ = false;
    stream_.expires_after(kIdleTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::onHeader, shared_from_this()));
  }

  void onHeader(beast::error_code ec, std::size_t) {
    started_ = Clock::now();
    if (ec) {
      return readFailed(ec);
    }
    const auto& req = parser_->get();
    version_ = req.version() == 10 ? 10 : 11;
    requestLine_ = std::string(req.method_string()) + " " + std::string(req.target()) +
                   (version_ == 10 ? " HTTP/1.0" : " HTTP/1.1");
    if (requestLine_.size() > options().maxRequestLine) {
      return sendError(414, false);
    }
    std::size_t headerBytes = 0;
    for (const auto& field : req) {
      headerBytes += field.name_string().size() + field.value().size() + 4;
    }
    if (headerBytes > options().maxHeaders) {
      return sendError(431, false);
    }
    if (version_ == 11 && equalsIgnoringCase(req[http::field::expect], "100-continue")) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(
          stream_, net::buffer(kContinue),
          [self = shared_from_this()](beast::error_code writeError, std::size_t) {
            if (writeError) {
              return self->close();
            }
            self->readBody();
          });
    }
    readBody();
  }

  void readBody() {
    if (parser_->is_done()) {
      return handleRequest();
    }
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) {
                         return self->readFailed(ec);
                       }
                       self->handleRequest();
                     });
  }

  void readFailed(beast::error_code ec) {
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
    call.remoteAddr = remoteAddr_;
    call.localAddr = localAddr_;
    call.serverPort = localPort_;
    call.protocol = version_ == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& field : request_) {
      call.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    call.body = std::move(request_.body());
    // An extension may take as long as it likes; the connection waits without a deadline.
    stream_.expires_never();
    net::post(context_.workers,
              [self = shared_from_this(), executor = stream_.get_executor(), call = std::move(call),
               folder = route.folder, library = route.library]() {
                ExtensionReply reply = callOnWorker(self->context_, call, folder, library);
                net::post(executor, [self, reply = std::move(reply)]() mutable {
                  self->sendExtensionReply(std::move(reply));
                });
              });
  }

  void sendExtensionReply(ExtensionReply reply) {
    res_ = {};
    for (const auto& [name, value] : reply.headers) {
      res_.insert(name, value);
    }
    if (!reply.reason.empty()) {
      res_.reason(reply.reason);
    }
    send(reply.status, std::make_shared<const std::string>(std::move(reply.body)),
         keepAlive_ && !reply.closeConnection);
  }

  void sendError(unsigned status, bool keepAlive) {
    res_ = {};
    res_.set(http::field::content_type, "text/html");
    send(status, errorPage(status), keepAlive);
  }

  // res_ holds the headers of the answer; this adds the status, framing and common headers.
  void send(unsigned status, std::shared_ptr<const std::string> payload, bool keepAlive) {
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
    // The line is written as the answer goes out, not when the write completes: a shutdown
    // stops the loops at once, and a completed answer must not lose its line.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    context_.log.write(remoteAddr_, requestLine_, status, res_.body().size(), ms);
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, res_,
                      beast::bind_front_handler(&HttpSession::onWrite, shared_from_this()));
  }

  void onWrite(beast::error_code ec, std::size_t) {
    request_ = {};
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
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  ServerContext& context_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  http::response<http::span_body<const char>> res_;
  std::shared_ptr<const std::string> payload_;
  std::string drain_;
  std::string remoteAddr_ = "-";
  std::string localAddr_;
  std::string localPort_;
  std::string requestLine_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point drainUntil_;
};

}  // namespace

void startSession(tcp::socket socket, ServerContext& context) {
  // Start on the connection's own network thread, which runs every later step of it.
  auto executor = socket.get_executor();
  auto session = std::make_shared<HttpSession>(std::move(socket), context);
  net::post(executor, [session] { session->start(); });
}

}  // namespace host
