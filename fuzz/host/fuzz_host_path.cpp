// Feeds arbitrary request targets through the host's route resolution and checks what must hold
// for every input: nothing decoded ever keeps a ".." segment or a NUL byte, static paths stay
// relative to their folder, extension routes name a plain library file, and the https address
// a plain request is sent to keeps to the host name it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/ecb_bridge.h"
#include "host/https_redirect.h"
#include "host/url_path.h"

namespace {

bool hasDotDot(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const host::RouteTable table{
      "/srv/site",
      {{"/scripts/", "/srv/ext"}, {"/scripts-1.1.0.0/", "/srv/old"}},
      {{"/images/", "/srv/images"}}};
  const host::Route route = host::resolveRoute(input, table);
  if (route.kind != host::Route::Kind::BadRequest) {
    check(!route.decodedPath.empty() && route.decodedPath.front() == '/');
    check(route.decodedPath.find('\0') == std::string::npos);
    check(!hasDotDot(route.decodedPath));
    check(!hasDotDot(route.relative));
  }
  if (route.kind == host::Route::Kind::Extension) {
    check(!route.library.empty() && route.library.find('/') == std::string::npos);
    check(route.library != "." && route.library != "..");
    check(route.pathInfo.empty() || route.pathInfo.front() == '/');
  }

  // The same bytes as what an extension hands over for status and headers.
  unsigned status = 0;
  std::string reason;
  if (host::parseStatusText(input, status, reason)) {
    check(status >= 100 && status <= 599);
    check(reason.find_first_of("\r\n") == std::string::npos);
  }
  for (const auto& [name, value] : host::parseHeaderBlock(input)) {
    check(!name.empty() && name.find_first_of(":\r\n ") == std::string::npos);
    check(value.find_first_of("\r\n") == std::string::npos);
  }

  // The same bytes as the Host header of a request to the plain port of an https host: the
  // address it is sent to names a host of letters, digits, '-' and '.' (or an IPv6 address in
  // brackets), then the https port and the path, so no header can steer it elsewhere.
  const std::string location = host::httpsLocation(input, "127.0.0.1", 8443, "/index.htm");
  constexpr std::string_view kScheme = "https://";
  constexpr std::string_view kRest = ":8443/index.htm";
  check(location.rfind(kScheme, 0) == 0 && location.size() > kScheme.size() + kRest.size());
  check(location.compare(location.size() - kRest.size(), kRest.size(), kRest) == 0);
  const std::string authority =
      location.substr(kScheme.size(), location.size() - kScheme.size() - kRest.size());
  const bool bracketed = authority.front() == '[' && authority.back() == ']';
  const std::string_view allowed = bracketed
                                       ? "[]0123456789abcdefABCDEF:."
                                       : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789-.";
  check(authority.find_first_not_of(allowed) == std::string::npos);
  return 0;
}
