// A raw extension library for the host's tests, written straight against the interface header
// (no framework). The path info picks the action:
//   /vars            every server variable the host offers, one "NAME=value" line each
//   /contract?NAME   the buffer contract of GetServerVariable for one variable
//   /headers         status "201 Created", own headers (a wrong Content-Length among them), body
//   /redirect        HSE_REQ_SEND_URL_REDIRECT_RESP
//   /error           HSE_STATUS_ERROR with nothing sent
//   /error-after-headers  headers and body sent, then HSE_STATUS_ERROR
//   /success-empty   HSE_STATUS_SUCCESS with nothing sent
//   /bad-status      a status text that is no status
//   /crlf-status     a status text with a line break and a header behind it
//   /raw             body written without any headers
//   /body            echoes the request body and what ReadClient adds
//   /big?N           N body bytes in 64 KiB writes
//   /long-header?N   a header "X-Long" whose value is N bytes
//   /block           waits until a file "release" appears beside the library
//   /block?NAME      waits until a file "release-NAME" appears beside the library
//   /stats           how often the library was loaded and how many calls ran at once at most
//   /whoami          the library's own file path
// TerminateExtension writes "terminated" beside the library.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/isapi/isapi.h"

namespace {

std::atomic<int> loads{0};
std::atomic<int> active{0};
std::atomic<int> maxActive{0};

std::string libraryPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&libraryPath), &info) == 0 || !info.dli_fname) {
    return {};
  }
  return info.dli_fname;
}

std::string libraryFolder() {
  const std::string path = libraryPath();
  return path.substr(0, path.rfind('/'));
}

void write(EXTENSION_CONTROL_BLOCK* ecb, const std::string& text) {
  DWORD size = static_cast<DWORD>(text.size());
  ecb->WriteClient(ecb->ConnID, const_cast<char*>(text.data()), &size, 0);
}

void sendHeaders(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* headers) {
  ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char*>(status),
                             nullptr, reinterpret_cast<DWORD*>(const_cast<char*>(headers)));
}

// "NAME=value", or "NAME!<error>" when the host refuses the variable.
std::string variableLine(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
  char buffer[8192];
  DWORD size = sizeof buffer;
  if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer, &size)) {
    return std::string(name) + "!" + std::to_string(errno) + "\n";
  }
  return std::string(name) + "=" + std::string(buffer) + "\n";
}

DWORD vars(EXTENSION_CONTROL_BLOCK* ecb) {
  static const char* const kNames[] = {"REQUEST_METHOD",
                                       "QUERY_STRING",
                                       "PATH_INFO",
                                       "PATH_TRANSLATED",
                                       "URL",
                                       "SCRIPT_NAME",
                                       "HTTP_HOST",
                                       "REMOTE_ADDR",
                                       "REMOTE_HOST",
                                       "HTTP_COOKIE",
                                       "CONTENT_TYPE",
                                       "CONTENT_LENGTH",
                                       "SERVER_PORT",
                                       "SERVER_NAME",
                                       "SERVER_PROTOCOL",
                                       "HTTPS",
                                       "SERVER_PORT_SECURE",
                                       "HTTP_USER_AGENT",
                                       "HTTP_REFERER",
                                       "HTTP_X_CUSTOM_THING",
                                       "http_x_custom_thing",
                                       "HTTP_NOT_SENT",
                                       "NOT_A_VARIABLE"};
  std::string text = "method=" + std::string(ecb->lpszMethod) + "\nquery=" + ecb->lpszQueryString +
                     "\npathinfo=" + ecb->lpszPathInfo + "\ncontenttype=" + ecb->lpszContentType +
                     "\n";
  for (const char* name : kNames) {
    text += variableLine(ecb, name);
  }
  sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
  write(ecb, text);
  return HSE_STATUS_SUCCESS;
}

DWORD contract(EXTENSION_CONTROL_BLOCK* ecb) {
  char* name = ecb->lpszQueryString;
  char out[512];
  DWORD first = 0;
  errno = 0;
  const BOOL r1 = ecb->GetServerVariable(ecb->ConnID, name, nullptr, &first);
  const int e1 = errno;
  std::string buffer(first + 16, '#');
  DWORD small = first > 0 ? first - 1 : 0;
  errno = 0;
  const BOOL r2 = ecb->GetServerVariable(ecb->ConnID, name, buffer.data(), &small);
  const int e2 = errno;
  DWORD exact = first;
  const BOOL r3 = ecb->GetServerVariable(ecb->ConnID, name, buffer.data(), &exact);
  std::snprintf(out, sizeof out, "%d %d %u|%d %d %u|%d %u ", r1, e1, first, r2, e2, small, r3,
                exact);
  sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
  write(ecb, out + std::string(r3 ? buffer.c_str() : ""));
  return HSE_STATUS_SUCCESS;
}

