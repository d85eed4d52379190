/*
 * Adapts the web server's extension control block to the application. ReadRequestData copies the
 * request's texts and whole body into RequestData and leaves server variables to a callback that
 * queries the block on demand. ControlBlockSink turns the application's headers, body writes and
 * redirects into the block's callbacks. HttpExtensionProc ties the two together for one request
 * and maps the outcome to an extension status. Each callback of the block is checked for null
 * before use, and a missing one skips that step.
 */
#include "platform/web/isapi_adapter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace web::isapi {
namespace {

// The cbTotalBytes value taken as a body of unknown length, read until the client stops.
constexpr DWORD kUnknownLength = 0xFFFFFFFFu;
// Size of the first buffer for a server variable; a longer value is read on a second attempt.
constexpr DWORD kVariableBuffer = 4096;
// The most bytes asked of ReadClient in one call.
constexpr DWORD kReadChunk = 64 * 1024;

// A null pointer from the control block reads as empty text.
std::string textOf(const char* text) {
  return text ? std::string(text) : std::string();
}

// Reads a server variable; a value longer than the first buffer is read again with the size
// the server asks for (the original framework read such values as empty).
std::optional<std::string> serverVariable(EXTENSION_CONTROL_BLOCK* ecb, const std::string& name) {
  if (!ecb->GetServerVariable)
    return std::nullopt;
  std::vector<char> buffer(kVariableBuffer);
  std::string variable = name;
  // Two attempts: the first uses 4096 bytes; when it fails and reports a larger size, the buffer
  // grows to that size for the second. A failure that reports no larger size, or a second failure,
  // gives nothing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (ecb->GetServerVariable(ecb->ConnID, variable.data(), buffer.data(), &size)) {
      // The reported size is capped at the buffer and the text is cut at its first NUL, so a
      // counted terminator is not kept; an empty value gives nothing, like a missing one.
      const std::size_t written = std::min<std::size_t>(size, buffer.size());
      const std::size_t length = strnlen(buffer.data(), written);
      if (length == 0)
        return std::nullopt;
      return std::string(buffer.data(), length);
    }
    if (size <= buffer.size())
      return std::nullopt;
    buffer.resize(size);
  }
  return std::nullopt;
}

// The response written through the control block's callbacks.
class ControlBlockSink : public ResponseSink {
 public:
  explicit ControlBlockSink(EXTENSION_CONTROL_BLOCK* ecb) : ecb_(ecb) {}

  void sendHeaders(int statusCode, const std::string& statusText,
                   const std::string& headers) override {
    ecb_->dwHttpStatusCode = static_cast<DWORD>(statusCode);
    if (!ecb_->ServerSupportFunction)
      return;
    // The callback takes non-const pointers, so the status and header texts are copied; size is
    // the status text's length.
    std::string status = statusText;
    std::string block = headers;
    DWORD size = static_cast<DWORD>(status.size());
    ecb_->ServerSupportFunction(ecb_->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status.data(), &size,
                                reinterpret_cast<DWORD*>(block.data()));
  }

  void write(std::string_view bytes) override {
    if (!ecb_->WriteClient)
      return;
    // The callback takes a non-const pointer but only reads the bytes.
    char* data = const_cast<char*>(bytes.data());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // Each call sends at most 1 << 30 bytes so the count fits a DWORD; WriteClient reports in
      // count what went out, and sending resumes from there. A count of zero also stops, since the
      // loop could not advance.
      DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, 1u << 30));
      // A client that went away ends the sending; there is no one left to tell.
      if (!ecb_->WriteClient(ecb_->ConnID, data + sent, &count, 0) || count == 0)
        return;
      sent += count;
    }
  }

  void redirect(const std::string& url) override {
    // The status is set before the callback check, so the log shows 302 even without a support
    // function.
    ecb_->dwHttpStatusCode = 302;
    if (!ecb_->ServerSupportFunction)
      return;
    std::string target = url;
    DWORD size = static_cast<DWORD>(target.size());
    ecb_->ServerSupportFunction(ecb_->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, target.data(), &size,
                                nullptr);
  }

 private:
  EXTENSION_CONTROL_BLOCK* ecb_;
};

std::string readBody(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string body;
  if (ecb->lpbData && ecb->cbAvailable > 0)
    body.assign(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
  if (!ecb->ReadClient)
    return body;
  // With a known length each call asks only for the bytes still missing: of 100000 bytes with
  // 48000 available, the first call asks min(65536, 52000) = 52000. With an unknown length,
  // reading goes on until ReadClient fails or returns zero bytes.
  const bool lengthKnown = ecb->cbTotalBytes != kUnknownLength;
  std::vector<char> chunk(kReadChunk);
  while (!lengthKnown || body.size() < ecb->cbTotalBytes) {
    DWORD size = static_cast<DWORD>(chunk.size());
    if (lengthKnown)
      size = std::min<DWORD>(size, ecb->cbTotalBytes - static_cast<DWORD>(body.size()));
    if (!ecb->ReadClient(ecb->ConnID, chunk.data(), &size) || size == 0)
      break;
    // The reported size is capped at the chunk, so a larger answer cannot read past it.
    body.append(chunk.data(), std::min<std::size_t>(size, chunk.size()));
  }
  return body;
}

}  // namespace

RequestData ReadRequestData(EXTENSION_CONTROL_BLOCK* ecb) {
  RequestData data;
  data.method = textOf(ecb->lpszMethod);
  data.query = textOf(ecb->lpszQueryString);
  data.pathInfo = textOf(ecb->lpszPathInfo);
  data.pathTranslated = textOf(ecb->lpszPathTranslated);
  data.contentType = textOf(ecb->lpszContentType);
  data.content = readBody(ecb);
  // The callback keeps the control block pointer, so it may be called only while that block lives,
  // that is, during the request.
  data.serverVariable = [ecb](const std::string& name) { return serverVariable(ecb, name); };
  return data;
}

BOOL GetExtensionVersion(TWebApplication& application, HSE_VERSION_INFO* version) {
  if (!version)
    return 0;
  // Major version in the high word, minor in the low word.
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  // The description is zeroed and the title cut to leave its last byte, so the text always ends
  // with a NUL.
  std::memset(version->lpszExtensionDesc, 0, sizeof version->lpszExtensionDesc);
  const std::size_t length =
      std::min(application.Title.size(), sizeof version->lpszExtensionDesc - 1);
  std::memcpy(version->lpszExtensionDesc, application.Title.data(), length);
  return 1;
}

DWORD HttpExtensionProc(TWebApplication& application, EXTENSION_CONTROL_BLOCK* ecb) {
  if (!ecb)
    return HSE_STATUS_ERROR;
  try {
    // The request, body included, is built before the sink exists; a throw while reading also ends
    // in the catch below.
    TWebRequest request(ReadRequestData(ecb));
    ControlBlockSink sink(ecb);
    const RequestOutcome outcome = application.HandleRequest(request, sink);
    // A refused request was answered whole (its 413 page).
    return outcome == RequestOutcome::Handled || outcome == RequestOutcome::Refused
               ? HSE_STATUS_SUCCESS
               : HSE_STATUS_ERROR;
  } catch (...) {
    // Nothing may cross into the web server; the request ends as not handled.
    return HSE_STATUS_ERROR;
  }
}

// Answering 1 agrees to the library being unloaded; the application is not touched.
BOOL TerminateExtension(TWebApplication&, DWORD) {
  return 1;
}

}  // namespace web::isapi
