/*
 * Reduces client addresses to comparable keys and splits a comma-separated setting into entries.
 * AddressInList converts the remote address and each allowed entry the same way and compares the
 * keys.
 */
#include "platform/web/address_list.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "platform/rtl/text.h"

namespace web {
namespace {

// The address as bytes when it reads as one ("4:" + 4 bytes or "6:" + 16 bytes, an IPv4
// address mapped into IPv6 as its IPv4 bytes); otherwise its text in lower case.
std::string Comparable(std::string_view text) {
  std::string address = rtl::LowerCase(rtl::Trim(text));
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  // A zone after '%' is dropped because inet_pton does not read one, so "fe80::1%eth0" compares as
  // "fe80::1".
  const std::string plain = address.substr(0, address.find('%'));
  std::array<unsigned char, 16> bytes{};
  // The "4:", "6:" and "t:" prefixes keep bytes and text apart, so a host name's text can never
  // equal an address's bytes.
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

std::vector<std::string> ParseAddressList(std::string_view value) {
  if (rtl::Trim(value).empty())
    return DefaultDiagnosticAddresses();
  std::vector<std::string> addresses;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // When no comma is left, the count comma - start runs past the rest and substr stops at the
    // end, so the last entry is read too.
    std::string item = rtl::Trim(value.substr(start, comma - start));
    if (!item.empty())
      addresses.push_back(std::move(item));
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  return addresses;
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

}  // namespace web