DWORD body(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string text(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
  char more[64];
  DWORD size = sizeof more;
  const BOOL r = ecb->ReadClient(ecb->ConnID, more, &size);
  text += "|total=" + std::to_string(ecb->cbTotalBytes) + "|read=" + std::to_string(r) + "," +
          std::to_string(size);
  sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
  write(ecb, text);
  return HSE_STATUS_SUCCESS;
}

DWORD big(EXTENSION_CONTROL_BLOCK* ecb) {
  const std::size_t total = std::strtoull(ecb->lpszQueryString, nullptr, 10);
  sendHeaders(ecb, "200 OK", "Content-Type: application/octet-stream\r\n\r\n");
  std::string chunk(64 * 1024, ' ');
  std::size_t sent = 0;
  while (sent < total) {
    const std::size_t n = std::min(chunk.size(), total - sent);
    for (std::size_t i = 0; i < n; ++i) {
      chunk[i] = static_cast<char>('a' + (sent + i) % 26);
    }
    DWORD size = static_cast<DWORD>(n);
    ecb->WriteClient(ecb->ConnID, chunk.data(), &size, 0);
    sent += n;
  }
  return HSE_STATUS_SUCCESS;
}

DWORD block(EXTENSION_CONTROL_BLOCK* ecb) {
  const int now = ++active;
  int seen = maxActive.load();
  while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
  }
  const std::string name = ecb->lpszQueryString;
  const std::string release = libraryFolder() + "/release" + (name.empty() ? "" : "-" + name);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::access(release.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  --active;
  sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
  write(ecb, "released");
  return HSE_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  ++loads;
  version->dwExtensionVersion = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;
  std::snprintf(version->lpszExtensionDesc, HSE_MAX_EXT_DLL_NAME_LEN, "host test extension");
  return 1;
}

__attribute__((visibility("default"))) DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  const std::string action = ecb->lpszPathInfo;
  if (action.rfind("/vars", 0) == 0) {
    return vars(ecb);
  }
  if (action == "/contract") {
    return contract(ecb);
  }
  if (action == "/headers") {
    sendHeaders(ecb, "201 Created",
                "Content-Type: text/plain\r\nX-Test: yes\r\nContent-Length: 999\r\n\r\n");
    write(ecb, "created");
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/redirect") {
    char url[] = "http://example.invalid/target?a=1&b=2";
    DWORD size = sizeof url;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_URL_REDIRECT_RESP, url, &size, nullptr);
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/error") {
    return HSE_STATUS_ERROR;
  }
  if (action == "/error-after-headers") {
    sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
    write(ecb, "partial");
    return HSE_STATUS_ERROR;
  }
  if (action == "/success-empty") {
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/bad-status") {
    sendHeaders(ecb, "hello", "Content-Type: text/plain\r\n\r\n");
    write(ecb, "odd");
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/crlf-status") {
    sendHeaders(ecb, "500 Boom\r\nX-Injected: 1", "Content-Type: text/plain\r\n\r\n");
    write(ecb, "boom");
    return HSE_STATUS_ERROR;
  }
  if (action == "/raw") {
    write(ecb, "no headers");
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/body") {
    return body(ecb);
  }
  if (action == "/big") {
    return big(ecb);
  }
  if (action == "/block") {
    return block(ecb);
  }
  if (action == "/long-header") {
    const std::string headers = "Content-Type: text/plain\r\nX-Long: " +
                                std::string(std::strtoull(ecb->lpszQueryString, nullptr, 10), 'l') +
                                "\r\n\r\n";
    sendHeaders(ecb, "200 OK", headers.c_str());
    write(ecb, "long");
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/stats") {
    sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
    write(ecb, "loads=" + std::to_string(loads.load()) +
                   " maxActive=" + std::to_string(maxActive.load()));
    return HSE_STATUS_SUCCESS;
  }
  if (action == "/whoami") {
    sendHeaders(ecb, "200 OK", "Content-Type: text/plain\r\n\r\n");
    write(ecb, libraryPath());
    return HSE_STATUS_SUCCESS;
  }
  return HSE_STATUS_ERROR;
}

__attribute__((visibility("default"))) BOOL TerminateExtension(DWORD flags) {
  const std::string marker = libraryFolder() + "/terminated";
  if (std::FILE* f = std::fopen(marker.c_str(), "w")) {
    std::fprintf(f, "flags=%u loads=%d", flags, loads.load());
    std::fclose(f);
  }
  return 1;
}

}  // extern "C"
