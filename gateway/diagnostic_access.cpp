#include "gateway/diagnostic_access.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "gateway/gateway_state.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

constexpr const char* kForbiddenPage =
    "<html><head><title>403 Forbidden</title></head><body><h1>403 Forbidden</h1></body></html>";

// The address as bytes when it reads as one ("4:" + 4 bytes or "6:" + 16 bytes, an IPv4
// address mapped into IPv6 as its IPv4 bytes); otherwise its text in lower case.
std::string Comparable(std::string_view text) {
  std::string address = rtl::LowerCase(rtl::Trim(text));
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  const std::string plain = address.substr(0, address.find('%'));
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET, plain.c_str(), bytes.data()) == 1)
    return "4:" + std::string(reinterpret_cast<const char*>(bytes.data()), 4);
  if (::inet_pton(AF_INET6, plain.c_str(), bytes.data()) == 1) {
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0)
      return "4:" + std::string(reinterpret_cast<const char*>(bytes.data()) + 12, 4);
    return "6:" + std::string(reinterpret_cast<const char*>(bytes.data()), 16);
  }
  return "t:" + address;
}

}  // namespace

std::vector<std::string> ParseDiagnosticAddresses(std::string_view value) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    std::string item = rtl::Trim(value.substr(start, comma - start));
    if (!item.empty())
      addresses.push_back(std::move(item));
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  // Only a value with nothing in it is "not set"; one of separators alone names no address.
  return addresses.empty() && rtl::Trim(value).empty() ? DefaultDiagnosticAddresses() : addresses;
}

bool AddressInList(std::string_view remote, const std::vector<std::string>& allowed) {
  if (rtl::Trim(remote).empty())
    return false;
  const std::string mine = Comparable(remote);
  for (const std::string& entry : allowed) {
    if (Comparable(entry) == mine)
      return true;
  }
  return false;
}

bool RefusedDiagnosticRequest(const web::TWebRequest& request, web::TWebResponse& response) {
  if (AddressInList(request.RemoteAddr(), GatewayState().DiagnosticAddresses))
    return false;
  response.SetStatusCode(403);
  response.SetContent(kForbiddenPage);
  return true;
}

}  // namespace gateway
