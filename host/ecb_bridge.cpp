/*
 * Runs one extension call. callExtension builds an EXTENSION_CONTROL_BLOCK whose ConnID points at
 * a Call on its own stack. Every callback the extension makes finds that Call through callOf and
 * records into its reply instead of writing to a socket. Header, redirect and body flags on the
 * Call refuse a second header or redirect and drop body bytes after a redirect. parseStatusText
 * and parseHeaderBlock turn the extension's status and header text into fields with control
 * characters removed. When HttpExtensionProc returns, the collected reply is handed back, or a
 * bare 200 or 500 when nothing was sent.
 */
#include "host/ecb_bridge.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace host {
namespace {

// Windows' ERROR_INVALID_PARAMETER; the other codes come from the interface header. Errors
// reach the extension through errno, the POSIX counterpart of the thread's last error.
constexpr int kErrorInvalidParameter = 87;
// Reported by guarded when a callback throws.
constexpr int kErrorNotEnoughMemory = 8;
// Stamped into every Call; callOf refuses a ConnID whose target does not carry it.
constexpr std::uint64_t kCallMagic = 0x4953415049434c4cULL;

// Characters allowed in a header name; parseHeaderBlock skips a line whose name has any other, so
// "Bad Name: x" is dropped.
bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Drops spaces and tabs at both ends and also CRs at the end, so " 200 OK\r" becomes "200 OK".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Makes the URL fit inside the double-quoted href of the redirect page: "a?x=1&y=<2>" becomes
// "a?x=1&amp;y=&lt;2&gt;". Characters are handled one at a time, so an existing "&amp;" becomes
// "&amp;amp;".
std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// State of one call; ConnID points here.
struct Call {
  std::uint64_t magic = kCallMagic;
  // A reference: the Call lives on callExtension's stack and must not outlive the request passed
  // there.
  const ExtensionRequest& request;
  ExtensionReply reply;
  // Set by sendResponseHeader even when its status is refused, so a second header call fails.
  bool headersSent = false;
  // Set by sendRedirect; it also blocks later headers and makes writeClient drop its bytes.
  bool redirected = false;
  // Set by the first accepted WriteClient; with the other two flags it decides, through
  // sentAnything, whether reply is returned at all.
  bool wroteBody = false;

