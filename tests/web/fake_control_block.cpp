/*
 * Implements the fake connection behind the adapter tests. controlBlock fills an extension control
 * block whose string fields point into the connection's own strings and whose ConnID is the
 * connection itself, and each static callback casts ConnID back to reach that object. Body reads,
 * client writes, header sends and redirects are recorded in the connection's fields for the tests
 * to compare. Because the block holds raw pointers into method, query, path, content type and
 * body, those strings must not be changed or resized after controlBlock is called; calling it
 * again rebuilds the whole block and the read position.
 */
#include "tests/web/fake_control_block.h"

#include <algorithm>
#include <cstring>

namespace web::testing_support {

EXTENSION_CONTROL_BLOCK* FakeConnection::controlBlock() {
  ecb = EXTENSION_CONTROL_BLOCK{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  ecb.ConnID = this;
  ecb.lpszMethod = method.data();
  ecb.lpszQueryString = query.data();
  ecb.lpszPathInfo = pathInfo.data();
  ecb.lpszPathTranslated = pathInfo.data();
  ecb.lpszContentType = contentType.data();
  ecb.cbTotalBytes = static_cast<DWORD>(body.size());
  // Preread bytes are clamped to the body, e.g. preread 10 with a 5010-byte body gives 10.
  ecb.cbAvailable = std::min<DWORD>(preread, static_cast<DWORD>(body.size()));
  ecb.lpbData = reinterpret_cast<uint8_t*>(body.data());
  // ReadClient continues where the preread part ends.
  readPos_ = ecb.cbAvailable;
  ecb.GetServerVariable = &FakeConnection::getServerVariable;
  ecb.WriteClient = &FakeConnection::writeClient;
  ecb.ReadClient = &FakeConnection::readClient;
  ecb.ServerSupportFunction = &FakeConnection::serverSupport;
  return &ecb;
}

BOOL FakeConnection::getServerVariable(HCONN conn, char* name, void* buffer, DWORD* size) {
  auto* self = static_cast<FakeConnection*>(conn);
  const auto found = self->variables.find(name);
  if (found == self->variables.end())
    return 0;
  // The size counts the terminating null: a 6002-character cookie needs 6003. A smaller buffer
  // gets that size back and a failure.
  const DWORD needed = static_cast<DWORD>(found->second.size() + 1);
  if (*size < needed) {
    *size = needed;
    return 0;
  }
  std::memcpy(buffer, found->second.c_str(), needed);
  *size = needed;
  return 1;
}

BOOL FakeConnection::writeClient(HCONN conn, void* buffer, DWORD* bytes, DWORD) {
  static_cast<FakeConnection*>(conn)->written.append(static_cast<const char*>(buffer), *bytes);
  return 1;
}

BOOL FakeConnection::readClient(HCONN conn, void* buffer, DWORD* size) {
  auto* self = static_cast<FakeConnection*>(conn);
  ++self->readCalls;
  // Each read is capped by the caller's buffer, readChunk and what is left; at the end it succeeds
  // with 0 bytes.
  const std::size_t count =
      std::min<std::size_t>({*size, self->readChunk, self->body.size() - self->readPos_});
  std::memcpy(buffer, self->body.data() + self->readPos_, count);
  self->readPos_ += count;
  *size = static_cast<DWORD>(count);
  return 1;
}

BOOL FakeConnection::serverSupport(HCONN conn, DWORD request, void* buffer, DWORD*, DWORD* type) {
  auto* self = static_cast<FakeConnection*>(conn);
  if (request == HSE_REQ_SEND_RESPONSE_HEADER) {
    ++self->headerCalls;
    // A null status defaults to "200 OK"; the header text is passed in the type argument.
    self->statusText = buffer ? static_cast<const char*>(buffer) : "200 OK";
    self->headers = type ? reinterpret_cast<const char*>(type) : "";
    return 1;
  }
  if (request == HSE_REQ_SEND_URL_REDIRECT_RESP) {
    ++self->redirectCalls;
    self->redirectUrl = static_cast<const char*>(buffer);
    return 1;
  }
  // Any other support request fails.
  return 0;
}

}  // namespace web::testing_support