  explicit Call(const ExtensionRequest& r) : request(r) {}
  bool sentAnything() const { return headersSent || redirected || wroteBody; }
};

// Turns the extension's opaque connection handle back into the Call; a null handle or a missing
// magic value gives nullptr with errno set to invalid parameter.
Call* callOf(HCONN conn) {
  auto* call = static_cast<Call*>(conn);
  if (call == nullptr || call->magic != kCallMagic) {
    errno = kErrorInvalidParameter;
    return nullptr;
  }
  return call;
}

// Two-step buffer protocol: for the value "GET", needed is 4 with the NUL. A null buffer or a
// *size below 4 stores 4 in *size, sets insufficient buffer and fails, so the extension can
// allocate and call again. An unknown name sets the invalid-index error.
BOOL getServerVariable(HCONN conn, char* name, void* buffer, DWORD* size) {
  Call* call = callOf(conn);
  if (call == nullptr || name == nullptr || size == nullptr) {
    errno = kErrorInvalidParameter;
    return 0;
  }
  const auto value = serverVariable(call->request, name);
  if (!value) {
    errno = ISAPI_ERROR_INVALID_INDEX;
    return 0;
  }
  const DWORD needed = static_cast<DWORD>(value->size() + 1);
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    errno = ISAPI_ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  // Copies the terminating NUL as well, so the buffer holds a C string.
  std::memcpy(buffer, value->c_str(), needed);
  *size = needed;
  return 1;
}

// Bytes are appended to the reply body, not sent; the client sees them only after
// HttpExtensionProc returns. *bytes is left as given, reporting that all were taken, and a zero
// count with a null buffer is accepted.
BOOL writeClient(HCONN conn, void* buffer, DWORD* bytes, DWORD /*flags*/) {
  Call* call = callOf(conn);
  if (call == nullptr || bytes == nullptr || (*bytes > 0 && buffer == nullptr)) {
    errno = kErrorInvalidParameter;
    return 0;
  }
  // After a redirect the response is complete; anything more (an error page written after
  // the redirect, say) would corrupt the connection, so it is dropped.
  if (!call->redirected) {
    call->reply.body.append(static_cast<const char*>(buffer), *bytes);
    call->wroteBody = true;
  }
  return 1;
}

// Always reports zero bytes, which tells the extension that no more body follows.
BOOL readClient(HCONN conn, void* /*buffer*/, DWORD* size) {
  Call* call = callOf(conn);
  if (call == nullptr || size == nullptr) {
    errno = kErrorInvalidParameter;
    return 0;
  }
  // The whole body is already in lpbData.
  *size = 0;
  return 1;
}

// Refuses a URL containing CR or LF, which would split the Location header, and refuses after
// headers or another redirect. Headers and body are replaced outright, so anything written through
// WriteClient before is discarded.
BOOL sendRedirect(Call& call, const char* url) {
  if (url == nullptr || std::strpbrk(url, "\r\n") != nullptr || call.headersSent ||
      call.redirected) {
    errno = kErrorInvalidParameter;
    return 0;
  }
  call.redirected = true;
  call.reply.status = 302;
  call.reply.reason = "Object Moved";
  call.reply.headers = {{"Location", url}, {"Content-Type", "text/html"}};
  call.reply.body =
      "<html><head><title>Object Moved</title></head><body><h1>Object Moved</h1>This object "
      "may be found <a href=\"" +
      htmlEscape(url) + "\">here</a>.</body></html>";
  return 1;
}

// Takes "404 Not Found" as status 404 with reason "Not Found". A null status means "200 OK", and a
// status that parseStatusText rejects, such as "OK", gives 500 with the standard text.
BOOL sendResponseHeader(Call& call, const char* status, const char* headers) {
  if (call.headersSent || call.redirected) {
    errno = kErrorInvalidParameter;
    return 0;
  }
  // Marked before parsing, so even a rejected status counts as sent and a second header call
  // fails.
  call.headersSent = true;
  if (!parseStatusText(status ? status : "200 OK", call.reply.status, call.reply.reason)) {
    std::cerr << "isapi-host: " << call.request.scriptName
              << " sent a status that is none; answering 500\n";
    call.reply.status = 500;
    call.reply.reason.clear();
  }
  // Header names are compared in their variableName form. A Connection header is never passed on;
  // it only sets closeConnection when its value contains "close".
  for (auto& [name, value] : parseHeaderBlock(headers ? headers : "")) {
    if (variableName(name) == "CONNECTION") {
      if (variableName(value).find("CLOSE") != std::string::npos) {
        call.reply.closeConnection = true;
      }
    } else if (variableName(name) != "CONTENT_LENGTH" &&
               variableName(name) != "TRANSFER_ENCODING") {
      // The host frames the body itself: it knows the exact length it is sending.
      call.reply.headers.emplace_back(std::move(name), std::move(value));
    }
  }
  return 1;
}

// For HSE_REQ_SEND_RESPONSE_HEADER the header text arrives in the dataType slot, as the interface
// passes it, and is reinterpreted as a string; size is ignored. Unknown request codes fail with
// invalid parameter, and a bad ConnID fails with the errno that callOf set.
BOOL serverSupportFunction(HCONN conn, DWORD request, void* buffer, DWORD* /*size*/,
                           DWORD* dataType) {
  Call* call = callOf(conn);
  if (call == nullptr) {
    return 0;
  }
  switch (request) {
    case HSE_REQ_SEND_URL_REDIRECT_RESP:
      return sendRedirect(*call, static_cast<const char*>(buffer));
    case HSE_REQ_SEND_RESPONSE_HEADER:
      return sendResponseHeader(*call, static_cast<const char*>(buffer),
                                reinterpret_cast<const char*>(dataType));
    // Accepted with nothing to do, since the reply is sent only after the call returns.
    case HSE_REQ_DONE_WITH_SESSION:
      return 1;
    default:
      errno = kErrorInvalidParameter;
      return 0;
  }
}

// Runs a callback; no exception (an allocation failing) may unwind into the extension.
template <typename Body>
BOOL guarded(Body body) {
  // Every callback runs through this, so an exception becomes a failed call with the
  // not-enough-memory code instead of crossing the extension's frames.
  try {
    return body();
  } catch (...) {
    errno = kErrorNotEnoughMemory;
    return 0;
  }
}

}  // namespace

// Accepts exactly three digits, the first from 1 to 5, followed by the end or a space. "200" gives
// 200 with an empty reason, while "2000 OK", "600 X" and "20 OK" are refused. On refusal, status
// and reason are left untouched.
bool parseStatusText(std::string_view text, unsigned& status, std::string& reason) {
  text = trim(text);
  if (text.size() < 3 || text[0] < '1' || text[0] > '5' || text[1] < '0' || text[1] > '9' ||
      text[2] < '0' || text[2] > '9' || (text.size() > 3 && text[3] != ' ')) {
    return false;
  }
  // For "404": 4*100 + 0*10 + 4 = 404.
  status = static_cast<unsigned>((text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0'));
  reason.clear();
  // The reason ends at the first line break: an exception message with a CR LF in it must not
  // add header lines.
  for (char c : trim(text.substr(3))) {
    if (c == '\r' || c == '\n') {
      break;
    }
    // Other control characters are dropped rather than ending the reason, so "Not\x01Found"
    // becomes "NotFound".
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      reason.push_back(c);
    }
  }
  return true;
}

// Walks the block line by line on LF, dropping a CR before it, and stops at the first empty line.
// A line without a colon, with the colon first, or with a non-token name is skipped rather than
// ending the parse: "X-A: 1\r\nbogus\r\n\r\nY: 2" gives only ("X-A", "1").
HeaderList parseHeaderBlock(std::string_view block) {
  HeaderList headers;
  while (!block.empty()) {
    const auto eol = block.find('\n');
    std::string_view line = block.substr(0, eol);
    // A final line without LF is still read.
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty()) {
      break;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      continue;
    }
    const std::string_view name = line.substr(0, colon);
    bool token = true;
    for (char c : name) {
      token = token && isTokenChar(c);
    }
    if (!token) {
      continue;
    }
    std::string value;
    // The value is trimmed and loses control characters other than tab; duplicate names are all
    // kept, in order.
    for (char c : trim(line.substr(colon + 1))) {
      if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
        value.push_back(c);
      }
    }
    headers.emplace_back(std::string(name), std::move(value));
  }
  return headers;
}

// Every pointer placed in the block points into these locals or into the request, all of which
// outlive HttpExtensionProc; nothing in the block is used after this function returns.
ExtensionReply callExtension(const ExtensionLibrary& library, ExtensionRequest& request) {
  Call call(request);
  // The block hands out writable C strings; these copies keep the request's texts untouched.
  // The body is handed over itself: nothing the host reads later depends on its bytes.
  std::string method = request.method;
  std::string query = request.query;
  std::string pathInfo = request.pathInfo;
  std::string pathTranslated = request.pathTranslated;
  std::string contentType = serverVariable(request, "CONTENT_TYPE").value_or("");
  std::string& body = request.body;

  EXTENSION_CONTROL_BLOCK ecb{};
  ecb.cbSize = sizeof ecb;
  // Puts the major version in the high 16 bits and the minor version in the low ones.
  ecb.dwVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  ecb.ConnID = &call;
  ecb.dwHttpStatusCode = 200;
  ecb.lpszMethod = method.data();
  ecb.lpszQueryString = query.data();
  ecb.lpszPathInfo = pathInfo.data();
  ecb.lpszPathTranslated = pathTranslated.data();
  // Total and available are equal, so the extension finds the whole body in lpbData and has no
  // need for ReadClient.
  ecb.cbTotalBytes = static_cast<DWORD>(body.size());
  ecb.cbAvailable = static_cast<DWORD>(body.size());
  ecb.lpbData = reinterpret_cast<std::uint8_t*>(body.data());
  ecb.lpszContentType = contentType.data();
  // Captureless lambdas, so each converts to the plain function pointer the block expects; the
  // inner captures live only for guarded's call.
  ecb.GetServerVariable = [](HCONN conn, char* name, void* buffer, DWORD* size) {
    return guarded([&] { return getServerVariable(conn, name, buffer, size); });
  };
  ecb.WriteClient = [](HCONN conn, void* buffer, DWORD* bytes, DWORD flags) {
    return guarded([&] { return writeClient(conn, buffer, bytes, flags); });
  };
  ecb.ReadClient = [](HCONN conn, void* buffer, DWORD* size) {
    return guarded([&] { return readClient(conn, buffer, size); });
  };
  ecb.ServerSupportFunction = [](HCONN conn, DWORD request, void* buffer, DWORD* size,
                                 DWORD* dataType) {
    return guarded([&] { return serverSupportFunction(conn, request, buffer, size, dataType); });
  };

  // Stays HSE_STATUS_ERROR when the extension throws.
  DWORD status = HSE_STATUS_ERROR;
  try {
    status = library.httpExtensionProc(&ecb);
  } catch (...) {
    std::cerr << "isapi-host: " << library.path() << " let an exception escape\n";
    status = HSE_STATUS_ERROR;
    // Forgets any partial output, so the reply below becomes the plain 500.
    call.headersSent = call.redirected = call.wroteBody = false;
  }
  // PENDING is logged and then handled like any status other than HSE_STATUS_ERROR, so an
  // extension that sent nothing gets an empty 200.
  if (status == HSE_STATUS_PENDING) {
    // Asynchronous completion is not offered: the block is gone once the call returns.
    std::cerr << "isapi-host: " << library.path()
              << " answered PENDING, which this host does not support\n";
  }
  if (!call.sentAnything()) {
    // Nothing was sent: an error becomes "500" with an empty body; a success with nothing to
    // say stays an empty "200".
    ExtensionReply empty;
    // HSE_STATUS_SUCCESS with no output gives 200 with no headers; HSE_STATUS_ERROR or a thrown
    // exception gives 500 with Cache-Control: no-store.
    empty.status = status == HSE_STATUS_ERROR ? 500 : 200;
    if (empty.status == 500) {
      empty.headers = {{"Cache-Control", "no-store"}};
    }
    return empty;
  }
  // Once anything was sent, the collected reply is returned as it is, whatever status the
  // extension reported.
  return std::move(call.reply);
}

}  // namespace host
